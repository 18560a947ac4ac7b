#pragma once
// What the kernel says of a child the preview runs (a decoding process, a
// sound's mix), and the watch on one that owes output: a child that gives
// nothing for a few frames while it does no work is replaced rather than
// waited for, whatever its state (stopped by a signal or a debugger, or
// asleep in the kernel on a stalled disk or in a frozen cgroup: a hung mix
// stood the picture and the sound still for seconds).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pivra::preview {

// What /proc says of process `pid`; none once it is gone.
struct ProcessState {
  char state = '?';         // 'R' running, 'S' asleep, 'D' asleep in the kernel, 'T'/'t' stopped, …
  std::uint64_t cpu = 0;    // the CPU time its threads have used, in clock ticks
  bool stopped() const { return state == 'T' || state == 't'; }
};
std::optional<ProcessState> process_state(pid_t pid);

// Whether process `pid` is stopped (SIGSTOP, a debugger, the desktop
// freezing it); false once it is gone.
bool process_stopped(pid_t pid);

// Watches a child that owes output from `since` on (a decoder its next
// frame, a mix its next samples), looked at every few milliseconds while
// it does. It is lost once it has owed it for kIdleAfter without gaining
// CPU time, stopped or not; one that works (a decoder catching up, a slow
// start) is given kBusyAfter.
class OwedOutput {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kIdleAfter{150};  // nine frames at 60 a second
  static constexpr std::chrono::milliseconds kBusyAfter{2000};
  // Why the child is lost ("stopped", "idle in state D", "busy"), or none.
  std::optional<std::string> lost(pid_t pid, Clock::time_point since);

 private:
  pid_t pid_ = -1;
  Clock::time_point since_{};
  std::uint64_t cpu_ = 0;
  Clock::time_point worked_at_{};  // when its CPU time last grew, or it was first looked at owing
};

}  // namespace pivra::preview
