// A post to the background pool, at once or after a delay, never waits for
// the pool's timer thread. That thread runs at the ordinary value, and beside
// a CPU hog in the session it is kept from a core at any point of its work:
// a poster at a raised value (the UI thread) that took a lock it held, or
// the condition variable it waited on, stood until the hog let it run. Its
// own binary: the pool is the process's, and the case needs it without
// threads, so that the timer thread's first task starts one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/thread_raise/thread_raise.h"
#include "gui/executor.h"
#include "gui/tests/threads_held.h"

namespace pivra::gui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace tracing = pivra::testing;

template <class Done>
bool wait_until_done(Done done, std::chrono::seconds within) {
  const auto deadline = Clock::now() + within;
  while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return done();
}

TEST(TimerWake, PostsReturnWhileTheTimerThreadIsHeldStartingAPoolThread) {
  BackgroundExecutor& pool = BackgroundExecutor::shared();
  std::vector<pid_t> timer;
  ASSERT_TRUE(wait_until_done([&] {
    timer = base::threads_named("pivra-bg-timer");
    return timer.size() == 1 && tracing::in_futex_wait(timer[0]);
  }, 30s));
  ASSERT_TRUE(base::threads_named("pivra-bg").empty()) << "the pool has threads already (a repeated run)";

  // The first task due makes the timer thread start the pool's first
  // thread; it is held there, with whatever it holds while it does.
  tracing::ThreadsHeld held(timer, tracing::ThreadsHeld::When::StartingAThread);
  std::atomic<int> ran = 0;
  pool.post_after(0ms, [&] { ++ran; });
  if (!held.held()) GTEST_SKIP() << "this process's threads may not be traced";

  constexpr int kPosts = 200;
  std::atomic<int> posted = 0;
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) {
      // Both kinds: the delayed ones go to the held thread, the others to
      // threads this poster starts.
      if (i % 2 == 0) pool.post_after(0ms, [&] { ++ran; });
      else pool.post([&] { ++ran; });
      ++posted;
    }
  });
  (void)wait_until_done([&] { return posted.load() == kPosts; }, 20s);
  const int posted_while_held = posted.load();
  held.resume();
  poster.join();
  EXPECT_EQ(posted_while_held, kPosts) << "a post waited for the held timer thread";
  // Once it runs again, every delayed task runs too.
  EXPECT_TRUE(wait_until_done([&] { return ran.load() == kPosts + 1; }, 30s)) << ran.load() << " ran";
}

TEST(TimerWake, ATaskDueSoonerRunsBeforeOneHandedOverEarlier) {
  // The timer thread sleeps until its first task's time: one handed over
  // meanwhile and due sooner wakes it, and runs no sooner than its delay.
  BackgroundExecutor& pool = BackgroundExecutor::shared();
  auto late_ran = std::make_shared<std::atomic<bool>>(false);
  auto soon_ran_after = std::make_shared<std::atomic<Clock::rep>>(-1);
  pool.post_after(60s, [late_ran] { *late_ran = true; });
  const auto posted_at = Clock::now();
  pool.post_after(50ms, [=] { *soon_ran_after = (Clock::now() - posted_at).count(); });
  ASSERT_TRUE(wait_until_done([&] { return soon_ran_after->load() >= 0; }, 30s));
  EXPECT_GE(Clock::duration(soon_ran_after->load()), 50ms);
  EXPECT_FALSE(late_ran->load());
}

}  // namespace
}  // namespace pivra::gui
