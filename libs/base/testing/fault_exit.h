#pragma once
// How a process that faulted on purpose ends, for tests that make it fault:
// by the signal, the default action the crash handler hands the fault on
// to. In the build with AddressSanitizer the action before the handler's is
// the sanitizer's, which reports the fault and exits with status 1 instead.

#include <sys/wait.h>

namespace pivra::testing {

inline bool ended_by_fault(int status, int signal) {
#if defined(__SANITIZE_ADDRESS__)
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return true;
#endif
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

}  // namespace pivra::testing
