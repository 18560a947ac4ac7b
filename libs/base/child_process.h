#pragma once
// Child processes started from an argument vector (never a shell string):
// the media converter, the speech-recognition tool, system tools. A child is
// owned by one ChildProcess: it can be polled without blocking, killed and
// reaped; one still running when its owner goes is killed and reaped then,
// so no zombie is left behind.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <string>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"

namespace pivra::base {

// This executable as a program to start: the running file, even once an
// update has replaced it on disk. A child started so is named by the file's
// own path.
inline constexpr std::string_view kRunningExecutable = "/proc/self/exe";

// What a standard stream of the child is connected to.
enum class Stdio : std::uint8_t { inherit, null, pipe };

struct SpawnOptions {
  Stdio in = Stdio::null;
  Stdio out = Stdio::null;
  Stdio err = Stdio::null;
  // The child leads a session of its own (setsid). With the kernel's
  // autogroup the scheduler then weighs it apart from this process's
  // session, so a CPU hog started from that session takes nothing from it.
  bool new_session = false;
};

// How a child ended, from waitpid.
struct ExitStatus {
  int raw = 0;
  bool success() const;
  // "exit status: 1", "signal: 9 (SIGKILL)".
  std::string text() const;
};

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH when it has no slash) with the rest as
  // its arguments. The error is the system's: no such program, not
  // executable, no resources.
  static std::expected<ChildProcess, std::error_code> spawn(const std::vector<std::string>& argv,
                                                            const SpawnOptions& options = {});

  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // The parent's ends of the streams asked for as pipes.
  UniqueFd& in() { return in_; }
  UniqueFd& out() { return out_; }
  UniqueFd& err() { return err_; }

  // Without blocking: the status once the child has ended, else none.
  std::expected<std::optional<ExitStatus>, std::error_code> try_wait();
  // Blocks until the child ends (retried while interrupted by a signal).
  std::expected<ExitStatus, std::error_code> wait();
  // SIGKILL; reaping is left to wait.
  void kill();

  pid_t pid() const { return pid_; }

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  UniqueFd in_, out_, err_;
};

// A child run to its end, with what it wrote to the streams asked for as pipes.
struct FinishedChild {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs a child to its end, reading its piped streams as it goes so that it
// never blocks on a full pipe. A piped standard input gets nothing (closed
// at once). With a time limit, a child still running when it has passed
// (monotonic clock) is killed and reaped, and the error is
// std::errc::timed_out; a grandchild that keeps the pipes open cannot hold
// the caller past the limit either.
std::expected<FinishedChild, std::error_code> run_to_end(
    const std::vector<std::string>& argv, const SpawnOptions& options,
    std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The last line of a child's output: invalid UTF-8 repaired, the line end
// and a carriage return before it removed; empty when there is none.
std::string last_line(std::string_view output);

// A program of the system: "/usr/local/bin/<name>" when that file exists
// (a build the user installed by hand comes first), else the bare name for
// the PATH lookup of spawn.
std::string find_bin(std::string_view name);

// The first executable regular file named `name` in the folders of a
// PATH-like list (':'-separated; an empty entry is the current folder).
std::optional<std::string> search_path(std::string_view name, std::string_view path_list);

}  // namespace pivra::base
