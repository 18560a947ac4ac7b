#pragma once
// The table of the test's module (module_raise.cpp): the thread-raise
// entries of the module's own copy of the library, as a module that links
// it (the media module) calls them.

#include <sys/types.h>

#include <string>

namespace pivra::base::testing {

struct ModuleRaise {
  static constexpr const char* kEntry = "pivra_thread_raise_test_module_v1";
  void (*raise_thread)(pid_t tid);
  std::string (*last_raise)();
};

}  // namespace pivra::base::testing
