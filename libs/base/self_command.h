#pragma once
// A part of the application that runs as a process of its own (a session of
// its own, so that the kernel's autogroup weighs it apart from a CPU hog in
// the application's session) is this same executable started with an option
// naming the part. One SelfCommand per such part holds the command that
// starts it: set by main once it knows it is the application, read by the
// code that starts the process, emptied by a test or bench to keep the part
// on a thread of this process.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_process.h"

namespace pivra::base {

class SelfCommand {
 public:
  explicit SelfCommand(std::string_view option) : option_(option) {}

  std::string_view option() const { return option_; }
  // This executable started with the option: the running file, even once an
  // update has replaced it on disk.
  std::vector<std::string> own() const { return {std::string(kRunningExecutable), std::string(option_)}; }

  void set(std::vector<std::string> command);
  // Empty while unset or emptied: the part runs in this process.
  std::vector<std::string> get() const;

  // For main: runs the part (`run`, given main's arguments) when argv[1] is
  // the option and answers its exit code; else makes `own()` the command
  // and answers none.
  std::optional<int> entry(int argc, char** argv, int (*run)(int, char**));

 private:
  std::string_view option_;
  mutable std::mutex mutex_;
  std::vector<std::string> command_;
};

}  // namespace pivra::base
