#include "ui/x11_win/sway_ipc.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "base/diag.h"
#include "base/thread_name.h"
#include "base/unique_fd.h"

namespace pivra::x11_win::sway {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kRunCommand = 0;

base::UniqueFd connect_socket() {
  const char* path = std::getenv("SWAYSOCK");
  sockaddr_un address{};
  if (!path || !*path || std::strlen(path) >= sizeof(address.sun_path)) return {};
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return {};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return {};
  return fd;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

bool read_all(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// One message and its answer's payload: the magic, the payload's length
// and the message type (both native 32-bit), then the payload.
std::optional<std::string> ask(std::uint32_t type, std::string_view payload) {
  const base::UniqueFd fd = connect_socket();
  if (fd.get() < 0) return std::nullopt;
  std::string message(kMagic);
  const std::uint32_t length = std::uint32_t(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message.append(payload);
  if (!write_all(fd.get(), message.data(), message.size())) return std::nullopt;
  char header[14];
  if (!read_all(fd.get(), header, sizeof(header)) || std::string_view(header, 6) != kMagic) return std::nullopt;
  std::uint32_t answer_length = 0;
  std::memcpy(&answer_length, header + 6, 4);
  if (answer_length > (1u << 20)) return std::nullopt;
  std::string answer(answer_length, '\0');
  if (!read_all(fd.get(), answer.data(), answer.size())) return std::nullopt;
  return answer;
}

// A title as a regular expression matching it alone, quoted for a criterion.
std::string exactly(std::string_view title) {
  std::string out = "^";
  for (const char c : title) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += "\\\\";
    else if (c == '"') out += '\\';
    out += c;
  }
  return out + "$";
}

}  // namespace

bool available() { return connect_socket().get() >= 0; }

bool run(std::string_view command) {
  const auto answer = ask(kRunCommand, command);
  if (!answer) return false;
  // One result a command, each {"success": bool, ...}: all of them true.
  std::string compact;
  std::copy_if(answer->begin(), answer->end(), std::back_inserter(compact), [](char c) { return c != ' '; });
  return compact.find("\"success\":true") != std::string::npos &&
         compact.find("\"success\":false") == std::string::npos;
}

std::string place_command(int pid, std::string_view title, int x, int y) {
  return fmt::format("[pid={} title=\"{}\"] floating enable, border none, move absolute position {} {}", pid,
                     exactly(title), x, y);
}

void place_when_mapped(std::string title, int x, int y) {
  std::thread([command = place_command(int(::getpid()), title, x, y), title] {
    base::set_current_thread_name("pivra-place");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!run(command)) {
      if (std::chrono::steady_clock::now() > until) {
        diag::log(fmt::format("sway: '{}' was not placed", title));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
}

}  // namespace pivra::x11_win::sway
