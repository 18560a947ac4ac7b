#pragma once
// Child processes of the recording stage: an argument vector in, the exit
// status and standard output back. Tests put a fake in place of the system.

#include <string>
#include <vector>

namespace pivra::recording_stage {

struct CommandOutput {
  bool started = false;  // false: the program could not be started
  int status = -1;       // exit status; -1 when it did not exit normally
  std::string out;       // standard output, whole

  bool ok() const { return started && status == 0; }
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs argv[0] (looked up on PATH) with the rest as its arguments and waits
  // for it. Standard input is empty and standard error is dropped.
  virtual CommandOutput run(const std::vector<std::string>& argv) = 0;
};

// The runner over posix_spawn.
CommandRunner& system_command_runner();

}  // namespace pivra::recording_stage
