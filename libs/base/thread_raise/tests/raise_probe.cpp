// A program whose threads other than the main one each ask to be raised, as
// the player's threads do, run by the RealtimeKit test as an ordinary user.
// Its arguments: how many threads (one by default) and what they ask:
//   nice      raise_current_thread, as the picture's threads;
//   realtime  make_current_thread_realtime, as the sound's threads, which
//             then block between turns;
//   runaway   made realtime, each in turn runs without blocking until it is
//             no longer realtime (at most 5 s).
// Once each is answered it says how the last was answered, the main
// thread's nice value, each thread's id, nice value before and after and
// policy after ("raised: tid before after policy"), how long each runaway
// ran ("ran: tid ms"), and what it logged, one "key: value" a line.
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/testing/logged.h"
#include "base/testing/wait_for.h"
#include "base/thread_raise/thread_raise.h"

namespace {

// Filled in by its thread, `tid` last.
struct Asked {
  std::atomic<pid_t> tid{0};
  int before = 0;
  long ran_ms = -1;
};

int policy_of(pid_t tid) { return ::sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK; }

bool answered(const Asked& asked) {
  const pid_t tid = asked.tid.load();
  if (tid == 0) return false;
  // A runaway has run by then: realtime, and dropped back since.
  if (asked.ran_ms >= 0 || pivra::base::thread_nice(tid) != asked.before || policy_of(tid) == SCHED_RR) return true;
  const std::string refused = fmt::format("thread priority: RealtimeKit refused thread {} (", tid);
  return std::ranges::any_of(pivra::testing::logged_messages(),
                             [&](const std::string& line) { return line.starts_with(refused); });
}

// Runs without a blocking call until the thread is no longer realtime; how long, in ms.
long run_away() {
  const auto started = std::chrono::steady_clock::now();
  const auto end = started + std::chrono::seconds(5);
  while (policy_of(0) == SCHED_RR && std::chrono::steady_clock::now() < end) {
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1;
  const std::string_view kind = argc > 2 ? argv[2] : "nice";
  std::vector<Asked> asked(static_cast<std::size_t>(count));
  std::atomic<bool> done{false};
  std::mutex one_runaway_at_a_time;
  std::vector<std::thread> threads;
  for (Asked& a : asked) {
    threads.emplace_back([&] {
      const pid_t me = static_cast<pid_t>(::syscall(SYS_gettid));
      const int before = pivra::base::thread_nice(me);
      if (kind == "nice") {
        pivra::base::raise_current_thread();
      } else {
        pivra::base::make_current_thread_realtime();
      }
      if (kind == "runaway" &&
          pivra::testing::wait_for([&] { return policy_of(0) == SCHED_RR; }, std::chrono::seconds(60))) {
        std::lock_guard lock(one_runaway_at_a_time);
        a.ran_ms = run_away();
      }
      a.before = before;
      a.tid.store(me);
      // Alive until the end, to be measured; blocking as a sound thread does.
      (void)pivra::testing::wait_for([&] { return done.load(); }, std::chrono::seconds(120));
    });
  }
  // The answer is noted as the service's reply comes, after the thread has changed.
  (void)pivra::testing::wait_for(
      [&] { return std::ranges::all_of(asked, answered) && !pivra::base::last_raise().empty(); },
      std::chrono::seconds(60));
  fmt::print("answer: {}\nmain nice: {}\n", pivra::base::last_raise(), pivra::base::thread_nice(::getpid()));
  for (const Asked& a : asked) {
    const pid_t tid = a.tid.load();
    fmt::print("raised: {} {} {} {}\n", tid, a.before, pivra::base::thread_nice(tid), policy_of(tid));
    if (a.ran_ms >= 0) fmt::print("ran: {} {}\n", tid, a.ran_ms);
  }
  for (const std::string& line : pivra::testing::logged_messages()) fmt::print("log: {}\n", line);
  done = true;
  for (std::thread& t : threads) t.join();
}
