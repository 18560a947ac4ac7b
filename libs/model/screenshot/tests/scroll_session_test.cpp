// The scrolling session over a fake page: wheel steps move a window over a
// tall synthetic page, the still capture reads the visible rows.
#include "model/screenshot/scroll_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/diag.h"
#include "capture/no_input_scroll_driver.h"
#include "model/screenshot/tests/synthetic_page.h"

namespace pivra::screenshot {
namespace {

constexpr std::string_view kMark = "test: scroll session";

// The session's log lines since the last call, without their time stamps.
std::vector<std::string> take_log() {
  std::vector<std::string> lines;
  for (const auto& crumb : diag::breadcrumbs()) {
    const auto line = crumb.substr(crumb.find(' ') + 1);
    if (line == kMark)
      lines.clear();
    else
      lines.push_back(line);
  }
  diag::log(kMark);
  return lines;
}

bool logged(const std::vector<std::string>& lines, std::string_view line) {
  return std::ranges::find(lines, line) != lines.end();
}

constexpr std::uint32_t kRowsPerLine = 30;  // three lines a step: 90 rows

// A page of `length` rows (or columns) seen through a width × height area.
struct FakePage final : capture::StillCapturer, capture::ScrollDriver {
  std::uint32_t width = 48, height = 200, length = 600;
  bool horizontal = false;
  std::uint32_t offset = 0;
  std::uint32_t steps = 0, captures = 0;
  bool trusted = true;
  int hidden = 0;
  std::vector<std::int32_t> activated;
  // Runs before each capture; may change the page, fail or stop the session.
  std::function<std::optional<capture::CaptureError>(FakePage&)> before_capture;
  std::uint32_t frame_width = 0, frame_height = 0;  // 0: the area's size
  bool empty_frames = false;
  // A pager in a terminal: the wheel leaves it, its Down key moves one line.
  bool ignores_wheel = false, takes_keys = false;
  std::uint32_t key_presses = 0;

  capture::CaptureResult<capture::StillImage> capture_still(const capture::CaptureTarget&,
                                                            const capture::StillOptions&) override {
    ++captures;
    if (before_capture)
      if (auto error = before_capture(*this)) return std::unexpected(*error);
    capture::StillImage still;
    still.width = frame_width ? frame_width : width;
    still.height = empty_frames ? 0 : frame_height ? frame_height : height;
    still.rect = {10, 20, double(still.width), double(still.height)};
    still.pixels = horizontal ? testing::page_frame(offset, 0, still.width, still.height)
                              : testing::page_frame(0, offset, still.width, still.height);
    return still;
  }
  std::optional<capture::PointerLocation> pointer_location() override { return std::nullopt; }

  bool input_trusted() override { return trusted; }
  std::string_view injection_mode() const override { return "fake"; }
  std::optional<capture::ScrollTarget> prepare_target(double, double, bool) override {
    return capture::ScrollTarget{7, 4242, 0, 0, 100, 100};
  }
  std::int32_t last_target_pid() override { return 4242; }
  std::optional<std::string> app_id_for_pid(std::int32_t) override { return "org.example.page"; }
  void activate_app(std::int32_t pid) override { activated.push_back(pid); }
  void post_scroll_wheel(std::int32_t amount, std::uint32_t count, bool reverse,
                         bool sideways) override {
    EXPECT_EQ(std::make_tuple(amount, count, reverse, sideways),
              std::make_tuple(1, 3u, true, horizontal));
    ++steps;
    if (!ignores_wheel) move(count);
  }
  bool post_scroll_keys(std::uint32_t count, bool reverse, bool sideways) override {
    EXPECT_EQ(std::make_pair(reverse, sideways), std::make_pair(false, horizontal));
    if (!takes_keys) return false;
    key_presses += count;
    move(count);
    return true;
  }
  void move(std::uint32_t lines) {
    const std::uint32_t visible = horizontal ? width : height;
    offset = std::min(offset + lines * kRowsPerLine, length - visible);
  }
  void hide_pointer() override { ++hidden; }
  void show_pointer() override { --hidden; }
  void warp_pointer(double x, double y) override {
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10 + width / 2.0, 20 + height / 2.0));
  }
};

constexpr ScrollPacing kFast{std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                             std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                             std::chrono::milliseconds(0), std::chrono::milliseconds(0)};

// `set` fills in the request beyond the area.
ShotResult<ScrollResult> scroll(FakePage& page,
                                const std::function<void(ScrollCaptureRequest&)>& set = {}) {
  ScrollCaptureRequest request;
  if (set) set(request);
  request.area = {10, 20, std::int32_t(page.width), std::int32_t(page.height)};
  request.horizontal = page.horizontal;
  auto session = ScrollCaptureSession::begin(request, page, page, kFast);
  if (!session) return std::unexpected(session.error());
  return ScrollCaptureSession::run(std::move(*session));
}

class ScrollSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    take_log();
  }
};

TEST_F(ScrollSessionTest, AnAutomaticRunStitchesThePageAndStopsAtItsEnd) {
  FakePage page;
  auto preview = std::make_shared<ScrollPreviewSlot>();
  auto result = scroll(page, [&](ScrollCaptureRequest& r) { r.preview = preview; });
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(std::make_pair(result->width, result->height), std::make_pair(48u, 600u));
  EXPECT_EQ(result->pixels, testing::page_frame(0, 0, 48, 600));
  EXPECT_TRUE(result->grew);
  EXPECT_FALSE(result->full);
  // Five steps reach the bottom (400 rows in steps of 90), then eight misses.
  EXPECT_EQ(page.steps, 5u + 8u);
  const auto lines = take_log();
  EXPECT_TRUE(logged(lines, "scroll.session: begin area=(10,20,48,200) max_px=32768 mode=auto-vertical"));
  EXPECT_TRUE(logged(lines, "scroll.session: target pid=4242 window=7 app=org.example.page injection=fake"));
  EXPECT_TRUE(logged(lines, "scroll.session: Appended delta_px=90"));
  EXPECT_TRUE(logged(lines, "scroll.session: no progress Identical"));
  EXPECT_TRUE(logged(lines, "scroll.session: stop match_not_found after frame=12"));
  EXPECT_TRUE(logged(lines, "scroll.session: auto done reason=match_not_found size=48x600 grew=true"));
  EXPECT_EQ(page.hidden, 0);  // shown again
  EXPECT_EQ(page.activated, (std::vector<std::int32_t>{4242, 4242}));
  const auto shown = preview->latest();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->generation, 6u);  // the first frame and five appends
  EXPECT_EQ(shown->height, 600u);
}

TEST_F(ScrollSessionTest, APageThatIgnoresTheWheelIsScrolledWithItsArrowKeys) {
  FakePage pager;
  pager.ignores_wheel = true;
  pager.takes_keys = true;
  auto result = scroll(pager);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->pixels, testing::page_frame(0, 0, 48, 600));
  EXPECT_TRUE(result->grew);
  EXPECT_EQ(pager.steps, 1u);  // one wheel step, then keys only
  EXPECT_GT(pager.key_presses, 0u);
  EXPECT_TRUE(logged(take_log(), "scroll.session: the wheel did not move the page: arrow keys from now on"));

  // Where no key can be posted the wheel goes on and the run ends on its misses.
  FakePage still;
  still.ignores_wheel = true;
  auto nothing = scroll(still);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->grew);
  EXPECT_EQ(still.key_presses, 0u);
  EXPECT_TRUE(logged(take_log(), "scroll.session: no arrow keys to post"));
}

TEST_F(ScrollSessionTest, ASidewaysPageGrowsToTheRight) {
  FakePage page;
  page.horizontal = true;
  page.width = 120;
  page.height = 40;
  page.length = 480;
  auto result = scroll(page);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(std::make_pair(result->width, result->height), std::make_pair(480u, 40u));
  EXPECT_EQ(result->pixels, testing::page_frame(0, 0, 480, 40));
}

TEST_F(ScrollSessionTest, EndsAtTheCapOrTheStepLimit) {
  {
    FakePage page;
    page.length = 8000;
    auto result = scroll(page, [&](ScrollCaptureRequest& r) { r.max_px = 1000; });  // works as 4096
    ASSERT_TRUE(result);
    EXPECT_EQ(result->height, 4096u);
    EXPECT_TRUE(result->full);
    EXPECT_EQ(result->pixels, testing::page_frame(0, 0, 48, 4096));
    EXPECT_TRUE(logged(take_log(), "scroll.session: auto done reason=full size=48x4096 grew=true"));
  }
  {
    FakePage page;
    page.length = 30000;
    auto result = scroll(page, [&](ScrollCaptureRequest& r) { r.max_px = 100000; });  // works as 32768
    ASSERT_TRUE(result);
    EXPECT_EQ(page.steps, 220u);
    EXPECT_EQ(result->height, 200u + 220u * 90u);
    EXPECT_TRUE(logged(take_log(), "scroll.session: auto done reason=max_frames size=48x20000 grew=true"));
  }
}

TEST_F(ScrollSessionTest, TheStopFlagCancelsWithWhatWasStitched) {
  FakePage page;
  page.length = 5000;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  page.before_capture = [&](FakePage& p) -> std::optional<capture::CaptureError> {
    if (p.steps == 3) stop->store(true);
    return std::nullopt;
  };
  auto result = scroll(page, [&](ScrollCaptureRequest& r) { r.stop = stop; });
  ASSERT_TRUE(result);
  // The third step's frame was a miss; the next step stopped.
  EXPECT_EQ(result->height, 200u + 2u * 90u);
  EXPECT_EQ(page.steps, 3u);
  EXPECT_TRUE(logged(take_log(), "scroll.session: auto done reason=cancelled size=48x380 grew=true"));

  FakePage before;
  auto set = std::make_shared<std::atomic<bool>>(true);
  auto cancelled = scroll(before, [&](ScrollCaptureRequest& r) { r.stop = set; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "cancelled");
  EXPECT_EQ(before.captures, 0u);
}

TEST_F(ScrollSessionTest, FailuresAndMisses) {
  {
    FakePage page;
    page.trusted = false;
    auto result = scroll(page);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ScreenshotError::Kind::AccessibilityRequired);
    EXPECT_EQ(result.error().message(), "scrolling capture needs Accessibility permission");
  }
  {
    FakePage page;
    page.before_capture = [](FakePage&) -> std::optional<capture::CaptureError> {
      return capture::CaptureError::target_unavailable("gone");
    };
    auto result = scroll(page);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ScreenshotError::Kind::Capture);
    EXPECT_EQ(page.hidden, 0);
  }
  {
    FakePage page;
    page.empty_frames = true;
    auto result = scroll(page);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "encode failed: empty first frame");
  }
  {
    FakePage page;
    page.before_capture = [](FakePage& p) -> std::optional<capture::CaptureError> {
      if (p.captures == 1) return std::nullopt;
      return capture::CaptureError::target_unavailable("gone");
    };
    auto result = scroll(page);
    ASSERT_FALSE(result);  // the stitched part is dropped
    EXPECT_EQ(result.error().kind(), ScreenshotError::Kind::Capture);
    EXPECT_EQ(page.hidden, 0);
  }
  {
    // Frames of another size are misses: eight of them end the run.
    FakePage page;
    page.before_capture = [](FakePage& p) -> std::optional<capture::CaptureError> {
      if (p.captures > 1) p.frame_height = 99;
      return std::nullopt;
    };
    auto result = scroll(page);
    ASSERT_TRUE(result);
    EXPECT_EQ(page.steps, 8u);
    EXPECT_EQ(result->height, 200u);
    EXPECT_FALSE(result->grew);
  }
  {
    // An animated page never settles: each step takes the 30th capture.
    FakePage page;
    page.before_capture = [](FakePage& p) -> std::optional<capture::CaptureError> {
      p.offset = p.captures % 2;  // a page that flickers and never scrolls
      return std::nullopt;
    };
    ASSERT_TRUE(scroll(page));
    EXPECT_EQ(page.captures, 1u + page.steps * 30u);
  }
}

TEST_F(ScrollSessionTest, AManualSessionWatchesUntilStopped) {
  FakePage unstoppable;
  auto refused = scroll(unstoppable, [&](ScrollCaptureRequest& r) { r.manual = true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "encode failed: manual scroll session requires ctl");

  FakePage page;
  page.length = 2000;

  // The user scrolls 60 rows between captures and presses Done after ten
  // (the frame Done takes then adds nothing).
  auto stop = std::make_shared<std::atomic<bool>>(false);
  page.before_capture = [&](FakePage& p) -> std::optional<capture::CaptureError> {
    if (p.captures > 1 && !stop->load()) p.offset += 60;
    if (p.captures == 11) stop->store(true);
    return std::nullopt;
  };
  auto result = scroll(page, [&](ScrollCaptureRequest& r) { r.stop = stop; r.manual = true; });
  ASSERT_TRUE(result);
  EXPECT_EQ(page.steps, 0u);
  EXPECT_EQ(result->height, 200u + 10u * 60u);
  EXPECT_EQ(result->pixels, testing::page_frame(0, 0, 48, 800));

  // A frame of another size ends the watch with what was stitched.
  FakePage resized;
  resized.before_capture = [&](FakePage& p) -> std::optional<capture::CaptureError> {
    if (p.captures > 1) p.offset += 60;
    if (p.captures == 4) p.frame_width = 50;
    return std::nullopt;
  };
  auto stop2 = std::make_shared<std::atomic<bool>>(false);
  auto ended = scroll(resized, [&](ScrollCaptureRequest& r) { r.stop = stop2; r.manual = true; });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->height, 200u + 2u * 60u);
}

// Where the session allows no synthetic input (Wayland) the user still
// scrolls by hand: frames only, no target, no pointer; automatic scrolling
// is refused there.
TEST_F(ScrollSessionTest, AManualSessionNeedsNoInputOfOurs) {
  capture::NoInputScrollDriver none;
  FakePage page;
  page.length = 2000;
  auto stop = std::make_shared<std::atomic<bool>>(false);
  page.before_capture = [&](FakePage& p) -> std::optional<capture::CaptureError> {
    if (p.captures > 1 && !stop->load()) p.offset += 60;
    if (p.captures == 6) stop->store(true);
    return std::nullopt;
  };
  ScrollCaptureRequest request;
  request.area = {10, 20, 48, 200};
  request.stop = stop;
  request.manual = true;
  auto session = ScrollCaptureSession::begin(request, page, none, kFast);
  ASSERT_TRUE(session) << session.error().message();
  auto result = ScrollCaptureSession::run(std::move(*session));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->pixels, testing::page_frame(0, 0, 48, 200 + 5 * 60));
  EXPECT_FALSE(none.offers_automatic());

  request.manual = false;
  auto automatic = ScrollCaptureSession::begin(request, page, none, kFast);
  ASSERT_FALSE(automatic);
  EXPECT_EQ(automatic.error().kind(), ScreenshotError::Kind::AccessibilityRequired);
}

}  // namespace
}  // namespace pivra::screenshot
