#include "base/kept_threads.h"

#include "base/never_destroyed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pivra::base::KeptThreads;

// Threads of this process with the given name, as the system lists them.
int threads_named(const std::string& name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string seen;
    std::getline(comm, seen);
    if (seen == name) ++n;
  }
  return n;
}

template <class Condition>
bool eventually(Condition done, std::chrono::seconds within = 30s) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Sets its promise as the job holding it lets go of it.
struct LetGo {
  std::promise<void> done;
  ~LetGo() { done.set_value(); }
};

TEST(KeptThreads, JobAfterJobRunsOnTheOneThreadStartedOnce) {
  // Made for the process, as the application's are: its idle thread waits on it to the end.
  static std::atomic<int> starts = 0;
  static pivra::base::NeverDestroyed<KeptThreads> made("pivra-kt-seq", [] { ++starts; });
  KeptThreads& kept = made.get();
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < 20; ++i) {
    // The next job is asked for the moment this one lets go of what it held.
    auto held = std::make_shared<LetGo>();
    auto gone = held->done.get_future();
    std::promise<std::thread::id> where;
    auto on = where.get_future();
    kept.run([held = std::move(held), &where] { where.set_value(std::this_thread::get_id()); });
    ran_on.insert(on.get());
    gone.wait();
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ran_on.size(), 1u);
}

TEST(KeptThreads, ThreadsStartedForOverlappingJobsEndButOne) {
  static std::atomic<int> starts = 0;
  const std::string name = "pivra-kt-spare";
  static pivra::base::NeverDestroyed<KeptThreads> made(name, [] { ++starts; }, 50ms);
  KeptThreads& kept = made.get();
  constexpr int kAtOnce = 3;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running = 0;
  std::vector<std::future<void>> ended;
  for (int i = 0; i < kAtOnce; ++i) {
    auto end = std::make_shared<std::promise<void>>();
    ended.push_back(end->get_future());
    kept.run([&, released, end] {
      ++running;
      released.wait();
      end->set_value();
    });
  }
  ASSERT_TRUE(eventually([&] { return running == kAtOnce; }));
  EXPECT_EQ(threads_named(name), kAtOnce);
  release.set_value();
  for (auto& e : ended) e.wait();

  // The spares end once idle that long; one stays for the next job.
  ASSERT_TRUE(eventually([&] { return threads_named(name) == 1; })) << threads_named(name) << " threads";
  std::promise<void> ran;
  kept.run([&] { ran.set_value(); });
  ran.get_future().wait();
  EXPECT_EQ(starts, kAtOnce) << "the job after them started a thread of its own";
  EXPECT_EQ(threads_named(name), 1);
}

}  // namespace
