#include "ui/entry/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/thread_name.h"
#include "ui/entry/command_line.h"

namespace pivra::single_instance {

namespace fs = std::filesystem;
using base::UniqueFd;
using Clock = std::chrono::steady_clock;

namespace {

// What the running copy allows one later copy to send its URLs in; peers are
// served side by side, so one that sends nothing holds up no other.
constexpr auto kPeerAllowance = std::chrono::seconds(2);
// How long a later copy tries to reach a running copy that took the lock
// a moment ago and does not listen yet...
constexpr auto kConnectTime = std::chrono::seconds(2);
// ...and how long it waits for the answer once connected: longer than one
// peer's allowance, so that a running copy busy with other peers still
// answers in time.
constexpr auto kAnswerTime = std::chrono::seconds(10);
constexpr std::size_t kMaxHandOffBytes = 1 << 20;
// Peers served at once; past it the one that has waited longest is dropped.
constexpr std::size_t kMaxPeers = 32;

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

// What one later copy sent: its URLs, each NUL-terminated, or a single
// empty item from a copy started without URLs (the desktop entry again),
// which asks the running copy to come forward. A copy of an older version
// sent nothing at all then: it is answered, and nothing happens.
void deliver(std::string_view received, pid_t pid, const base::Sender<std::string>& urls) {
  diag::log(fmt::format("single-instance: handoff from pid={}", pid));
  bool forward = false;
  while (!received.empty()) {
    const std::size_t end = received.find('\0');
    const std::string_view url = received.substr(0, end);
    received = end == std::string_view::npos ? std::string_view() : received.substr(end + 1);
    if (url.empty() && !std::exchange(forward, true)) urls.send(std::string());
    if (!ui::is_url_or_path(url)) continue;
    diag::log(fmt::format("url scheme: open {}", url));
    urls.send(std::string(url));
  }
}

std::expected<pid_t, std::string> hand_off(const fs::path& socket_path, std::span<const std::string> urls) {
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected("the socket path is too long");
  const auto connect_deadline = Clock::now() + kConnectTime;
  UniqueFd fd;
  // The running copy may have taken the lock a moment ago and not listen yet.
  for (;;) {
    fd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(errno_text(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) break;
    const int error = errno;
    if ((error != ENOENT && error != ECONNREFUSED && error != EAGAIN) || remaining_ms(connect_deadline) == 0)
      return std::unexpected(errno_text(error));
    ::usleep(5000);
  }
  const auto deadline = Clock::now() + kAnswerTime;
  auto pid = peer_of_this_user(fd.get());
  if (!pid) return std::unexpected(fmt::format("the socket belongs to uid {}", static_cast<long>(pid.error())));
  std::string message;
  for (const std::string& url : urls) {
    message += url;
    message += '\0';
  }
  if (urls.empty()) message += '\0';  // come forward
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
  // The lock is ours: a socket left by a copy that crashed can go, and so
  // can an empty folder in its place (the runtime folder is this user's alone).
  auto address = socket_address(socket_path);
  if (!address) return Unavailable{"the socket path is too long"};
  if (::unlink(socket_path.c_str()) != 0 && (errno == EISDIR || errno == EPERM)) ::rmdir(socket_path.c_str());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), 16) != 0) {
    // This copy still holds the lock, so that no second one starts beside
    // it: later copies find it and report that it does not answer.
    diag::log(fmt::format("single-instance: cannot listen on {}: {}; later copies cannot hand over",
                          socket_path.string(), errno_text(errno)));
    listener.reset();
  }
  return std::make_unique<Server>(std::move(lock), std::move(listener), socket_path, std::move(urls));
}

Server::Server(UniqueFd lock, UniqueFd listener, fs::path socket_path, base::Sender<std::string> urls)
    : lock_(std::move(lock)),
      listener_(std::move(listener)),
      stop_(::eventfd(0, EFD_CLOEXEC)),
      socket_path_(std::move(socket_path)),
      urls_(std::move(urls)) {
  if (listener_) thread_ = std::thread([this] { serve(); });
}

Server::~Server() {
  if (!listener_) return;  // the path is not ours to remove
  const std::uint64_t one = 1;
  if (stop_) (void)!::write(stop_.get(), &one, sizeof one);
  else ::shutdown(listener_.get(), SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::unlink(socket_path_.c_str());  // before the lock goes, so that no later copy loses its own
}

// One thread serves every later copy at once, each with its own allowance:
// poll over the listener, the stop event and the peers connected.
void Server::serve() {
  base::set_current_thread_name("pivra-instance");
  struct Peer {
    UniqueFd fd;
    pid_t pid = 0;
    Clock::time_point deadline;
    std::string received;
  };
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign({{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}});
    if (!stop_) fds[1].fd = -1;
    int timeout = -1;
    for (const Peer& p : peers) {
      fds.push_back({p.fd.get(), POLLIN, 0});
      timeout = timeout < 0 ? remaining_ms(p.deadline) : std::min(timeout, remaining_ms(p.deadline));
    }
    const int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;

    // What the peers sent; a peer is done when it shut its side.
    std::vector<bool> finished(peers.size(), false);
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Peer& p = peers[i];
      char buffer[4096];
      for (;;) {
        const ssize_t got = ::recv(p.fd.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          finished[i] = errno != EAGAIN;  // a reset peer is dropped
          break;
        }
        if (got == 0) {
          deliver(p.received, p.pid, urls_);
          send_all(p.fd.get(), "k");
          finished[i] = true;
          break;
        }
        p.received.append(buffer, static_cast<std::size_t>(got));
        if (p.received.size() > kMaxHandOffBytes) {
          diag::log(fmt::format("single-instance: hand-off of pid={} too long, dropped", p.pid));
          finished[i] = true;
          break;
        }
      }
    }
    const auto now = Clock::now();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (finished[i] || now < peers[i].deadline) continue;
      diag::log(fmt::format("single-instance: pid={} sent nothing in time, dropped", peers[i].pid));
      finished[i] = true;
    }
    for (std::size_t i = peers.size(); i-- > 0;)
      if (finished[i]) peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));

    if (!(fds[0].revents & POLLIN)) continue;
    for (;;) {
      UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!peer) break;
      auto pid = peer_of_this_user(peer.get());
      if (!pid) {
        diag::log(fmt::format("single-instance: refused a peer of uid={}", static_cast<long>(pid.error())));
        continue;
      }
      if (peers.size() == kMaxPeers) {  // the oldest, which has had the longest time
        diag::log(fmt::format("single-instance: too many peers, pid={} dropped", peers.front().pid));
        peers.erase(peers.begin());
      }
      peers.push_back({std::move(peer), *pid, Clock::now() + kPeerAllowance, {}});
    }
  }
}

}  // namespace pivra::single_instance
