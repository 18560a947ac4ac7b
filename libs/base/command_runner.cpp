#include "base/command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace pivra::recording_stage {
namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t a;
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};

class SystemRunner final : public CommandRunner {
 public:
  CommandOutput run(const std::vector<std::string>& argv) override {
    CommandOutput result;
    if (argv.empty()) return result;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return result;
    Fd read_end(p[0]), write_end(p[1]);

    SpawnActions actions;
    posix_spawn_file_actions_addopen(&actions.a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.a, write_end.fd, 1);
    posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions.a, nullptr, args.data(), environ) != 0) return result;
    write_end.reset();

    char buf[4096];
    for (;;) {
      ssize_t n = ::read(read_end.fd, buf, sizeof buf);
      if (n > 0) result.out.append(buf, static_cast<std::size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // glibc's posix_spawnp reports a program it cannot execute as an error
    // of the call, so reaching here means it started.
    result.started = true;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
  }
};

}  // namespace

CommandRunner& system_command_runner() {
  static SystemRunner runner;
  return runner;
}

}  // namespace pivra::recording_stage
