// A post to the background pool never waits for a thread it woke to run.
// Beside a CPU hog the pool's threads (at the ordinary value, in the hog's
// session) waited long for a core once woken, and the UI thread stood in its
// posts while they did: glibc's condition variable can make a signaller wait
// until the waiters it woke before have left their wait. Its own binary: the
// pool is the process's, and the case needs it fresh.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "base/thread_raise/thread_raise.h"
#include "gui/executor.h"
#include "gui/tests/threads_held.h"

namespace pivra::gui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pivra::testing::in_futex_wait;
using pivra::testing::ThreadsHeld;

TEST(PoolWake, APostNeverWaitsForTheThreadsItWokeToRun) {
  // Two threads of the pool, idle in their wait.
  std::atomic<int> running = 0;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 2; ++i)
    BackgroundExecutor::shared().post([&running, released] {
      ++running;
      released.wait();
    });
  const auto grown_by = Clock::now() + 30s;
  while (running.load() < 2 && Clock::now() < grown_by) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(running.load(), 2);
  release.set_value();
  const std::vector<pid_t> idle = base::threads_named("pivra-bg");
  ASSERT_EQ(idle.size(), 2u);
  const auto asleep_by = Clock::now() + 30s;
  while (!(in_futex_wait(idle[0]) && in_futex_wait(idle[1])) && Clock::now() < asleep_by) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(in_futex_wait(idle[0]) && in_futex_wait(idle[1]));

  // Held off their cores (as a hog keeps them), woken by the first posts:
  // the later ones go to threads started meanwhile, and return.
  ThreadsHeld held(idle);
  if (!held.held()) GTEST_SKIP() << "this process's threads may not be traced";
  constexpr int kTasks = 2'000;
  std::atomic<int> ran = 0, posted = 0;
  std::thread poster([&] {
    for (int i = 0; i < kTasks; ++i) {
      BackgroundExecutor::shared().post([&] { ++ran; });
      ++posted;
      if (i % 50 == 0) std::this_thread::sleep_for(1ms);  // the threads started meanwhile go idle between
    }
  });
  const auto deadline = Clock::now() + 20s;
  // Both counts: the last task may run before its post has returned.
  while ((ran.load() < kTasks || posted.load() < kTasks) && Clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  const int posted_while_held = posted.load(), ran_while_held = ran.load();
  held.resume();
  poster.join();
  EXPECT_EQ(posted_while_held, kTasks) << "a post waited for a thread it woke, which had no core";
  EXPECT_EQ(ran_while_held, kTasks);
}

}  // namespace
}  // namespace pivra::gui
