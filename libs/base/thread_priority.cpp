#include "base/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace pivra::base {

namespace {

// The argument of the sched_setattr and sched_getattr calls, as the
// kernel's interface lays it out (glibc 2.36 has no wrapper, and the
// kernel's own header clashes with <sched.h>).
struct SchedAttr {
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t policy = SCHED_OTHER;
  std::uint64_t flags = 0;
  std::int32_t nice = 0;
  std::uint32_t priority = 0;
  std::uint64_t runtime_ns = 0;  // for a fair-share thread: the slice it asks for
  std::uint64_t deadline_ns = 0;
  std::uint64_t period_ns = 0;
};
static_assert(sizeof(SchedAttr) == 48, "the kernel's first version of its layout");

int thread_nice() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  return errno == 0 ? nice : 0;
}

}  // namespace

bool ask_short_turns(std::chrono::microseconds turn) {
  // A fair-share thread's runtime is the slice it asks for (the kernel
  // bounds it to 0.1-100 ms); its policy, nice value and flags stay as they are.
  SchedAttr attr;
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) attr = SchedAttr{};
  attr.size = sizeof attr;
  attr.policy = SCHED_OTHER;
  attr.nice = thread_nice();
  attr.runtime_ns = static_cast<std::uint64_t>(std::chrono::nanoseconds(turn).count());
  return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

bool start_others_ordinary() {
  constexpr std::uint64_t kResetOnFork = 0x01;  // SCHED_FLAG_RESET_ON_FORK
  SchedAttr attr;
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return false;
  attr.size = sizeof attr;
  attr.flags |= kResetOnFork;
  return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

std::chrono::microseconds current_thread_turn() {
  SchedAttr attr;
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return std::chrono::microseconds(0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(attr.runtime_ns));
}

}  // namespace pivra::base
