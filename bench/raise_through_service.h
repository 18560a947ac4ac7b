#pragma once
// PIVRA_BENCH_RAISE_THROUGH_SERVICE=1: a bench's process may no longer set
// a lower nice value itself, as an unprivileged user's application may not,
// and its threads are raised through RealtimeKit (bench/realtimekit_rig.sh
// runs one). Called before any thread starts, so that every thread of the
// process begins without it. The capability stays in the bounding set: the
// desktop or servers a bench starts as executables of their own still get
// their priority, as the sound server's clients get theirs.

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace pivra::bench {

// Drops CAP_SYS_NICE where PIVRA_BENCH_RAISE_THROUGH_SERVICE is set; false
// (with a line on stderr) where the process could still lower a nice value.
inline bool raise_only_through_service_if_asked() {
  if (!std::getenv("PIVRA_BENCH_RAISE_THROUGH_SERVICE")) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) == 0) {
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    data[CAP_SYS_NICE / 32].effective &= ~bit;
    data[CAP_SYS_NICE / 32].permitted &= ~bit;
    data[CAP_SYS_NICE / 32].inheritable &= ~bit;
    if (::syscall(SYS_capset, &header, data) == 0 && ::setpriority(PRIO_PROCESS, 0, -1) != 0) return true;
  }
  std::fprintf(stderr, "could not give up setting nice values (RLIMIT_NICE above 20?)\n");
  return false;
}

}  // namespace pivra::bench
