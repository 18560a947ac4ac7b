#include "ui/entry/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/thread_name.h"
#include "ui/entry/command_line.h"

namespace pivra::single_instance {

namespace fs = std::filesystem;
using base::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kAnswerTime = std::chrono::seconds(2);
constexpr std::size_t kMaxHandOffBytes = 1 << 20;

std::string errno_text(int error) { return std::strerror(error); }

// The pid of the peer when it runs as this user.
std::expected<pid_t, uid_t> peer_of_this_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::unexpected(uid_t(-1));
  if (cred.uid != ::geteuid()) return std::unexpected(cred.uid);
  return cred.pid;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// One later copy: the URLs come NUL-terminated until it shuts its side; one
// byte "k" answers that they are queued.
void serve_peer(UniqueFd peer, const base::Sender<std::string>& urls) {
  auto pid = peer_of_this_user(peer.get());
  if (!pid) {
    diag::log(fmt::format("single-instance: refused a peer of uid={}", static_cast<long>(pid.error())));
    return;
  }
  const auto deadline = Clock::now() + kAnswerTime;
  std::string received;
  char buffer[4096];
  for (;;) {
    if (!wait_for(peer.get(), POLLIN, deadline)) return;
    const ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    if (received.size() > kMaxHandOffBytes) {
      diag::log(fmt::format("single-instance: hand-off of pid={} too long, dropped", *pid));
      return;
    }
  }
  diag::log(fmt::format("single-instance: handoff from pid={}", *pid));
  std::string_view rest = received;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view url = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!ui::is_url_argument(url)) continue;
    diag::log(fmt::format("url scheme: open {}", url));
    urls.send(std::string(url));
  }
  send_all(peer.get(), "k");
}

std::expected<pid_t, std::string> hand_off(const fs::path& socket_path, std::span<const std::string> urls) {
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected("the socket path is too long");
  const auto deadline = Clock::now() + kAnswerTime;
  UniqueFd fd;
  // The running copy may have taken the lock a moment ago and not listen yet.
  for (;;) {
    fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(errno_text(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
    const int error = errno;
    if ((error != ENOENT && error != ECONNREFUSED && error != EAGAIN) || remaining_ms(deadline) == 0)
      return std::unexpected(errno_text(error));
    ::usleep(5000);
  }
  auto pid = peer_of_this_user(fd.get());
  if (!pid) return std::unexpected(fmt::format("the socket belongs to uid {}", static_cast<long>(pid.error())));
  std::string message;
  for (const std::string& url : urls) {
    message += url;
    message += '\0';
  }
  if (!send_all(fd.get(), message) || ::shutdown(fd.get(), SHUT_WR) != 0)
    return std::unexpected(errno_text(errno));
  char answer = 0;
  if (!wait_for(fd.get(), POLLIN, deadline) || ::recv(fd.get(), &answer, 1, 0) != 1 || answer != 'k')
    return std::unexpected("no answer");
  return *pid;
}

}  // namespace

std::expected<fs::path, std::string> runtime_folder() {
  fs::path folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    folder = fs::path(runtime) / "cobrune";
  else
    folder = fmt::format("/tmp/cobrune-{}", static_cast<unsigned long>(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(fmt::format("{}: {}", folder.string(), errno_text(errno)));
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(fmt::format("{}: {}", folder.string(), errno_text(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return std::unexpected(fmt::format("{} is not a private folder of this user", folder.string()));
  return folder;
}

Claim claim_or_hand_off(const fs::path& folder, std::span<const std::string> urls_to_forward,
                        base::Sender<std::string> urls) {
  const fs::path lock_path = folder / "instance.lock";
  const fs::path socket_path = folder / "instance.sock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return Unavailable{fmt::format("{}: {}", lock_path.string(), errno_text(errno))};
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return Unavailable{fmt::format("{}: {}", lock_path.string(), errno_text(errno))};
    auto pid = hand_off(socket_path, urls_to_forward);
    if (!pid) return NoAnswer{pid.error()};
    diag::log(fmt::format("single-instance: handoff to pid={}", *pid));
    return HandedOff{*pid};
  }
  // The lock is ours: a socket left by a copy that crashed can go.
  auto address = socket_address(socket_path);
  if (!address) return Unavailable{"the socket path is too long"};
  ::unlink(socket_path.c_str());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 16) != 0)
    return Unavailable{fmt::format("{}: {}", socket_path.string(), errno_text(errno))};
  return std::make_unique<Server>(std::move(lock), std::move(listener), socket_path, std::move(urls));
}

Server::Server(UniqueFd lock, UniqueFd listener, fs::path socket_path, base::Sender<std::string> urls)
    : lock_(std::move(lock)),
      listener_(std::move(listener)),
      stop_(::eventfd(0, EFD_CLOEXEC)),
      socket_path_(std::move(socket_path)),
      urls_(std::move(urls)) {
  thread_ = std::thread([this] { serve(); });
}

Server::~Server() {
  const std::uint64_t one = 1;
  if (stop_) (void)!::write(stop_.get(), &one, sizeof one);
  else ::shutdown(listener_.get(), SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::unlink(socket_path_.c_str());  // before the lock goes, so that no later copy loses its own
}

void Server::serve() {
  base::set_current_thread_name("pivra-instance");
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    const int n = ::poll(fds, stop_ ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (peer) serve_peer(std::move(peer), urls_);
  }
}

}  // namespace pivra::single_instance
