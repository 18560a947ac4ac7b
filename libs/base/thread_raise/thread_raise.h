#pragma once
// Threads on the path of what the user watches (the UI thread, the played
// picture's reader, stage and presenter) and of a take's frames ask to run
// ahead of the ordinary threads of their session: with the kernel's
// autogroup, a CPU hog started from the application's session (a build run
// from the terminal that started it) otherwise shares the session's CPU
// with them thread for thread, and the picture stalls.
//
// A lower nice value is set directly where this process may (CAP_SYS_NICE,
// RLIMIT_NICE); an unprivileged user asks the desktop's RealtimeKit service
// on the system bus for it, as the sound servers do, from a thread of its
// own ("pivra-raise"), so that no caller waits on the bus. Where neither
// can, the thread stays as it was, with one log line for the process.
//
// What was asked of the service and what it allows are the process's: a
// module with its own copy of this library (the media module) hands its
// requests to the process's copy (native::share_with_modules).

#include <sys/types.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::base {

// The nice value asked for: ahead of a hog's nice-0 threads, within what
// the service grants an ordinary user (its floor is -15 by default).
inline constexpr int kRaisedNice = -10;

// Asks for the calling thread to be raised; returns at once. The threads
// and processes it starts from then on begin at the ordinary nice value.
void raise_current_thread();

// Asks for thread `tid` of this process to be raised as raise_current_thread
// raises its caller: for the threads a library starts of its own.
void raise_thread(pid_t tid);

// The threads of this process named `name` (as the kernel keeps it: 15
// characters at most).
std::vector<pid_t> threads_named(std::string_view name);

// The threads of this process that carry the calling thread's name, itself
// among them: a thread begins with the name of the thread that started it.
std::vector<pid_t> threads_named_as_current();

// Runs `start`, a library call that starts threads of its own (an encoder's
// open: x264's frame and look-ahead threads), and asks for the threads it
// started to be raised with its caller: they begin at the ordinary value,
// as whatever a raised thread starts does, and the take's frames wait on
// them as much as on the thread that feeds them. They are the threads named
// as the caller that were not there before.
template <class Start>
auto raise_threads_started_by(Start&& start) -> decltype(start()) {
  const std::vector<pid_t> before = threads_named_as_current();
  auto result = start();
  for (pid_t tid : threads_named_as_current()) {
    if (std::find(before.begin(), before.end(), tid) == before.end()) raise_thread(tid);
  }
  return result;
}

// The calling thread runs before every ordinary thread of the machine, at
// the lowest realtime priority, taking turns (SCHED_RR), as a sound server's
// clients run their sound threads: for a thread on the path of the played
// sound that blocks between short turns (a stream's writer, the sound
// library's own thread), whose wait for a core grows with every busy
// session, not only with its own. Where this process may not (no
// CAP_SYS_NICE, no RLIMIT_RTPRIO), it asks the RealtimeKit service, which
// makes a thread realtime only for a process that bounds the time a
// realtime thread may run without blocking (RLIMIT_RTTIME, set to what the
// service allows): a thread that runs half that time without blocking drops
// back to an ordinary thread, with a log line, rather than the process
// being killed at the whole. Where the service refuses, or is not there, it
// is raised as raise_current_thread does. What it starts runs as an
// ordinary thread.
void make_current_thread_realtime();

// The nice value of thread `tid` of this process.
int thread_nice(pid_t tid);

// How the last request was answered, for tests and benches: "realtime" or
// "direct" (set by this process), "service" or "service realtime" (granted
// by the service), or why not ("refused: …", "no service: …"); empty before
// any. A module's copy of this library answers with the process's.
std::string last_raise();

}  // namespace pivra::base
