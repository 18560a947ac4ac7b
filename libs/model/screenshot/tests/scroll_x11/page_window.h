#pragma once
// The tall test page (scroll_page_window, a 400 × 300-point window of its
// own process showing the smooth synthetic page) started for a
// scrolling-capture test or benchmark: its window id and scale once it is
// shown, its area (device pixels) once it is mapped at full size and
// painted, and the process ended when destroyed.
// PIVRA_SCROLL_PAGE_WINDOW names the helper.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/x11/sources.h"
#include "model/screenshot/scroll_session.h"

extern char** environ;

namespace pivra::screenshot::testing {

class PageWindow {
 public:
  explicit PageWindow(std::uint32_t page_height) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb"};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("QT_QPA_PLATFORM=")) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = PIVRA_SCROLL_PAGE_WINDOW, height = std::to_string(page_height);
    char* argv[] = {program.data(), height.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    pollfd p{fds[0], POLLIN, 0};
    while (out.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      char buffer[64];
      const auto n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    if (out.starts_with("ready ")) {
      char* end = nullptr;
      id_ = std::uint32_t(std::strtoul(out.c_str() + 6, &end, 10));
      scale_ = std::max(std::uint32_t(std::lround(std::strtod(end, nullptr))), 1u);
    }
  }
  ~PageWindow() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t id() const { return id_; }
  // Device pixels a point (a whole scale: the tests' desktops are at 100 % or 200 %).
  std::uint32_t scale() const { return scale_; }
  pid_t pid() const { return pid_; }

  // The window's area once it is mapped at its full size and painted.
  std::optional<ScrollArea> area() const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      const auto listed = std::ranges::any_of(capture::sources::on_screen_windows(),
                                              [&](const auto& row) { return row.number == id_; });
      const auto r = capture::sources::window_bounds(id_);
      const std::uint32_t width = 400 * scale_, height = 300 * scale_;
      if (listed && r && r->width == width && r->height == height) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first paint
        return ScrollArea{std::int32_t(r->x), std::int32_t(r->y), std::int32_t(width), std::int32_t(height)};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = 0;
  std::uint32_t id_ = 0;
  std::uint32_t scale_ = 1;
};

}  // namespace pivra::screenshot::testing
