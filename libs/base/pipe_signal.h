#pragma once
// Writes to a pipe whose reader went away: SIGPIPE ends the process unless
// it is held off. A thread that writes to a child's pipe blocks the signal
// for itself (the rest of the process keeps its own handling), meets EPIPE
// on the write, and takes the signal the write left pending, so that it
// ends nothing later either.

#include <signal.h>

#include <ctime>

namespace pivra::base {

inline sigset_t pipe_signal_set() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  return pipe;
}

// On the calling thread only.
inline void block_pipe_signal() {
  const sigset_t pipe = pipe_signal_set();
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// The SIGPIPE an EPIPE write of this thread left pending, taken without waiting.
inline void take_pipe_signal() {
  const sigset_t pipe = pipe_signal_set();
  const timespec none{0, 0};
  (void)::sigtimedwait(&pipe, nullptr, &none);
}

}  // namespace pivra::base
