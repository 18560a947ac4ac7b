#pragma once
// The built cobrune started by a test: its standard error read line by line
// while it runs, its wait status once it ended; and any other program a test
// runs beside it, ended with the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace pivra::testing {

using namespace std::chrono_literals;

// One started cobrune, its standard error read line by line.
class Cobrune {
  using Clock = std::chrono::steady_clock;

 public:
  Cobrune(const std::vector<std::string>& env, const std::vector<std::string>& args) {
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    err_.reset(p[0]);
    pivra::base::UniqueFd write_end(p[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 2);
    std::vector<std::string> argv{std::getenv("COBRUNE")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    std::vector<std::string> envs = env;
    for (auto& s : envs) e.push_back(s.data());
    e.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), e.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Cobrune() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Reads standard error until a line holds `text` (at `from` or later in
  // what it wrote); false after `timeout`.
  bool wait_for_line(const std::string& text, std::chrono::milliseconds timeout = 10s, std::size_t from = 0) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (seen_.find(text, from) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{err_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(err_.get(), buffer, sizeof buffer);
      if (n <= 0) return seen_.find(text, from) != std::string::npos;
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // The wait status once it ended; none after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = 30s) {
    const auto deadline = Clock::now() + timeout;
    while (!status_ && Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      else ::usleep(5000);
    }
    if (status_) {  // what it wrote last
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(err_.get(), buffer, sizeof buffer)) > 0) seen_.append(buffer, static_cast<std::size_t>(n));
    }
    return status_;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return seen_; }
  // All it wrote so far, what is waiting in the pipe read without blocking.
  const std::string& output_so_far() {
    pollfd p{err_.get(), POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, 0) > 0) {
      const ssize_t n = ::read(err_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      seen_.append(buffer, static_cast<std::size_t>(n));
    }
    return seen_;
  }

 private:
  pid_t pid_ = -1;
  pivra::base::UniqueFd err_;
  std::string seen_;
  std::optional<int> status_;
};

// Another program, found on PATH, started with `env` (this process's
// environment when empty) and killed when the test is done with it.
class ChildProgram {
 public:
  explicit ChildProgram(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    EXPECT_EQ(::posix_spawnp(&pid_, a[0], nullptr, nullptr, a.data(), env.empty() ? environ : e.data()), 0) << a[0];
  }
  ~ChildProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The folders of a cobrune of its own under `root` (HOME and every XDG
// folder), made, and the environment that points it at them.
inline std::vector<std::string> own_folders(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  for (const char* folder : {"home", "data", "config", "state", "runtime"}) fs::create_directories(root / folder);
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> e = {
      "HOME=" + (root / "home").string(),
      "XDG_DATA_HOME=" + (root / "data").string(),
      "XDG_CONFIG_HOME=" + (root / "config").string(),
      "XDG_STATE_HOME=" + (root / "state").string(),
      "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
      "PATH=/usr/local/bin:/usr/bin:/bin",
  };
  // The sanitizers' options, so that a build with them checks the app as it
  // checks the tests (with their suppressions of other libraries' leaks).
  for (const char* keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(keep)) e.push_back(std::string(keep) + "=" + v);
  return e;
}

// Those folders, and the test's X display at the desktop's scale: a test
// screen given a scale (PIVRA_TEST_SCREEN=2560x1440@2) draws the app at it,
// as a user's 200 % desktop does.
inline std::vector<std::string> own_folders_env(const std::filesystem::path& root) {
  std::vector<std::string> e = own_folders(root);
  e.push_back("QT_QPA_PLATFORM=xcb");
  for (const char* keep : {"DISPLAY", "XAUTHORITY", "XDG_SESSION_TYPE", "PULSE_SERVER", "QT_SCALE_FACTOR"})
    if (const char* v = std::getenv(keep)) e.push_back(std::string(keep) + "=" + v);
  return e;
}

inline bool exited_with(std::optional<int> status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

}  // namespace pivra::testing
