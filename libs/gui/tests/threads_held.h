#pragma once
// Threads of the test's process held stopped by a tracer process of the
// test's own, as a CPU hog keeps a thread at the ordinary value off its core:
// at once, or at the moment one of them starts a thread (with whatever it
// holds then). Let go when resumed or destroyed, or a minute on should the
// test's process end first.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace pivra::testing {

// In a wait of its own (a futex, the system call numbered 202).
inline bool in_futex_wait(pid_t tid) {
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string nr;
  syscall >> nr;
  return nr == "202";
}

class ThreadsHeld {
 public:
  enum class When { Now, StartingAThread };

  // With When::StartingAThread, the one thread of `tids` is held once it
  // starts a thread (the new thread held with it); held() waits for that.
  explicit ThreadsHeld(const std::vector<pid_t>& tids, When when = When::Now) {
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) return;
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    tracer_ = ::fork();
    if (tracer_ == 0) {
      ::close(to[1]);  // the test's closing it is the word to let go
      ::close(from[0]);
      ::alarm(60);
      std::vector<pid_t> held = tids;
      const bool ok = when == When::Now ? hold_now(tids) : hold_at_start(tids.front(), from[1], held);
      const char said = ok ? 'y' : 'n';
      (void)!::write(from[1], &said, 1);
      pollfd told{to[0], POLLIN, 0};
      (void)::poll(&told, 1, 60'000);
      for (pid_t tid : held) ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      ::_exit(0);
    }
    ::close(to[0]);
    ::close(from[1]);
    resume_ = to[1];
    said_ = from[0];
    if (tracer_ <= 0) return;
    // Seized before this returns: what the test does next is watched.
    if (when == When::StartingAThread) {
      char attached = 'n';
      if (!(read_within(attached, std::chrono::seconds(10)) && attached == 'a')) resume();
    }
  }
  ~ThreadsHeld() { resume(); }
  ThreadsHeld(const ThreadsHeld&) = delete;
  ThreadsHeld& operator=(const ThreadsHeld&) = delete;

  // True once every thread is held; false when one could not be traced, or
  // (When::StartingAThread) it started no thread within `within`.
  bool held(std::chrono::milliseconds within = std::chrono::seconds(30)) {
    if (!answered_ && tracer_ > 0) {
      char said = 'n';
      answered_ = read_within(said, within);
      held_ = answered_ && said == 'y';
    }
    return held_;
  }

  void resume() {
    if (tracer_ <= 0) return;
    ::close(resume_);
    ::close(said_);
    // A tracer still waiting for its thread to start one ends, and lets go.
    if (!answered_) ::kill(tracer_, SIGKILL);
    ::waitpid(tracer_, nullptr, 0);
    tracer_ = -1;
  }

 private:
  static bool hold_now(const std::vector<pid_t>& tids) {
    bool ok = true;
    for (pid_t tid : tids) {
      int status = 0;
      if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0 || ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 ||
          ::waitpid(tid, &status, __WALL) != tid)
        ok = false;
    }
    return ok;
  }

  // Lets `tid` run (passing on the signals it gets) until it starts a thread.
  static bool hold_at_start(pid_t tid, int tell, std::vector<pid_t>& held) {
    const bool seized = ::ptrace(PTRACE_SEIZE, tid, nullptr, PTRACE_O_TRACECLONE) == 0;
    const char attached = seized ? 'a' : 'n';
    (void)!::write(tell, &attached, 1);
    if (!seized) return false;
    for (;;) {
      int status = 0;
      if (::waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status)) return false;
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_CLONE << 8))) break;
      const int signal = (status >> 16) == 0 ? WSTOPSIG(status) : 0;
      if (::ptrace(PTRACE_CONT, tid, nullptr, signal) != 0) return false;
    }
    unsigned long started = 0;
    if (::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &started) != 0) return false;
    const auto child = static_cast<pid_t>(started);
    int status = 0;
    // The new thread begins traced, stopped at its start.
    if (::waitpid(child, &status, __WALL) != child) return false;
    held.push_back(child);
    return true;
  }

  bool read_within(char& c, std::chrono::milliseconds within) const {
    pollfd ready{said_, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(within.count())) == 1 && ::read(said_, &c, 1) == 1;
  }

  pid_t tracer_ = -1;
  int resume_ = -1, said_ = -1;
  bool answered_ = false, held_ = false;
};

}  // namespace pivra::testing
