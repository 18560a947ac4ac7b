#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.h"

extern char** environ;

namespace pivra::base {
namespace {

struct SpawnAttributes {
  posix_spawnattr_t a;
  SpawnAttributes() { posix_spawnattr_init(&a); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() { posix_spawnattr_destroy(&a); }
};

struct SpawnActions {
  posix_spawn_file_actions_t a;
  SpawnActions() { posix_spawn_file_actions_init(&a); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&a); }
};

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

bool ExitStatus::success() const { return WIFEXITED(raw) && WEXITSTATUS(raw) == 0; }

std::string ExitStatus::text() const {
  if (WIFEXITED(raw)) return fmt::format("exit status: {}", WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) {
    const int sig = WTERMSIG(raw);
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev ? fmt::format("signal: {} (SIG{})", sig, abbrev) : fmt::format("signal: {}", sig);
  }
  return fmt::format("wait status: {}", raw);
}

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const std::vector<std::string>& argv,
                                                                 const SpawnOptions& options) {
  if (argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  ChildProcess child;
  SpawnActions actions;
  // The child's ends, closed in the parent once the child has them.
  UniqueFd child_ends[3];
  UniqueFd* parent_ends[3] = {&child.in_, &child.out_, &child.err_};
  const Stdio kinds[3] = {options.in, options.out, options.err};
  for (int fd = 0; fd < 3; ++fd) {
    switch (kinds[fd]) {
      case Stdio::inherit:
        break;
      case Stdio::null:
        posix_spawn_file_actions_addopen(&actions.a, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stdio::pipe: {
        int p[2];
        if (::pipe2(p, O_CLOEXEC) != 0) return std::unexpected(last_error());
        const int child_end = fd == 0 ? p[0] : p[1];
        parent_ends[fd]->reset(fd == 0 ? p[1] : p[0]);
        child_ends[fd].reset(child_end);
        posix_spawn_file_actions_adddup2(&actions.a, child_end, fd);
        break;
      }
    }
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // This executable is started through /proc/self/exe, the running file even
  // once an update has replaced it on disk; the child is named by the file's
  // own path, so that a process list shows what it is rather than the link.
  const char* program = args[0];
  std::string own_path;
  if (argv[0] == kRunningExecutable) {
    std::error_code ec;
    own_path = std::filesystem::read_symlink(kRunningExecutable, ec).string();
    if (!ec && !own_path.empty()) args[0] = own_path.data();
  }
  SpawnAttributes attributes;
  if (options.new_session) posix_spawnattr_setflags(&attributes.a, POSIX_SPAWN_SETSID);
  // glibc reports a program it cannot execute as the error of the call.
  if (int rc = ::posix_spawnp(&child.pid_, program, &actions.a, &attributes.a, args.data(), environ); rc != 0) {
    child.pid_ = -1;
    return std::unexpected(std::error_code(rc, std::system_category()));
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), status_(o.status_), in_(std::move(o.in_)),
      out_(std::move(o.out_)), err_(std::move(o.err_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    if (pid_ > 0 && !status_) {
      kill();
      (void)wait();
    }
    pid_ = std::exchange(o.pid_, -1);
    status_ = o.status_;
    in_ = std::move(o.in_);
    out_ = std::move(o.out_);
    err_ = std::move(o.err_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0 || status_) return;
  kill();
  (void)wait();
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
  if (status_) return status_;
  int raw = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r < 0) return std::unexpected(last_error());
  if (r == 0) return std::optional<ExitStatus>{};
  status_ = ExitStatus{raw};
  return status_;
}

std::expected<ExitStatus, std::error_code> ChildProcess::wait() {
  if (status_) return *status_;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  status_ = ExitStatus{raw};
  return *status_;
}

void ChildProcess::kill() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

std::expected<FinishedChild, std::error_code> run_to_end(const std::vector<std::string>& argv,
                                                         const SpawnOptions& options,
                                                         std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  // No deadline without a limit (a time point rather than an optional one,
  // which GCC 12 takes for unset inside the loops).
  const bool limited = limit.has_value();
  const Clock::time_point deadline = limited ? Clock::now() + *limit : Clock::time_point::max();
  auto child = ChildProcess::spawn(argv, options);
  if (!child) return std::unexpected(child.error());
  child->in().reset();
  auto timed_out = [&] {
    child->kill();
    (void)child->wait();
    return std::unexpected(std::make_error_code(std::errc::timed_out));
  };
  // Milliseconds left for one poll; -1 without a limit.
  auto poll_timeout = [&]() -> int {
    if (!limited) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
  };
  FinishedChild result;
  struct Stream {
    UniqueFd* fd;
    std::string* text;
  };
  Stream streams[2] = {{&child->out(), &result.out}, {&child->err(), &result.err}};
  char buffer[8192];
  for (;;) {
    pollfd fds[2];
    nfds_t count = 0;
    Stream* polled[2];
    for (Stream& s : streams) {
      if (!*s.fd) continue;
      fds[count] = {s.fd->get(), POLLIN, 0};
      polled[count++] = &s;
    }
    if (count == 0) break;
    if (limited && Clock::now() >= deadline) return timed_out();
    const int ready = ::poll(fds, count, poll_timeout());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) polled[i]->text->append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EINTR) polled[i]->fd->reset();
    }
  }
  if (limited) {
    // The pipes are closed but the child may still run: polled every 15 ms.
    for (;;) {
      auto status = child->try_wait();
      if (!status) return std::unexpected(status.error());
      if (*status) {
        result.status = **status;
        return result;
      }
      if (Clock::now() >= deadline) return timed_out();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }
  auto status = child->wait();
  if (!status) return std::unexpected(status.error());
  result.status = *status;
  return result;
}

std::string last_line(std::string_view output) {
  if (output.ends_with('\n')) output.remove_suffix(1);
  if (output.empty()) return {};
  const auto start = output.rfind('\n');
  std::string_view line = start == std::string_view::npos ? output : output.substr(start + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return to_valid_utf8(line);
}

std::string find_bin(std::string_view name) {
  std::string local = fmt::format("/usr/local/bin/{}", name);
  std::error_code ec;
  if (std::filesystem::exists(local, ec)) return local;
  return std::string(name);
}

std::optional<std::string> search_path(std::string_view name, std::string_view path_list) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (;;) {
    const auto colon = path_list.find(':');
    std::string_view dir = path_list.substr(0, colon);
    std::string candidate = dir.empty() ? std::string(name) : fmt::format("{}/{}", dir, name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    path_list.remove_prefix(colon + 1);
  }
}

}  // namespace pivra::base
