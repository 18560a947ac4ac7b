#pragma once
// How often threads woke up: the voluntary context switches that Linux
// counts per thread (each time a thread that waited for a timer, a lock or
// a descriptor got to run again). A blocked thread does not add to them
// however loaded the machine is, so tests of idle behaviour can count them.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace pivra::testing {

// The voluntary switches of one task folder (/proc/<pid>/task/<tid>); none when it is gone.
inline std::optional<long> voluntary_switches(const std::filesystem::path& task) {
  std::ifstream status(task / "status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(line.find(':') + 1));
  return std::nullopt;
}

// Of the calling thread.
inline long wakeups_of_this_thread() {
  return voluntary_switches("/proc/thread-self").value_or(0);
}

// Of the first thread of `pid` (0: this process) whose name is `name`.
inline std::optional<long> wakeups_of_thread(std::string_view name, pid_t pid = 0) {
  const std::filesystem::path tasks =
      pid ? std::filesystem::path("/proc") / std::to_string(pid) / "task" : std::filesystem::path("/proc/self/task");
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string n;
    std::getline(comm, n);
    if (n == name) return voluntary_switches(task.path());
  }
  return std::nullopt;
}

// Of every thread of `pid` alive now, summed.
inline long wakeups_of_process(pid_t pid) {
  long sum = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(pid) / "task", ec))
    sum += voluntary_switches(task.path()).value_or(0);
  return sum;
}

}  // namespace pivra::testing
