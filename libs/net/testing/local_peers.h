#pragma once
// Small peers for the agent's tests, each listening on 127.0.0.1 on a port of
// its own: an HTTP server (fixed paths, or scripted replies), a SOCKS5 proxy (with or without user and password,
// RFC 1928/1929) and an HTTP forward proxy (with or without Basic
// credentials). Each serves every connection on a thread of its own and
// counts what it saw; the destructor stops listening and joins them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace pivra::net::testing {

using base::UniqueFd;

inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

inline bool recv_exact(int fd, void* out, std::size_t size) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The request head up to the blank line, and as much of the body as
// Content-Length names; nothing when the peer closes first.
struct HttpRequest {
  std::string line;  // "GET /hello HTTP/1.1"
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string raw;  // head and body as received
};

inline std::optional<HttpRequest> read_http_request(int fd) {
  std::string data;
  std::size_t head_end;
  char buffer[4096];
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequest r;
  std::size_t pos = data.find("\r\n");
  r.line = data.substr(0, pos);
  while (pos < head_end) {
    std::size_t next = data.find("\r\n", pos + 2);
    std::string header = data.substr(pos + 2, next - pos - 2);
    if (auto colon = header.find(':'); colon != std::string::npos) {
      std::string name = header.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers[name] = value;
    }
    pos = next;
  }
  std::size_t length = r.headers.contains("content-length") ? std::stoul(r.headers["content-length"]) : 0;
  r.body = data.substr(head_end + 4);
  while (r.body.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    r.body.append(buffer, static_cast<std::size_t>(n));
  }
  r.raw = data.substr(0, head_end + 4) + r.body;
  return r;
}

inline UniqueFd connect_local(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
  return fd;
}

// Copies bytes both ways until one side closes.
inline void relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buffer[16384];
  while (::poll(fds, 2, 5000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0 || !send_all(fds[1 - i].fd, {buffer, static_cast<std::size_t>(n)})) return;
    }
  }
}

// Accepts on 127.0.0.1 and runs `serve` for each connection on its own thread.
class LocalPeer {
 public:
  using Serve = std::function<void(UniqueFd)>;
  explicit LocalPeer(Serve serve) : serve_(std::move(serve)) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int yes = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_.get(), 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;  // shut down
        connections_.fetch_add(1);
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, fd] { serve_(UniqueFd(fd)); });
      }
    });
  }
  ~LocalPeer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& w : workers_) w.join();
  }
  LocalPeer(const LocalPeer&) = delete;
  LocalPeer& operator=(const LocalPeer&) = delete;

  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  Serve serve_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// Answers each request with what `respond` writes to the connection (status
// line, headers and body as raw bytes), and keeps the requests it saw. One
// request per connection.
class ScriptedServer {
 public:
  using Respond = std::function<void(const HttpRequest& request, int fd)>;
  explicit ScriptedServer(Respond respond)
      : respond_(std::move(respond)), peer_([this](UniqueFd fd) {
          auto request = read_http_request(fd.get());
          if (!request) return;
          {
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
          }
          respond_(*request, fd.get());
        }) {}
  std::uint16_t port() const { return peer_.port(); }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
  }
  std::vector<HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // The path of a request line: "/hello" of "GET /hello HTTP/1.1".
  static std::string path_of(const HttpRequest& request) {
    std::string path = request.line.substr(request.line.find(' ') + 1);
    return path.substr(0, path.find(' '));
  }
  // A whole reply with its Content-Length.
  static bool reply(int fd, int status, std::string_view body, std::string_view extra_headers = "") {
    return send_all(fd, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n" + std::string(extra_headers) +
                            "Connection: close\r\n\r\n" + std::string(body));
  }

 private:
  Respond respond_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  LocalPeer peer_;
};

// Answers "/hello" with 200 and "hello from origin", "/fail" with 500 "boom",
// "/slow" after 0.8 seconds, "/moved" with a 307 to "/hello", anything else
// with 404.
class HttpServer : public ScriptedServer {
 public:
  HttpServer()
      : ScriptedServer([](const HttpRequest& request, int fd) {
          const std::string path = path_of(request);
          int status = 404;
          std::string body = "not here";
          std::string extra;
          if (path == "/hello") status = 200, body = "hello from origin";
          else if (path == "/fail") status = 500, body = "boom";
          else if (path == "/slow") {
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
            status = 200, body = "late";
          } else if (path == "/moved") {
            status = 307, body = "moved", extra = "Location: /hello\r\n";
          }
          reply(fd, status, body, "X-Peer: origin\r\n" + extra);
        }) {}
};

// SOCKS5 with CONNECT to IPv4 addresses and domain names. With credentials it
// insists on user/password authentication and refuses other ones.
class Socks5Proxy {
 public:
  explicit Socks5Proxy(std::optional<std::pair<std::string, std::string>> credentials = std::nullopt)
      : credentials_(std::move(credentials)), peer_([this](UniqueFd fd) { serve(fd.get()); }) {}
  std::uint16_t port() const { return peer_.port(); }
  int tunnels() const { return tunnels_.load(); }

 private:
  void serve(int fd) {
    unsigned char greeting[2];
    if (!recv_exact(fd, greeting, 2) || greeting[0] != 5) return;
    std::string methods(greeting[1], '\0');
    if (!recv_exact(fd, methods.data(), methods.size())) return;
    const unsigned char wanted = credentials_ ? 2 : 0;
    if (methods.find(static_cast<char>(wanted)) == std::string::npos) {
      send_all(fd, std::string("\x05\xff", 2));
      return;
    }
    send_all(fd, std::string{'\x05', static_cast<char>(wanted)});
    if (credentials_) {
      unsigned char version, length;
      if (!recv_exact(fd, &version, 1) || !recv_exact(fd, &length, 1)) return;
      std::string user(length, '\0');
      if (!recv_exact(fd, user.data(), length) || !recv_exact(fd, &length, 1)) return;
      std::string password(length, '\0');
      if (!recv_exact(fd, password.data(), length)) return;
      const bool ok = user == credentials_->first && password == credentials_->second;
      send_all(fd, std::string{'\x01', ok ? '\x00' : '\x01'});
      if (!ok) return;
    }
    unsigned char head[4];
    if (!recv_exact(fd, head, 4) || head[1] != 1) return;
    std::string host;
    if (head[3] == 1) {
      unsigned char ip[4];
      if (!recv_exact(fd, ip, 4)) return;
      host = std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) +
             "." + std::to_string(ip[3]);
    } else if (head[3] == 3) {
      unsigned char length;
      if (!recv_exact(fd, &length, 1)) return;
      host.resize(length);
      if (!recv_exact(fd, host.data(), length)) return;
    } else {
      return;
    }
    unsigned char port_bytes[2];
    if (!recv_exact(fd, port_bytes, 2)) return;
    const std::uint16_t port = static_cast<std::uint16_t>(port_bytes[0] << 8 | port_bytes[1]);
    // Only the loopback origin of the test is reachable through this proxy.
    UniqueFd target = (host == "127.0.0.1" || host == "localhost") ? connect_local(port) : UniqueFd{};
    if (!target) {
      send_all(fd, std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
      return;
    }
    send_all(fd, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    tunnels_.fetch_add(1);
    relay(fd, target.get());
  }

  std::optional<std::pair<std::string, std::string>> credentials_;
  std::atomic<int> tunnels_{0};
  LocalPeer peer_;
};

// A forward proxy for plain HTTP ("GET http://127.0.0.1:port/path"); with a
// Proxy-Authorization value it answers 407 to any other.
class HttpProxy {
 public:
  explicit HttpProxy(std::optional<std::string> authorization = std::nullopt)
      : authorization_(std::move(authorization)), peer_([this](UniqueFd fd) { serve(fd.get()); }) {}
  std::uint16_t port() const { return peer_.port(); }
  int forwarded() const { return forwarded_.load(); }

 private:
  void serve(int fd) {
    auto request = read_http_request(fd);
    if (!request) return;
    if (authorization_ && request->headers["proxy-authorization"] != *authorization_) {
      send_all(fd, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n"
                   "Proxy-Authenticate: Basic realm=\"test\"\r\nConnection: close\r\n\r\n");
      return;
    }
    const std::string prefix = "http://127.0.0.1:";
    auto space = request->line.find(' ');
    std::string target = request->line.substr(space + 1);
    if (!target.starts_with(prefix)) return;
    std::string rest = target.substr(prefix.size());
    const std::uint16_t port = static_cast<std::uint16_t>(std::stoul(rest));
    UniqueFd origin = connect_local(port);
    if (!origin) return;
    std::string raw = request->raw;
    raw.replace(space + 1, prefix.size() + rest.find('/'), "");  // origin form: "GET /path"
    forwarded_.fetch_add(1);
    if (!send_all(origin.get(), raw)) return;
    relay(fd, origin.get());
  }

  std::optional<std::string> authorization_;
  std::atomic<int> forwarded_{0};
  LocalPeer peer_;
};

}  // namespace pivra::net::testing
