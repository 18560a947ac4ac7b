// The Wayland back end against the headless desktop of scripts/test: sway
// with one 1280×720 output, the wlr portal that picks it without asking, and
// PipeWire.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/diag.h"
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

// Frames of `source` for about `run`, by the capturer's own rate.
std::vector<Seen> record(const CaptureSource& source, std::chrono::milliseconds run,
                         std::optional<CaptureRect>* rect = nullptr) {
  WaylandScreenCapturer capturer(SessionClock::starting_now());
  capturer.set_frame_rate(30);
  std::mutex mutex;
  std::vector<Seen> seen;
  auto started = capturer.start(
      source,
      [&](CapturedFrame f) {
        std::lock_guard lock(mutex);
        const auto px = f.pixels();
        seen.push_back({f.t_ns, f.width, f.height, px.size(), px.empty() ? std::uint8_t(0) : px[3]});
      },
      [](CaptureEvent) {});
  EXPECT_TRUE(started) << started.error().message();
  std::this_thread::sleep_for(run);
  if (rect) *rect = capturer.capture_rect();
  EXPECT_TRUE(capturer.stop());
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
