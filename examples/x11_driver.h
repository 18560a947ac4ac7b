#pragma once
// What the x11 tests of the examples share: a child process whose standard
// output a test reads line by line, running a tool, and waiting until the
// window manager manages windows.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace pivra::examples {

using namespace std::chrono_literals;

// A child process with its standard output on a pipe; killed when dropped.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool running() const { return pid_ > 0; }
  // The next line that starts with `prefix`, or "" after `timeout`.
  std::string wait_line(const std::string& prefix, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto nl = buffer_.find('\n');
      while (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.rfind(prefix, 0) == 0) return line;
        nl = buffer_.find('\n');
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char chunk[512];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return "";
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

inline int run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A window mapped while the window manager is still starting can be lost:
// first wait until it manages a probe window of ours (lists it among its clients).
inline ::testing::AssertionResult wait_for_window_manager() {
  QWindow probe;
  probe.resize(10, 10);
  probe.show();
  char id[32];
  std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(probe.winId()));
  bool managed = false;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  for (int round = 1; !managed && std::chrono::steady_clock::now() < deadline; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    Child xprop({"/usr/bin/xprop", "-root", "_NET_CLIENT_LIST"});
    managed = xprop.wait_line("_NET_CLIENT_LIST", 2s).find(id) != std::string::npos;
    if (!managed && round % 10 == 0) {
      probe.hide();
      probe.show();
    }
  }
  return managed ? ::testing::AssertionSuccess()
                 : ::testing::AssertionFailure() << "the window manager manages no windows";
}

// A gallery on the test X server, seen through a Qt application of the test's
// own (to grab the screen): started once the window manager manages windows.
class GalleryRun {
 public:
  explicit GalleryRun(std::string program) : program_(std::move(program)), qt_(argc_, argv_) {}
  // Starts the gallery and reads its first line, "ready window=<X11 id> ...",
  // into `ready` and `window`.
  ::testing::AssertionResult start() {
    if (auto wm = wait_for_window_manager(); !wm) return wm;
    child_.emplace(std::vector<std::string>{program_});
    if (!child_->running()) return ::testing::AssertionFailure() << program_ << " did not start";
    ready = child_->wait_line("ready", 20s);
    if (ready.empty()) return ::testing::AssertionFailure() << "the gallery did not come up";
    if (std::sscanf(ready.c_str(), "ready window=%lu", &window) != 1 || window == 0)
      return ::testing::AssertionFailure() << "no window in: " << ready;
    return ::testing::AssertionSuccess();
  }
  Child& child() { return *child_; }
  std::string ready;
  unsigned long window = 0;

 private:
  std::string program_;
  int argc_ = 1;
  char arg0_[12] = "x11_test";
  char* argv_[2] = {arg0_, nullptr};
  QGuiApplication qt_;
  std::optional<Child> child_;
};

}  // namespace pivra::examples
