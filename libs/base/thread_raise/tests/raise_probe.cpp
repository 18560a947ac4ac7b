// A program whose one thread other than the main one asks to be raised, as
// the player's threads do, run by the RealtimeKit test as an ordinary user:
// it says how it was answered, that thread's nice value before and after,
// the main thread's after, and what it logged, one "key: value" a line.
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/testing/logged.h"
#include "base/testing/wait_for.h"
#include "base/thread_raise/thread_raise.h"

int main() {
  const pid_t main_thread = ::getpid();
  std::thread([main_thread] {
    const auto me = static_cast<pid_t>(::syscall(SYS_gettid));
    const int before = pivra::base::thread_nice(me);
    pivra::base::raise_current_thread();
    (void)pivra::testing::wait_for([] { return !pivra::base::last_raise().empty(); }, std::chrono::seconds(20));
    fmt::print("answer: {}\nthread: {}\nnice before: {}\nnice after: {}\nmain nice: {}\n", pivra::base::last_raise(),
               me, before, pivra::base::thread_nice(me), pivra::base::thread_nice(main_thread));
    for (const std::string& line : pivra::testing::logged_messages()) fmt::print("log: {}\n", line);
  }).join();
}
