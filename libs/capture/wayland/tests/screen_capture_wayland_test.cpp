// The Wayland back end against the headless desktop of scripts/test: sway
// with one 1280×720 output, the wlr portal that picks it without asking, and
// PipeWire.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/diag.h"
#include "capture/desktop_scale.h"
#include "capture/wayland/portal.h"
#include "capture/wayland/screen_capturer.h"
#include "capture/wayland/still_capture.h"
#include "capture/wayland/testing/test_desktop.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"

namespace pivra::capture::wayland {
namespace {

using namespace std::chrono_literals;

class WaylandCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto entered = capture::testing::enter_wayland_desktop();
    ASSERT_TRUE(entered) << entered.error();
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);  // the kept restore tokens
  }
  void TearDown() override { ::unsetenv("XDG_STATE_HOME"); }
  pivra::testing::TempDir state_;
};

struct Seen {
  std::uint64_t t_ns;
  std::uint32_t width, height;
  std::size_t bytes;
  std::uint8_t alpha;
};

// A capture of `source` at 30 frames a second, each frame handed to
// `on_frame` under `mutex`, stopped once `until()` returns: the capture's
// rectangle then, or why it did not start.
CaptureResult<std::optional<CaptureRect>> capture_until(const CaptureSource& source, std::mutex& mutex,
                                                        const std::function<void(CapturedFrame)>& on_frame,
                                                        const std::function<void()>& until) {
  WaylandScreenCapturer capturer(SessionClock::starting_now());
  capturer.set_frame_rate(30);
  auto started = capturer.start(
      source,
      [&](CapturedFrame f) {
        std::lock_guard lock(mutex);
        on_frame(std::move(f));
      },
      [](CaptureEvent) {});
  if (!started) return std::unexpected(started.error());
  until();
  const auto rect = capturer.capture_rect();
  EXPECT_TRUE(capturer.stop());
  return rect;
}

// Frames of `source` for about `run`, by the capturer's own rate.
std::vector<Seen> record(const CaptureSource& source, std::chrono::milliseconds run,
                         std::optional<CaptureRect>* rect = nullptr) {
  std::mutex mutex;
  std::vector<Seen> seen;
  auto ran = capture_until(
      source, mutex,
      [&](CapturedFrame f) {
        const auto px = f.pixels();
        seen.push_back({f.t_ns, f.width, f.height, px.size(), px.empty() ? std::uint8_t(0) : px[3]});
      },
      [&] { std::this_thread::sleep_for(run); });
  EXPECT_TRUE(ran) << ran.error().message();
  if (rect && ran) *rect = *ran;
  std::lock_guard lock(mutex);
  return seen;
}

TEST_F(WaylandCapture, PortalOffersScreenCast) {
  const auto info = portal::ScreenCastSession::probe();
  EXPECT_GE(info.version, 1u);
  EXPECT_TRUE(info.source_types & std::uint32_t(portal::SourceKind::Monitor));
  EXPECT_TRUE(WaylandScreenCapturer::warmup());
}

TEST_F(WaylandCapture, StreamsDeliverFramesOfTheirSizeWithRisingTimes) {
  struct Case {
    const char* name;
    CaptureSource source;
    std::uint32_t width, height;
    CaptureRect rect;
  };
  const Case cases[] = {
      {"display", DisplaySource{0}, 1280, 720, {0, 0, 1280, 720}},
      {"area", AreaSource{100, 50, 320, 200}, 320, 200, {100, 50, 320, 200}},
      // An area reaching past the output keeps the part on it.
      {"area past the edge", AreaSource{1200, 700, 200, 100}, 80, 20, {1200, 700, 80, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CaptureRect> rect;
    const auto frames = record(c.source, 1200ms, &rect);
    ASSERT_GE(frames.size(), 10u) << "at 30 per second, the last frame repeated between changes";
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].width, c.width);
      EXPECT_EQ(frames[i].height, c.height);
      EXPECT_EQ(frames[i].bytes, std::size_t(c.width) * c.height * 4);
      EXPECT_EQ(frames[i].alpha, 0xff) << "BGRx arrives opaque";
      if (i > 0) {
        EXPECT_GT(frames[i].t_ns, frames[i - 1].t_ns) << i;
      }
    }
    EXPECT_EQ(rect, c.rect);
  }
}

// Frames lend their pixels from buffers the capturer takes back on release:
// a frame the consumer still holds must keep its own bytes while later
// frames come, and frames given back are reused rather than made anew.
TEST_F(WaylandCapture, HeldFramesKeepTheirOwnPixelsAndReleasedOnesAreReused) {
  WaylandScreenCapturer capturer(SessionClock::starting_now());
  capturer.set_frame_rate(30);
  std::mutex mutex;
  std::vector<CapturedFrame> held;
  std::vector<std::vector<std::uint8_t>> copies;  // each held frame's bytes when it came
  std::vector<const std::uint8_t*> after_release;
  std::size_t arrived = 0;
  constexpr std::size_t kHeld = 8;
  auto started = capturer.start(
      DisplaySource{0},
      [&](CapturedFrame f) {
        std::lock_guard lock(mutex);
        if (copies.size() < kHeld) {
          // Every other frame goes back at once, so held and returned buffers mix.
          if (++arrived % 2 == 1) return;
          const auto px = f.pixels();
          copies.emplace_back(px.begin(), px.end());
          held.push_back(std::move(f));
          if (held.size() == kHeld) held.clear();  // all given back at once
          return;
        }
        after_release.push_back(f.pixels().data());
      },
      [](CaptureEvent) {});
  ASSERT_TRUE(started) << started.error().message();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(mutex);
    // While frames are held, each has storage of its own and its bytes as they came.
    for (std::size_t a = 0; a < held.size(); ++a) {
      const auto px = held[a].pixels();
      ASSERT_TRUE(std::equal(px.begin(), px.end(), copies[a].begin(), copies[a].end())) << a;
      for (std::size_t b = a + 1; b < held.size(); ++b) ASSERT_NE(px.data(), held[b].pixels().data());
    }
    if (after_release.size() >= 6) break;
  }
  EXPECT_TRUE(capturer.stop());
  std::lock_guard lock(mutex);
  ASSERT_EQ(copies.size(), kHeld);
  ASSERT_GE(after_release.size(), 6u);
  // Released frames go straight back: the next frames keep landing in a few buffers.
  std::sort(after_release.begin(), after_release.end());
  EXPECT_LE(std::unique(after_release.begin(), after_release.end()) - after_release.begin(), 4);
}

TEST_F(WaylandCapture, SourcesThePortalCannotShareFailClearly) {
  // This portal shares whole outputs only; iOS devices never go through it.
  struct Case {
    CaptureSource source;
    CaptureError::Kind kind;
    std::string_view says;
  };
  const Case cases[] = {
      {WindowSource{7}, CaptureError::Kind::TargetUnavailable, "cannot share single windows"},
      {IosDeviceSource{"x"}, CaptureError::Kind::TargetUnavailable, "iOS"},
  };
  for (const auto& c : cases) {
    WaylandScreenCapturer capturer(SessionClock::starting_now());
    auto started = capturer.start(c.source, [](CapturedFrame) {}, [](CaptureEvent) {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), c.kind);
    EXPECT_NE(started.error().message().find(c.says), std::string::npos) << started.error().message();
    EXPECT_FALSE(capturer.capture_rect());
  }
  EXPECT_EQ(portal::memory::last_answer(portal::SourceKind::Window), portal::memory::Remembered::NotAsked)
      << "a source the portal lacks is no refusal";
}

// A stream a still, and one stream kept open for many (the frames of a
// scrolling capture the user scrolls), each target asked twice of it.
TEST_F(WaylandCapture, StillsAreOneFrameOfTheTarget) {
  WaylandStillCapturer one;
  WaylandStreamStills kept;
  struct Case {
    CaptureTarget target;
    std::uint32_t width, height;
  };
  const Case cases[] = {{DisplaySource{0}, 1280, 720}, {AreaSource{640, 360, 64, 48}, 64, 48}};
  for (StillCapturer* capturer : {static_cast<StillCapturer*>(&one), static_cast<StillCapturer*>(&kept)}) {
    for (const auto& c : cases) {
      for (int again = 0; again < 2; ++again) {
        auto still = capturer->capture_still(c.target, {});
        ASSERT_TRUE(still) << still.error().message();
        EXPECT_EQ(still->width, c.width);
        EXPECT_EQ(still->height, c.height);
        ASSERT_EQ(still->pixels.size(), std::size_t(c.width) * c.height * 4);
        // The desktop's background colour #204080, as BGRA, away from the clock window.
        const std::size_t at = (std::size_t(c.height - 1) * c.width + (c.width - 1)) * 4;
        EXPECT_EQ((std::array{still->pixels[at], still->pixels[at + 1], still->pixels[at + 2], still->pixels[at + 3]}),
                  (std::array<std::uint8_t, 4>{0x80, 0x40, 0x20, 0xff}));
      }
    }
    EXPECT_FALSE(capturer->pointer_location());
  }
}

// A still asks the portal to leave the pointer out, which this desktop
// offers (a recording's stream asks to have it drawn in, or told). The
// headless sway draws its pointer into the screen itself, so the frames
// hold it whatever is asked: the session's own log line tells what was.
TEST_F(WaylandCapture, StillsAskThePortalToLeaveThePointerOut) {
  ASSERT_TRUE(portal::ScreenCastSession::probe().cursor_modes & portal::kCursorHidden);
  const auto last_started = [] {
    std::string line;
    for (const auto& crumb : diag::breadcrumbs())
      if (crumb.find("screen cast: started") != std::string::npos) line = crumb;
    return line;
  };
  (void)record(DisplaySource{0}, 100ms);
  EXPECT_NE(last_started().find("pointer embedded"), std::string::npos) << last_started();
  WaylandStillCapturer one;
  ASSERT_TRUE(one.capture_still(AreaSource{960, 560, 80, 80}, {}));
  EXPECT_NE(last_started().find("pointer hidden"), std::string::npos) << last_started();
}

// A stream whose sharing goes (here its node is destroyed, as when the
// desktop's sharing stops or PipeWire drops it) gives no more stills: the
// error says the sharing ended, where the last frame used to be handed out
// again and again as the page as it is now.
TEST_F(WaylandCapture, StillsOfAStreamThatEndedSaySo) {
  WaylandStreamStills kept;
  const AreaSource area{640, 360, 64, 48};
  ASSERT_TRUE(kept.capture_still(area, {}));
  auto ended = capture::testing::end_own_screen_stream();
  ASSERT_TRUE(ended) << ended.error();
  std::optional<CaptureError> error;
  ASSERT_TRUE(pivra::testing::wait_for([&] {
    auto still = kept.capture_still(area, {});
    if (!still) error = still.error();
    return !still;
  }));
  EXPECT_TRUE(error->is_stream_ended()) << error->message();
  EXPECT_NE(error->message().find("the screen sharing ended"), std::string::npos) << error->message();
  // Asked again, the capture shares anew.
  EXPECT_TRUE(kept.capture_still(area, {}));
}

TEST_F(WaylandCapture, TheChoiceIsKeptAsGranted) {
  EXPECT_EQ(portal::memory::last_answer(portal::SourceKind::Monitor), portal::memory::Remembered::NotAsked);
  (void)record(DisplaySource{0}, 300ms);
  EXPECT_EQ(portal::memory::last_answer(portal::SourceKind::Monitor), portal::memory::Remembered::Granted);
}

// One picture of `source` as a take gets it: the first frame of its stream.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> bgra;
  std::optional<CaptureRect> rect;
};
CaptureResult<Picture> first_frame(const CaptureSource& source) {
  std::mutex mutex;
  std::optional<Picture> got;
  auto ran = capture_until(
      source, mutex,
      [&](CapturedFrame f) {
        if (got) return;
        const auto px = f.pixels();
        got = Picture{f.width, f.height, {px.begin(), px.end()}, {}};
      },
      [&] {
        EXPECT_TRUE(pivra::testing::wait_for([&] {
          std::lock_guard lock(mutex);
          return got.has_value();
        }));
      });
  if (!ran) return std::unexpected(ran.error());
  std::lock_guard lock(mutex);
  if (!got) return std::unexpected(CaptureError::target_unavailable("no frame"));
  got->rect = *ran;
  return *got;
}

// Desktops as users have them: outputs at 150 % and 200 %, and a second
// output of another size and scale beside the first. Each on a desktop of
// the test's own, with a picture behind the windows.
class WaylandLayouts : public ::testing::Test {
 protected:
  void SetUp() override {
    auto desktop = capture::testing::PrivateDesktop::start();
    ASSERT_TRUE(desktop) << desktop.error();
    desktop_ = std::move(*desktop);
    ASSERT_TRUE(desktop_->detailed_wallpaper());
  }
  void TearDown() override {
    set_desktop_displays({});
    desktop_.reset();
  }
  void lay_out(const std::vector<DesktopDisplay>& displays) { ASSERT_TRUE(desktop_->lay_out(displays)); }
  // A fresh state folder: no choice of the portal kept.
  void forget_choices() {
    state_ = std::make_unique<pivra::testing::TempDir>();
    ::setenv("XDG_STATE_HOME", state_->path().c_str(), 1);
  }
  std::unique_ptr<capture::testing::PrivateDesktop> desktop_;
  std::unique_ptr<pivra::testing::TempDir> state_;
};

const DesktopDisplay kWide2x{{0, 0, 1920, 1080}, 2, "HEADLESS-1"};
const DesktopDisplay kBeside1x{{1920, 0, 1366, 768}, 1, "HEADLESS-2"};

// Every area take holds exactly the framed place, at the device pixels of
// the output it lies on, as grim reads that place.
TEST_F(WaylandLayouts, AreaTakesHoldTheFramedPlaceInDevicePixels) {
  struct Case {
    const char* name;
    std::vector<DesktopDisplay> layout;
    AreaSource area;
    const char* output;  // the one the area lies on
    std::uint32_t width, height;  // device pixels
    CaptureRect rect;  // points
  };
  const Case cases[] = {
      {"200 %", {kWide2x}, {100, 150, 600, 300}, "HEADLESS-1", 1200, 600, {100, 150, 600, 300}},
      {"150 %", {{{0, 0, 1280, 720}, 1.5, "HEADLESS-1"}}, {100, 150, 600, 300}, "HEADLESS-1", 900, 450, {100, 150, 600, 300}},
      {"the second output, at 100 % beside one at 200 %", {kWide2x, kBeside1x}, {2000, 100, 400, 300},
       "HEADLESS-2", 400, 300, {2000, 100, 400, 300}},
      // Mostly on the second output: its part there is taken.
      {"across the outputs' edge", {kWide2x, kBeside1x}, {1800, 400, 300, 200}, "HEADLESS-2", 180, 200,
       {1920, 400, 180, 200}},
      {"the first output, a second one beside it", {kWide2x, kBeside1x}, {1500, 900, 400, 150}, "HEADLESS-1", 800,
       300, {1500, 900, 400, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lay_out(c.layout);
    forget_choices();
    ASSERT_TRUE(desktop_->choose_output(c.output));
    // The wallpaper is drawn anew at a new scale a moment after it is set:
    // takes and grim are compared once the desktop shows it.
    std::optional<Picture> taken;
    double alike = 0;
    pivra::testing::wait_for(
        [&] {
          auto frame = first_frame(c.area);
          if (!frame) {
            ADD_FAILURE() << frame.error().message();
            return true;
          }
          taken = std::move(*frame);
          if (taken->width != c.width || taken->height != c.height) return true;
          const double scale = double(c.width) / c.rect.width;
          auto seen = capture::testing::grim_region(std::int32_t(c.rect.x), std::int32_t(c.rect.y),
                                                   std::uint32_t(c.rect.width), std::uint32_t(c.rect.height), scale);
          if (!seen || seen->width != c.width || seen->height != c.height) {
            ADD_FAILURE() << "grim: " << (seen ? "another size" : seen.error());
            return true;
          }
          alike = capture::testing::psnr(taken->bgra, *seen);
          return alike > 40;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(200));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->width, c.width);
    EXPECT_EQ(taken->height, c.height);
    EXPECT_EQ(taken->rect, c.rect);
    EXPECT_GT(alike, 40) << "against grim's picture of the framed place";
  }
}

// Each display's take holds that display: its own grant is kept for it,
// and a grant of another output (the user picked another in the desktop's
// dialog) is asked again and, picked wrong again, said as such rather than
// recorded as this display.
TEST_F(WaylandLayouts, EachDisplaysTakeHoldsThatDisplay) {
  lay_out({kWide2x, kBeside1x});
  forget_choices();
  struct Step {
    const char* what;
    const char* dialog_picks;  // the output the desktop's dialog gives when asked
    // The test desktop's portal sends no frame of an output cast again after
    // another output's cast until the outputs are set anew.
    bool outputs_set_anew;
    CaptureSource source;
    std::uint32_t width, height;  // 0: the take fails
    std::string_view says;
  };
  const Step steps[] = {
      {"Display 1, granted", "HEADLESS-1", false, DisplaySource{0}, 3840, 2160, {}},
      {"Display 2, the dialog giving Display 1 again", "HEADLESS-1", false, DisplaySource{1}, 0, 0,
       "shared Display 1 instead of Display 2"},
      {"Display 2, granted", "HEADLESS-2", false, DisplaySource{1}, 1366, 768, {}},
      {"Display 1 again, by its own grant", "HEADLESS-2", true, DisplaySource{0}, 3840, 2160, {}},
      {"an area of Display 2, by its grant", "HEADLESS-1", true, AreaSource{2000, 100, 400, 300}, 400, 300, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(desktop_->choose_output(step.dialog_picks));
    if (step.outputs_set_anew) lay_out({kWide2x, kBeside1x});
    auto taken = first_frame(step.source);
    if (step.width == 0) {
      ASSERT_FALSE(taken) << taken->width << "×" << taken->height;
      EXPECT_NE(taken.error().message().find(step.says), std::string::npos) << taken.error().message();
      continue;
    }
    ASSERT_TRUE(taken) << taken.error().message();
    EXPECT_EQ(taken->width, step.width);
    EXPECT_EQ(taken->height, step.height);
    if (const auto* d = std::get_if<DisplaySource>(&step.source)) {
      EXPECT_EQ(taken->rect, (d->index == 0 ? kWide2x : kBeside1x).points);
    }
  }
}

// An area that lies on no output, or on too few of its pixels for a
// picture, fails at the start with the reason: the take would otherwise
// run and record nothing.
TEST_F(WaylandLayouts, AreaTakesOfNoPictureFailAtTheStart) {
  lay_out({kWide2x, kBeside1x});
  forget_choices();
  const struct {
    AreaSource area;
    std::string_view says;
  } cases[] = {
      {{4000, 100, 300, 200}, "lies on no display"},
      {{1920, 900, 300, 200}, "lies on no display"},  // below the shorter output
      {{2000, 100, 1, 300}, "too small"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    auto taken = first_frame(c.area);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind(), CaptureError::Kind::TargetUnavailable);
    EXPECT_NE(taken.error().message().find(c.says), std::string::npos) << taken.error().message();
  }
}

// The cursor mode asked of the portal among those it offers: a recording
// follows the pointer, the frames of a scrolling capture keep it out.
TEST(CursorModes, EachUseAsksForWhatItNeedsAmongTheOffered) {
  using portal::PointerInStream;
  struct Case {
    std::uint32_t available;
    PointerInStream pointer;
    std::uint32_t asked;
  };
  const Case cases[] = {
      {portal::kCursorHidden | portal::kCursorEmbedded | portal::kCursorMetadata, PointerInStream::Followed,
       portal::kCursorMetadata},
      {portal::kCursorHidden | portal::kCursorEmbedded, PointerInStream::Followed, portal::kCursorEmbedded},
      {portal::kCursorHidden, PointerInStream::Followed, 0},
      {portal::kCursorHidden | portal::kCursorEmbedded | portal::kCursorMetadata, PointerInStream::LeftOut,
       portal::kCursorHidden},
      {portal::kCursorEmbedded | portal::kCursorMetadata, PointerInStream::LeftOut, portal::kCursorMetadata},
      {portal::kCursorEmbedded, PointerInStream::LeftOut, 0},
      {0, PointerInStream::LeftOut, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portal::cursor_mode_for(c.available, c.pointer), c.asked)
        << "offered " << c.available << ", pointer " << int(c.pointer);
  }
}

}  // namespace
}  // namespace pivra::capture::wayland
