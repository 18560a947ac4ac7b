#pragma once
// `perf record -g` of an application for as long as a Profile lives, when
// PIVRA_BENCH_PERF names a file (written as <file>.<run>): the profile of
// just the part of a bench that a scope covers. PIVRA_BENCH_PERF_HZ sets the
// sampling rate (1000 a second by default; short scopes want more).

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "spawn.h"

namespace pivra::bench {

class Profile {
 public:
  Profile(pid_t app, const std::string& run) {
    const char* to = std::getenv("PIVRA_BENCH_PERF");
    if (!to) return;
    const char* hz = std::getenv("PIVRA_BENCH_PERF_HZ");
    perf_ = spawn_quiet({"perf", "record", "-g", "--call-graph", "dwarf,16384", "-F", hz ? hz : "1000", "-p",
                         std::to_string(app), "-o", std::string(to) + "." + run},
                        {"PATH=/usr/bin:/bin"});
    std::this_thread::sleep_for(std::chrono::seconds(1));  // attached
  }
  ~Profile() {
    if (perf_ <= 0) return;
    ::kill(perf_, SIGINT);
    ::waitpid(perf_, nullptr, 0);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

 private:
  pid_t perf_ = -1;
};

}  // namespace pivra::bench
