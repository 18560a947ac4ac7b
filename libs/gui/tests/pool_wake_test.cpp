// A post to the background pool never waits for a thread it woke to run.
// Beside a CPU hog the pool's threads (at the ordinary value, in the hog's
// session) waited long for a core once woken, and the UI thread stood in its
// posts while they did: glibc's condition variable can make a signaller wait
// until the waiters it woke before have left their wait. Its own binary: the
// pool is the process's, and the case needs it fresh.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_raise/thread_raise.h"
#include "gui/executor.h"

namespace pivra::gui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// In its wait for a task (a futex, the system call numbered 202).
bool waiting(pid_t tid) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string nr;
  syscall >> nr;
  return nr == "202";
}

// Threads of this process held stopped, each alone, by a tracer process of
// the test's own, until resumed or destroyed (or a minute has passed, should
// this process end first).
class ThreadsHeld {
 public:
  explicit ThreadsHeld(const std::vector<pid_t>& tids) {
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) return;
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    tracer_ = ::fork();
    if (tracer_ == 0) {
      ::close(to[1]);  // the test's closing it is the word to let go
      ::close(from[0]);
      char held = 'y';
      for (pid_t tid : tids) {
        int status = 0;
        if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0 || ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 ||
            ::waitpid(tid, &status, __WALL) != tid)
          held = 'n';
      }
      (void)!::write(from[1], &held, 1);
      pollfd told{to[0], POLLIN, 0};
      (void)::poll(&told, 1, 60'000);
      for (pid_t tid : tids) ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      ::_exit(0);
    }
    ::close(to[0]);
    ::close(from[1]);
    resume_ = to[1];
    char held = 'n';
    held_ = tracer_ > 0 && ::read(from[0], &held, 1) == 1 && held == 'y';
    ::close(from[0]);
  }
  ~ThreadsHeld() { resume(); }
  ThreadsHeld(const ThreadsHeld&) = delete;
  ThreadsHeld& operator=(const ThreadsHeld&) = delete;
  bool held() const { return held_; }
  void resume() {
    if (tracer_ <= 0) return;
    ::close(resume_);
    ::waitpid(tracer_, nullptr, 0);
    tracer_ = -1;
  }

 private:
  pid_t tracer_ = -1;
  int resume_ = -1;
  bool held_ = false;
};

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
  while (!(waiting(idle[0]) && waiting(idle[1])) && Clock::now() < asleep_by) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(waiting(idle[0]) && waiting(idle[1]));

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
