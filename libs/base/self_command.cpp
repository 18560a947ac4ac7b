#include "base/self_command.h"

#include <sys/prctl.h>

namespace pivra::base {

void SelfCommand::set(std::vector<std::string> command) {
  std::lock_guard lock(mutex_);
  command_ = std::move(command);
}

std::vector<std::string> SelfCommand::get() const {
  std::lock_guard lock(mutex_);
  return command_;
}

std::optional<int> SelfCommand::entry(int argc, char** argv, int (*run)(int, char**)) {
  if (argc > 1 && argv[1] == option_) {
    // Started through the running file's link, the process would be called
    // "exe" in a process list: it takes the executable's own name.
    const std::string_view path = argv[0];
    const std::string name(path.substr(path.find_last_of('/') + 1));
    ::prctl(PR_SET_NAME, name.substr(0, 15).c_str());
    return run(argc, argv);
  }
  set(own());
  return std::nullopt;
}

}  // namespace pivra::base
