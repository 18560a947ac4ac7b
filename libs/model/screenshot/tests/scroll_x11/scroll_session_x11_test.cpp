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

#include <fmt/format.h>

#include "base/diag.h"
#include "capture/desktop_scale.h"
#include "capture/x11/scroll_target.h"
#include "capture/x11/sources.h"
#include "capture/x11/still_capture.h"
#include "model/screenshot/scroll_session.h"
#include "model/screenshot/tests/scroll_x11/page_window.h"
#include "model/screenshot/tests/synthetic_page.h"

namespace pivra::screenshot {
namespace {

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

using testing::PageWindow;

// The page's area in points, as the application gives an area to the
// session, with the desktop's scale set as the application's start sets it:
// on a 200 % desktop the 800 × 600 pixels of the page's window are 400 × 300
// points, and what is captured comes in device pixels.
std::optional<ScrollArea> area_in_points(const PageWindow& window) {
  const auto pixels = window.area();
  if (!pixels) return std::nullopt;
  const auto s = std::int32_t(window.scale());
  capture::set_desktop_scale(s);
  return ScrollArea{pixels->x / s, pixels->y / s, pixels->width / s, pixels->height / s};
}

class ScrollSessionX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    diag::log(kMark);
  }
  void TearDown() override { capture::set_desktop_scale(1); }
  capture::roduzeda::X11StillCapturer capturer;
  capture::X11ScrollDriver driver;
};

TEST_F(ScrollSessionX11Test, AnAutomaticRunCapturesTheWholePage) {
  PageWindow window(kPageHeight);
  ASSERT_NE(window.id(), 0u);
  const auto area = area_in_points(window);
  ASSERT_TRUE(area);
  const std::uint32_t s = window.scale();
  ScrollCaptureRequest request;
  request.area = *area;
  auto session = ScrollCaptureSession::begin(request, capturer, driver);
  ASSERT_TRUE(session) << session.error().message();
  auto result = ScrollCaptureSession::run(std::move(*session));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(result->grew);
  EXPECT_FALSE(result->full);
  ASSERT_EQ(std::make_pair(result->width, result->height), std::make_pair(400u * s, kPageHeight * s));
  EXPECT_EQ(result->pixels, testing::page_frame<testing::smooth_page_pixel>(0, 0, 400 * s, kPageHeight * s, s));
  EXPECT_TRUE(logged_prefix(
      fmt::format("scroll.session: auto done reason=match_not_found size={}x{}", 400 * s, kPageHeight * s)));
}

TEST_F(ScrollSessionX11Test, TheStopFlagEndsWithThePartialImage) {
  PageWindow window(kPageHeight);
  ASSERT_NE(window.id(), 0u);
  const auto area = area_in_points(window);
  ASSERT_TRUE(area);
  const std::uint32_t s = window.scale();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto preview = std::make_shared<ScrollPreviewSlot>();
  ScrollCaptureRequest request;
  request.area = *area;
  request.stop = stop;
  request.preview = preview;
  auto session = ScrollCaptureSession::begin(request, capturer, driver);
  ASSERT_TRUE(session) << session.error().message();
  // Stopped as the preview hears of the second append, on the session's own thread.
  preview->watch([&] {
    if (preview->latest()->generation >= 3) stop->store(true);
  });
  auto result = ScrollCaptureSession::run(std::move(*session));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(logged_prefix("scroll.session: target pid="));
  EXPECT_TRUE(logged_prefix("scroll.session: auto done reason=cancelled"));
  EXPECT_TRUE(result->grew);
  EXPECT_GT(result->height, 300u * s);
  EXPECT_LT(result->height, kPageHeight * s);
  EXPECT_EQ(result->pixels, testing::page_frame<testing::smooth_page_pixel>(0, 0, 400 * s, result->height, s));
}

}  // namespace
}  // namespace pivra::screenshot
