#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/ranges.h>
#include <sched.h>
#include <unistd.h>

#include "capture/desktop_scale.h"
#include "capture/x11/screen_capturer.h"
#include "capture/x11/window_cover.h"
#include "base/testing/wait_for.h"
#include "base/thread_raise/thread_raise.h"
#include "root_wallpaper.h"
#include "x11_fixture.h"

namespace pivra::capture {
namespace {

using namespace std::chrono_literals;
using screen::X11ScreenCapturer;

struct FrameLog {
  std::mutex mutex;
  std::vector<std::uint64_t> times;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::atomic<int> released{0};
  std::size_t count() {
    std::lock_guard lock(mutex);
    return times.size();
  }
};

FrameSink record_into(std::shared_ptr<FrameLog> log) {
  return [log](CapturedFrame frame) {
    auto release = std::move(frame.release);
    frame.release = [log, release = std::move(release)](PixelBuffer* b) {
      ++log->released;
      if (release) release(b);
    };
    std::lock_guard lock(log->mutex);
    log->times.push_back(frame.t_ns);
    log->sizes.emplace_back(frame.width, frame.height);
    ASSERT_EQ(frame.pixels().size(), std::size_t(frame.width) * frame.height * 4);
  };
}

TEST(ScreenCaptureX11, AreaOfOddWidthDeliversEvenFramesWithRisingTimes) {
  X11ScreenCapturer capturer(SessionClock::starting_now());
  auto log = std::make_shared<FrameLog>();
  ASSERT_TRUE(capturer.start(AreaSource{100, 100, 101, 51}, record_into(log), nullptr));
  EXPECT_EQ(capturer.capture_rect(), (CaptureRect{100, 100, 101, 51}));
  ASSERT_TRUE(testing::wait_for([&] { return log->count() >= 6; }));
  ASSERT_TRUE(capturer.stop());
  std::lock_guard lock(log->mutex);
  for (std::size_t i = 0; i < log->times.size(); ++i) {
    EXPECT_EQ(log->sizes[i], (std::pair<std::uint32_t, std::uint32_t>{100, 50}));
    if (i) {
      EXPECT_GE(log->times[i], log->times[i - 1] + 1'000'000);
    }
  }
  // Every frame handed out came back, dropped or not.
  EXPECT_EQ(log->released.load(), static_cast<int>(log->times.size()));
}

// On a 200 % desktop an area framed in points records the device pixels
// under it: 500 × 300 points are 1000 × 600-pixel frames of that place (on
// a 1366 × 768 screen too).
TEST(ScreenCaptureX11, AnAreaInPointsRecordsTheDevicePixelsUnderIt) {
  X11ScreenCapturer capturer(SessionClock::starting_now());
  auto log = std::make_shared<FrameLog>();
  set_desktop_scale(2);
  const auto started = capturer.start(AreaSource{100, 50, 500, 300}, record_into(log), nullptr);
  set_desktop_scale(1);
  ASSERT_TRUE(started);
  // The recording's own rectangle, like its input events, in device pixels.
  EXPECT_EQ(capturer.capture_rect(), (CaptureRect{200, 100, 1000, 600}));
  ASSERT_TRUE(testing::wait_for([&] { return log->count() >= 2; }));
  ASSERT_TRUE(capturer.stop());
  std::lock_guard lock(log->mutex);
  EXPECT_EQ(log->sizes.front(), (std::pair<std::uint32_t, std::uint32_t>{1000, 600}));
}

TEST(ScreenCaptureX11, AnAreaOffTheTopLeftRecordsItsOnScreenPartInPlace) {
  testing::TestWindow window("Cobrune Corner", 0, 0, 200, 120, 0x20c070);
  const auto r = window.rect();
  ASSERT_LT(r.x + 4, 70);
  ASSERT_LT(r.y + 4, 60);
  X11ScreenCapturer capturer(SessionClock::starting_now());
  std::mutex mutex;
  std::vector<std::uint8_t> pixels;
  std::pair<std::uint32_t, std::uint32_t> size;
  ASSERT_TRUE(capturer.start(
      AreaSource{-30, -20, 100, 80},
      [&](CapturedFrame frame) {
        std::lock_guard lock(mutex);
        const auto px = frame.pixels();
        pixels.assign(px.begin(), px.end());
        size = {frame.width, frame.height};
      },
      nullptr));
  EXPECT_EQ(capturer.capture_rect(), (CaptureRect{0, 0, 70, 60}));
  ASSERT_TRUE(testing::wait_for([&] {
    std::lock_guard lock(mutex);
    return !pixels.empty();
  }));
  ASSERT_TRUE(capturer.stop());
  std::lock_guard lock(mutex);
  ASSERT_EQ(size, (std::pair<std::uint32_t, std::uint32_t>{70, 60}));
  // Screen pixel (x, y) is frame pixel (x, y): nothing moved.
  const std::size_t at = (std::size_t(r.y + 4) * 70 + std::size_t(r.x + 4)) * 4;
  EXPECT_EQ(pixels[at], 0x70);
  EXPECT_EQ(pixels[at + 1], 0xc0);
  EXPECT_EQ(pixels[at + 2], 0x20);
}

// A consumer that reads alpha gets every pixel opaque; one that ignores it gets
// the same colours, the pad byte as the server wrote it.
TEST(ScreenCaptureX11, AlphaIsOpaqueOnlyForConsumersThatReadIt) {
  testing::TestWindow window("Cobrune Alpha", 300, 300, 160, 100, 0x3080d0);
  const auto r = window.rect();
  for (const bool reads_alpha : {true, false}) {
    X11ScreenCapturer capturer(SessionClock::starting_now());
    capturer.set_consumer_reads_alpha(reads_alpha);
    std::mutex mutex;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(capturer.start(
        AreaSource{std::int32_t(r.x + 4), std::int32_t(r.y + 4), 100, 60},
        [&](CapturedFrame frame) {
          std::lock_guard lock(mutex);
          const auto px = frame.pixels();
          pixels.assign(px.begin(), px.end());
        },
        nullptr));
    ASSERT_TRUE(testing::wait_for([&] {
      std::lock_guard lock(mutex);
      return !pixels.empty();
    }));
    ASSERT_TRUE(capturer.stop());
    std::lock_guard lock(mutex);
    ASSERT_EQ(pixels.size(), std::size_t(100) * 60 * 4);
    bool all_opaque = true;
    for (std::size_t at = 0; at < pixels.size(); at += 4) {
      ASSERT_EQ(pixels[at], 0xd0) << "reads alpha " << reads_alpha << " at " << at;
      ASSERT_EQ(pixels[at + 1], 0x80) << "reads alpha " << reads_alpha << " at " << at;
      ASSERT_EQ(pixels[at + 2], 0x30) << "reads alpha " << reads_alpha << " at " << at;
      all_opaque = all_opaque && pixels[at + 3] == 0xff;
    }
    if (reads_alpha) {
      EXPECT_TRUE(all_opaque);
    }
  }
}

TEST(ScreenCaptureX11, FollowsAMovedWindow) {
  testing::TestWindow window("Cobrune Follow", 200, 200, 240, 160, 0x20a040);
  const auto before = window.rect();
  X11ScreenCapturer capturer(SessionClock::starting_now());
  auto log = std::make_shared<FrameLog>();
  ASSERT_TRUE(capturer.start(WindowSource{window.id()}, record_into(log), nullptr));
  EXPECT_TRUE(capturer.following_window());
  EXPECT_EQ(capturer.capture_rect(), (CaptureRect{double(before.x), double(before.y), 240, 160}));
  ASSERT_TRUE(testing::wait_for([&] { return log->count() >= 2; }));

  window.move_to(600, 400);
  const auto after = window.rect();
  // Followed (how soon is the frame rate's business, measured in bench/).
  ASSERT_TRUE(testing::wait_for([&] {
    auto r = capturer.capture_rect();
    return r && r->x == after.x && r->y == after.y;
  }));
  EXPECT_EQ(log->sizes.back(), (std::pair<std::uint32_t, std::uint32_t>{240, 160}));
  ASSERT_TRUE(capturer.stop());
}

TEST(ScreenCaptureX11, AResizedWindowChangesTheFrameSize) {
  testing::TestWindow window("Cobrune Resize", 300, 300, 200, 100, 0x8040c0);
  X11ScreenCapturer capturer(SessionClock::starting_now());
  auto log = std::make_shared<FrameLog>();
  ASSERT_TRUE(capturer.start(WindowSource{window.id()}, record_into(log), nullptr));
  ASSERT_TRUE(testing::wait_for([&] { return log->count() >= 2; }));
  window.resize_to(321, 151);
  ASSERT_TRUE(testing::wait_for([&] {
    std::lock_guard lock(log->mutex);
    return log->sizes.back() == std::pair<std::uint32_t, std::uint32_t>{320, 150};
  }));
  const auto rect = capturer.capture_rect();
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->width, 321);
  EXPECT_EQ(rect->height, 151);
  ASSERT_TRUE(capturer.stop());
}

// A recorded window that closes sends no more frames: the stream says it
// ended (the take then stops and is kept) rather than going on at 0 fps.
TEST(ScreenCaptureX11, AWindowThatClosesEndsTheStream) {
  std::optional<testing::TestWindow> window(std::in_place, "Cobrune Closing", 300, 300, 200, 100, 0x4080c0);
  X11ScreenCapturer capturer(SessionClock::starting_now());
  auto log = std::make_shared<FrameLog>();
  ASSERT_TRUE(capturer.start(WindowSource{window->id()}, record_into(log), nullptr));
  ASSERT_TRUE(testing::wait_for([&] { return log->count() >= 2; }));
  EXPECT_FALSE(capturer.ended());
  window.reset();
  ASSERT_TRUE(testing::wait_for([&] { return capturer.ended().has_value(); }));
  EXPECT_NE(capturer.ended()->find("closed"), std::string::npos) << *capturer.ended();
  ASSERT_TRUE(capturer.stop());
}

TEST(ScreenCaptureX11, StartFailuresNameTheTarget) {
  struct Case {
    CaptureSource source;
    std::string display;
  };
  const Case cases[] = {
      {DisplaySource{1},
       "capture target unavailable: display index 1 does not exist (1 displays available)"},
      {WindowSource{0x7fffffff},
       "capture target unavailable: window id 2147483647 does not exist or is closed"},
      {IosDeviceSource{"abc"},
       "capture target unavailable: iOS device capture does not use ScreenCaptureKit"},
  };
  for (const auto& c : cases) {
    X11ScreenCapturer capturer(SessionClock::starting_now());
    auto started = capturer.start(
        c.source, [](CapturedFrame) {}, nullptr);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), c.display);
    EXPECT_FALSE(capturer.capture_rect());
  }
}

TEST(ScreenCaptureX11, AThrowingSinkGetsNoMoreFramesAndBuffersComeBack) {
  X11ScreenCapturer capturer(SessionClock::starting_now());
  auto log = std::make_shared<FrameLog>();
  auto inner = record_into(log);
  ASSERT_TRUE(capturer.start(
      DisplaySource{0},
      [inner = std::move(inner)](CapturedFrame f) mutable {
        inner(std::move(f));
        throw std::runtime_error("sink failed");
      },
      nullptr));
  ASSERT_TRUE(pivra::testing::wait_for([&] { return log->count() >= 1; })) << "the first frame";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // where more frames would come
  ASSERT_TRUE(capturer.stop());
  EXPECT_EQ(log->count(), 1u);
  EXPECT_EQ(log->released.load(), 1);
}

TEST(ScreenCaptureX11, AttachedEventsOutliveStartAndTheLaterSinkIsDropped) {
  X11ScreenCapturer capturer(SessionClock::starting_now());
  auto attached = std::make_shared<std::atomic<int>>(0);
  auto late = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(capturer.attach_events([attached](CaptureEvent) { ++*attached; }));
  ASSERT_TRUE(capturer.attach_events([late](CaptureEvent) { ++*late; }));  // second attach: dropped
  ASSERT_TRUE(capturer.start(
      AreaSource{0, 0, 64, 64}, [](CapturedFrame) {}, [late](CaptureEvent) { ++*late; }));
  EXPECT_FALSE(capturer.events_notice());
  // The move comes after the first sample, or a slow start would take it as the
  // first; the event threads select their input as they start: move until they report.
  ASSERT_TRUE(testing::wait_for([&] { return attached->load() >= 1; }));
  int step = 0;
  ASSERT_TRUE(testing::wait_for([&] {
    testing::fake_motion(333 + step++ % 2, 444);
    return attached->load() >= 2;
  }));
  ASSERT_TRUE(capturer.stop());
  EXPECT_EQ(late->load(), 0);
}

// The application's own windows on the cover list never show in a stream of
// the root window: each frame shows what lies around them instead, and where
// one moves, both places are right.
TEST(ScreenCaptureX11, CoveredWindowsNeverShowInTheFrames) {
  testing::TestWindow under("Cover Under", 100, 100, 600, 400, 0x20C040);
  testing::TestWindow own("Cover Own", 250, 200, 120, 80, 0xE03030);
  x11::WindowRect area{}, at{};
  ASSERT_TRUE(testing::wait_for([&] {
    area = under.rect(), at = own.rect();
    return area.width == 600 && at.width == 120;
  }));
  struct Seen {
    std::mutex mutex;
    std::vector<std::uint32_t> colours;  // 0xRRGGBB at `probe`, one per frame
    x11::WindowRect probe;
  };
  auto seen = std::make_shared<Seen>();
  auto probe_at = [&](x11::WindowRect r) {
    std::lock_guard lock(seen->mutex);
    seen->probe = r;
    seen->colours.clear();
  };
  auto colours = [&](std::size_t at_least) {
    EXPECT_TRUE(testing::wait_for([&] {
      std::lock_guard lock(seen->mutex);
      return seen->colours.size() >= at_least;
    }));
    std::lock_guard lock(seen->mutex);
    return seen->colours;
  };
  probe_at(at);
  x11::cover_window(own.id(), true);
  X11ScreenCapturer capturer(SessionClock::starting_now());
  ASSERT_TRUE(capturer.start(
      AreaSource{area.x, area.y, area.width, area.height},
      [seen, area](CapturedFrame frame) {
        std::lock_guard lock(seen->mutex);
        const auto px = frame.pixels();
        const std::size_t x = std::size_t(seen->probe.x + std::int32_t(seen->probe.width) / 2 - area.x);
        const std::size_t y = std::size_t(seen->probe.y + std::int32_t(seen->probe.height) / 2 - area.y);
        const std::uint8_t* p = px.data() + (y * frame.width + x) * 4;
        seen->colours.push_back(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
      },
      nullptr));
  auto all_green = [](const std::vector<std::uint32_t>& got) {
    return std::all_of(got.begin(), got.end(), [](std::uint32_t c) { return c == 0x20C040; });
  };
  // Up before the stream began: it is covered with the window beneath it
  // from the first frame.
  EXPECT_TRUE(all_green(colours(10))) << "the window up before the stream showed";

  // Moved: its new place is covered, its old one shows the window below again.
  const x11::WindowRect before = at;
  own.move_to(420, 260);
  ASSERT_TRUE(testing::wait_for([&] { return own.rect().x != before.x; }));
  probe_at(own.rect());
  EXPECT_TRUE(all_green(colours(10))) << "the moved window showed";
  probe_at(before);
  EXPECT_TRUE(all_green(colours(10)));

  // Off the list, it is in the picture.
  probe_at(own.rect());
  x11::cover_window(own.id(), false);
  EXPECT_TRUE(testing::wait_for([&] {
    std::lock_guard lock(seen->mutex);
    return !seen->colours.empty() && seen->colours.back() == 0xE03030;
  }));
  ASSERT_TRUE(capturer.stop());
}

// On a desktop with a wallpaper, a window of ours that was up before the
// stream began (the record bar) is covered with what lies beneath it from
// the first frame: the wallpaper where it lies on the desktop, the window
// of another program where it lies on that, never a flat box.
TEST(ScreenCaptureX11, ACoveredWindowShowsTheWallpaperAndTheWindowsBeneathIt) {
  testing::RootWallpaper wallpaper(testing::test_connection()->get());
  testing::TestWindow under("Ground Under", 100, 100, 400, 300, 0x20C040);
  testing::TestWindow own("Ground Own", 400, 200, 240, 160, 0xE03030);
  x11::WindowRect below{}, at{};
  ASSERT_TRUE(testing::wait_for([&] {
    below = under.rect(), at = own.rect();
    return below.width == 400 && at.width == 240;
  }));
  // One point of ours over the other window, one over the desktop (past the
  // other window's frame).
  const std::int32_t y = at.y + 80;
  const std::int32_t over_window = (at.x + below.x + std::int32_t(below.width)) / 2;
  const std::int32_t over_desktop = at.x + std::int32_t(at.width) - 12;
  ASSERT_LT(over_window, below.x + std::int32_t(below.width)) << "the windows overlap";
  ASSERT_GT(over_desktop, below.x + std::int32_t(below.width) + 10);
  struct Seen {
    std::mutex mutex;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> colours;  // over the window, over the desktop
  };
  auto seen = std::make_shared<Seen>();
  x11::cover_window(own.id(), true);
  const x11::WindowRect area{50, 50, 700, 450};
  X11ScreenCapturer capturer(SessionClock::starting_now());
  ASSERT_TRUE(capturer.start(
      AreaSource{area.x, area.y, area.width, area.height},
      [seen, area, y, over_window, over_desktop](CapturedFrame frame) {
        const auto px = frame.pixels();
        const auto colour = [&](std::int32_t rx) {
          const std::uint8_t* p = px.data() + (std::size_t(y - area.y) * frame.width + std::size_t(rx - area.x)) * 4;
          return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        };
        std::lock_guard lock(seen->mutex);
        seen->colours.emplace_back(colour(over_window), colour(over_desktop));
      },
      nullptr));
  ASSERT_TRUE(testing::wait_for([&] {
    std::lock_guard lock(seen->mutex);
    return seen->colours.size() >= 10;
  }));
  ASSERT_TRUE(capturer.stop());
  x11::cover_window(own.id(), false);
  std::lock_guard lock(seen->mutex);
  for (std::size_t i = 0; i < seen->colours.size(); ++i) {
    SCOPED_TRACE(fmt::format("frame {}", i));
    EXPECT_EQ(seen->colours[i].first, 0x20C040u) << fmt::format("{:06x}", seen->colours[i].first);
    EXPECT_EQ(seen->colours[i].second, testing::RootWallpaper::at(over_desktop, y))
        << fmt::format("{:06x} for {:06x}", seen->colours[i].second, testing::RootWallpaper::at(over_desktop, y));
  }
}

// With the application's own windows to cover, each tick still makes one
// round trip to the X server (where they lie is asked with the grab), and
// the ticks keep a fixed grid from the stream's start: a late tick does not
// move the next one, a tick woken past later moments passes them over.
TEST(ScreenCaptureX11, EachTickGrabsInOneRoundTripOnAFixedGrid) {
  testing::TestWindow own("Ticks Own", 250, 200, 120, 80, 0xE03030);
  ASSERT_TRUE(testing::wait_for([&] { return own.rect().width == 120; }));
  x11::cover_window(own.id(), true);
  const std::string rows = fmt::format("/tmp/pivra-ticks-{}.tsv", ::getpid());
  ::setenv("PIVRA_CAPTURE_TICKS", rows.c_str(), 1);
  {
    X11ScreenCapturer capturer(SessionClock::starting_now());
    auto log = std::make_shared<FrameLog>();
    ASSERT_TRUE(capturer.start(AreaSource{100, 100, 640, 360}, record_into(log), nullptr));
    ASSERT_TRUE(testing::wait_for([&] { return log->count() >= 30; }));
    ASSERT_TRUE(capturer.stop());
  }
  ::unsetenv("PIVRA_CAPTURE_TICKS");
  x11::cover_window(own.id(), false);
  std::ifstream in(rows);
  std::string header;
  ASSERT_TRUE(std::getline(in, header));
  EXPECT_EQ(header.rfind("due_us\tlate_us\tskipped\tround_trips", 0), 0u) << header;
  constexpr double kInterval = 1e6 / 60;
  std::size_t ticks = 0;
  std::int64_t previous_k = 0;
  for (std::int64_t due, late, skipped, trips, wait, grab, sink, cpu, grabbed; in >> due >> late >> skipped >> trips >> wait >> grab >> sink >> cpu >> grabbed;) {
    SCOPED_TRACE(ticks);
    ++ticks;
    EXPECT_EQ(trips, 1) << "round trips of a tick";
    EXPECT_EQ(grabbed, 1);
    // On the grid: the moment of a whole tick, one after the last with the ones passed over.
    const std::int64_t k = std::llround(double(due) / kInterval);
    EXPECT_NEAR(double(due), double(k) * kInterval, 1.5);  // whole microseconds
    EXPECT_EQ(k, previous_k + 1 + skipped);
    EXPECT_GE(late, 0);
    previous_k = k;
  }
  EXPECT_GE(ticks, 30u);
  std::remove(rows.c_str());
}

// The grab runs realtime, as the take's sound threads do, ahead of every
// ordinary thread (the encoder's, a hog's in the session) and starting
// what it starts as ordinary ones: at a nice value it woke up to a quarter
// of a second late beside a hog of 100 in its session.
TEST(ScreenCaptureX11, TheGrabRunsRealtimeAheadOfEveryOrdinaryThread) {
  bool may = false;
  std::thread([&] {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    may = ::sched_setscheduler(0, SCHED_RR, &param) == 0;
  }).join();
  if (!may) GTEST_SKIP() << "this process may not run a thread realtime";
  X11ScreenCapturer capturer(SessionClock::starting_now());
  auto log = std::make_shared<FrameLog>();
  ASSERT_TRUE(capturer.start(AreaSource{0, 0, 320, 240}, record_into(log), nullptr));
  std::vector<pid_t> grab;
  const bool realtime = testing::wait_for([&] {
    grab = base::threads_named("pivra-screen");
    return grab.size() == 1 && (::sched_getscheduler(grab[0]) & ~SCHED_RESET_ON_FORK) == SCHED_RR;
  });
  EXPECT_TRUE(realtime) << grab.size() << " grab threads, policy "
                        << (grab.empty() ? -1 : ::sched_getscheduler(grab[0]));
  ASSERT_TRUE(testing::wait_for([&] { return log->count() >= 3; }));
  ASSERT_TRUE(capturer.stop());
}

TEST(ScreenCaptureX11, StopWithoutStartSucceeds) {
  X11ScreenCapturer capturer(SessionClock::starting_now());
  EXPECT_TRUE(capturer.stop());
  EXPECT_TRUE(X11ScreenCapturer::warmup());
}

}  // namespace
}  // namespace pivra::capture
