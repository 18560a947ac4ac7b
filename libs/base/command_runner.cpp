#include "base/command_runner.h"

#include <sys/wait.h>

#include "base/child_process.h"

namespace pivra::recording_stage {
namespace {

class SystemRunner final : public CommandRunner {
 public:
  CommandOutput run(const std::vector<std::string>& argv) override {
    CommandOutput result;
    auto finished = base::run_to_end(argv, {base::Stdio::null, base::Stdio::pipe, base::Stdio::null});
    if (!finished) return result;
    result.started = true;
    result.status = WIFEXITED(finished->status.raw) ? WEXITSTATUS(finished->status.raw) : -1;
    result.out = std::move(finished->out);
    return result;
  }
};

}  // namespace

CommandRunner& system_command_runner() {
  static SystemRunner runner;
  return runner;
}

}  // namespace pivra::recording_stage
