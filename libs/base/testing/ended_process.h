#pragma once
// The number of a process that has ended: what a killed writer's part file
// carries in its name.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pivra::testing {

// A child that exits at once, reaped; its number is free until the kernel
// hands it out again, far later.
inline pid_t ended_process_id() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace pivra::testing
