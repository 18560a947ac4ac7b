#include "base/self_command.h"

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
  if (argc > 1 && argv[1] == option_) return run(argc, argv);
  set(own());
  return std::nullopt;
}

}  // namespace pivra::base
