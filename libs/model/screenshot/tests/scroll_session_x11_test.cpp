// Scrolling capture of a real window of another process under Xvfb: wheel
// steps through XTest, frames through the X11 still capture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/diag.h"
#include "capture/x11/scroll_target.h"
#include "capture/x11/sources.h"
#include "capture/x11/still_capture.h"
#include "model/screenshot/scroll_session.h"
#include "model/screenshot/tests/synthetic_page.h"

extern char** environ;

namespace pivra::screenshot {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kPageHeight = 1500;

constexpr std::string_view kMark = "test: scroll session x11";

// Whether the log holds a line beginning so since the test began.
bool logged_prefix(std::string_view prefix) {
  bool found = false;
  for (const auto& crumb : diag::breadcrumbs()) {
    const auto line = std::string_view(crumb).substr(crumb.find(' ') + 1);
    if (line == kMark) found = false;
    if (line.starts_with(prefix)) found = true;
  }
  return found;
}

// The page window helper as a child process, until destroyed.
class PageWindow {
 public:
  PageWindow() {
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
    std::string program = PIVRA_SCROLL_PAGE_WINDOW, height = std::to_string(kPageHeight);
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
    if (out.starts_with("ready ")) id_ = std::uint32_t(std::strtoul(out.c_str() + 6, nullptr, 10));
  }
  ~PageWindow() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint32_t id() const { return id_; }

  // The window's area once it is mapped at its full size and painted.
  std::optional<ScrollArea> area() const {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      const auto listed = std::ranges::any_of(capture::sources::on_screen_windows(),
                                              [&](const auto& row) { return row.number == id_; });
      const auto r = capture::sources::window_bounds(id_);
      if (listed && r && r->width == 400 && r->height == 300) {
        std::this_thread::sleep_for(200ms);  // the first paint
        return ScrollArea{std::int32_t(r->x), std::int32_t(r->y), 400, 300};
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = 0;
  std::uint32_t id_ = 0;
};

class ScrollSessionX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    diag::log(kMark);
  }
  capture::roduzeda::X11StillCapturer capturer;
  capture::X11ScrollDriver driver;
};

TEST_F(ScrollSessionX11Test, AnAutomaticRunCapturesTheWholePage) {
  PageWindow window;
  ASSERT_NE(window.id(), 0u);
  const auto area = window.area();
  ASSERT_TRUE(area);
  ScrollCaptureRequest request;
  request.area = *area;
  auto session = ScrollCaptureSession::begin(request, capturer, driver);
  ASSERT_TRUE(session) << session.error().message();
  auto result = ScrollCaptureSession::run(std::move(*session));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(result->grew);
  EXPECT_FALSE(result->full);
  ASSERT_EQ(std::make_pair(result->width, result->height), std::make_pair(400u, kPageHeight));
  EXPECT_EQ(result->pixels, testing::page_frame<testing::smooth_page_pixel>(0, 0, 400, kPageHeight));
  EXPECT_TRUE(logged_prefix("scroll.session: auto done reason=match_not_found size=400x1500"));
}

TEST_F(ScrollSessionX11Test, TheStopFlagEndsWithThePartialImage) {
  PageWindow window;
  ASSERT_NE(window.id(), 0u);
  const auto area = window.area();
  ASSERT_TRUE(area);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto preview = std::make_shared<ScrollPreviewSlot>();
  ScrollCaptureRequest request;
  request.area = *area;
  request.stop = stop;
  request.preview = preview;
  auto session = ScrollCaptureSession::begin(request, capturer, driver);
  ASSERT_TRUE(session) << session.error().message();
  std::jthread watcher([&](std::stop_token token) {
    while (!token.stop_requested()) {
      {
        std::lock_guard lock(preview->mutex);
        if (preview->preview && preview->preview->generation >= 3) break;  // two appends
      }
      std::this_thread::sleep_for(5ms);
    }
    stop->store(true);
  });
  auto result = ScrollCaptureSession::run(std::move(*session));
  watcher.request_stop();
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(logged_prefix("scroll.session: target pid="));
  EXPECT_TRUE(logged_prefix("scroll.session: auto done reason=cancelled"));
  EXPECT_TRUE(result->grew);
  EXPECT_GT(result->height, 300u);
  EXPECT_LT(result->height, kPageHeight);
  EXPECT_EQ(result->pixels, testing::page_frame<testing::smooth_page_pixel>(0, 0, 400, result->height));
}

}  // namespace
}  // namespace pivra::screenshot
