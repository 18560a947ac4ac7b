// A program whose threads other than the main one (as many as its argument
// says, one by default) each ask to be raised, as the player's threads do,
// run by the RealtimeKit test as an ordinary user. Once each is raised or
// refused it says how the last was answered, the main thread's nice value,
// each thread's id and nice value before and after, and what it logged, one
// "key: value" a line.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/testing/logged.h"
#include "base/testing/wait_for.h"
#include "base/thread_raise/thread_raise.h"

namespace {

struct Asked {
  pid_t tid = 0;
  int before = 0;
};

bool answered(const Asked& asked) {
  if (pivra::base::thread_nice(asked.tid) != asked.before) return true;
  const std::string refused = fmt::format("thread priority: RealtimeKit refused thread {} (", asked.tid);
  return std::ranges::any_of(pivra::testing::logged_messages(),
                             [&](const std::string& line) { return line.starts_with(refused); });
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  std::vector<Asked> asked(static_cast<std::size_t>(count));
  std::atomic<int> started{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (Asked& a : asked) {
    threads.emplace_back([&] {
      a.tid = static_cast<pid_t>(::syscall(SYS_gettid));
      a.before = pivra::base::thread_nice(a.tid);
      pivra::base::raise_current_thread();
      ++started;
      // Alive until the end, to be measured.
      (void)pivra::testing::wait_for([&] { return done.load(); }, std::chrono::seconds(120));
    });
  }
  (void)pivra::testing::wait_for([&] { return started.load() == count; });
  (void)pivra::testing::wait_for([&] { return std::ranges::all_of(asked, answered); }, std::chrono::seconds(60));
  fmt::print("answer: {}\nmain nice: {}\n", pivra::base::last_raise(), pivra::base::thread_nice(::getpid()));
  for (const Asked& a : asked) fmt::print("raised: {} {} {}\n", a.tid, a.before, pivra::base::thread_nice(a.tid));
  for (const std::string& line : pivra::testing::logged_messages()) fmt::print("log: {}\n", line);
  done = true;
  for (std::thread& t : threads) t.join();
}
