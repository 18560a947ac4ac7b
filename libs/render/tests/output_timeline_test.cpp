#include "render/output_timeline.h"

#include <gtest/gtest.h>

namespace pivra::scene {
namespace {

using store::CaptureEvent;
using store::MouseButton;

TimelineClip clip(std::uint64_t start, std::uint64_t end, float speed = 1, bool gap = false) {
  TimelineClip c;
  c.start_ms = start;
  c.end_ms = end;
  c.speed = speed;
  c.gap = gap;
  return c;
}

TEST(OutputTimeline, Durations) {
  struct Case {
    const char* name;
    std::vector<TimelineClip> clips;
    std::uint64_t fallback, want;
  };
  const Case cases[] = {
      {"two speeds", {clip(0, 1000, 2), clip(5000, 6000, 0.5f)}, 0, 2500},
      {"speed 0.1 plays at 0.25", {clip(0, 1000, 0.1f)}, 0, 4000},
      {"a clip of length 0 lasts 1 ms", {clip(500, 500), clip(600, 400)}, 0, 2},
      {"no clips: the recording", {}, 7000, 7000},
      {"at least 1", {}, 0, 1},
      {"truncated", {clip(0, 1000, 3)}, 0, 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(output_duration_ms(c.clips, c.fallback), c.want);
  }
}

TEST(OutputTimeline, OutputToSource) {
  const std::vector<TimelineClip> clips = {clip(0, 1000, 2), clip(5000, 6000, 0.5f)};
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {0, 0}, {400, 800}, {499, 998}, {500, 5000}, {2499, 6000}, {2500, 5999}, {99999, 5999},
  };
  for (auto [out, src] : cases) {
    SCOPED_TRACE(out);
    EXPECT_EQ(output_to_source(clips, out), src);
  }
  EXPECT_EQ(output_to_source({}, 1234), 1234u);
  EXPECT_EQ(output_to_source({clip(0, 0)}, 5), 0u);
}

TEST(OutputTimeline, Gaps) {
  const std::vector<TimelineClip> clips = {clip(0, 1000), clip(0, 500, 1, true), clip(2000, 3000)};
  const std::pair<std::uint64_t, bool> cases[] = {
      {0, false}, {999, false}, {1000, true}, {1499, true}, {1500, false}, {2499, false},
      {2500, false},
  };
  for (auto [out, gap] : cases) {
    SCOPED_TRACE(out);
    EXPECT_EQ(gap_at_output_ms(clips, out), gap);
  }
}

TEST(OutputTimeline, OutputSize) {
  using R = ExportResolution;
  using A = CanvasAspect;
  struct Case {
    std::uint32_t w, h;
    R res;
    A aspect;
    std::uint32_t want_w, want_h;
  };
  const Case cases[] = {
      {2880, 1800, R::p1080, A::original, 1728, 1080},
      {2880, 1800, R::p1080, A::widescreen, 1920, 1080},
      {2880, 1800, R::p1080, A::portrait, 1728, 3072},
      {1366, 768, R::original, A::original, 1366, 768},
      {1367, 769, R::original, A::original, 1366, 768},
      {1920, 1080, R::p720, A::original, 1280, 720},
      {1280, 720, R::uhd4k, A::original, 1280, 720},  // never upscaled
      {1920, 1080, R::p1080, A::widescreen, 1920, 1080},
      {1920, 1080, R::p1080, A::square, 1920, 1920},
      {1000, 1000, R::original, A::widescreen, 1778, 1000},
      {0, 1080, R::p1080, A::original, 1280, 720},
      {1920, 0, R::p1080, A::widescreen, 1280, 720},
      {0, 0, R::p1080, A::portrait, 1280, 2276},
      {0, 0, R::p1080, A::square, 1280, 1280},
      {1, 1, R::original, A::original, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << static_cast<int>(c.res) << " "
                                    << static_cast<int>(c.aspect));
    EXPECT_EQ(output_size(c.w, c.h, c.res, c.aspect), std::make_pair(c.want_w, c.want_h));
  }
}

TEST(OutputTimeline, NormalizeCursorKeepsTheEdges) {
  const store::CaptureRect rect{100, 200, 1000, 500};
  const std::vector<store::CursorPoint> points = {
      {10, 100, 200}, {20, 1100, 700}, {30, 1101, 700}, {40, 99, 300}, {50, 600, 450}};
  EXPECT_EQ(normalize_cursor(points, rect),
            (std::vector<NormalizedSample>{{10, 0, 0}, {20, 1, 1}, {50, 0.5f, 0.5f}}));
  EXPECT_TRUE(normalize_cursor(points, {0, 0, 0, 500}).empty());
  EXPECT_TRUE(normalize_cursor(points, {0, 0, 100, -1}).empty());
}

TEST(OutputTimeline, CollectClicksTakesOnlyClicks) {
  const store::CaptureRect rect{0, 0, 200, 100};
  const std::vector<CaptureEvent> events = {
      CaptureEvent::cursor_move(5, 50, 50),
      CaptureEvent::click(10, 50, 50, MouseButton::left),
      CaptureEvent::key_press(15, "a"),
      CaptureEvent::click(20, 300, 50, MouseButton::right),
      CaptureEvent::click(30, 200, 0, MouseButton::middle),
  };
  EXPECT_EQ(collect_clicks(events, rect),
            (std::vector<NormalizedSample>{{10, 0.25f, 0.5f}, {30, 1, 0}}));
}

}  // namespace
}  // namespace pivra::scene
