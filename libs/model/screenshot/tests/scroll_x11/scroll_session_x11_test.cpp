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

#include "base/diag.h"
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

class ScrollSessionX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    diag::log(kMark);
  }
  capture::roduzeda::X11StillCapturer capturer;
  capture::X11ScrollDriver driver;
};

TEST_F(ScrollSessionX11Test, AnAutomaticRunCapturesTheWholePage) {
  PageWindow window(kPageHeight);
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
  PageWindow window(kPageHeight);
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
  // Stopped as the preview hears of the second append, on the session's own thread.
  preview->watch([&] {
    if (preview->latest()->generation >= 3) stop->store(true);
  });
  auto result = ScrollCaptureSession::run(std::move(*session));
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
