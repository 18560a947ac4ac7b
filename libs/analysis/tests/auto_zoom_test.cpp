#include "analysis/auto_zoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace pivra::zoom {
namespace {

using store::CaptureEvent;
using store::CaptureRect;
using store::MouseButton;

// A 1000 x 1000 capture at (100, 50): point (100 + 1000u, 50 + 1000v) is (u, v).
const CaptureRect kRect{100, 50, 1000, 1000};

CaptureEvent click(std::uint64_t t, double u, double v) {
  return CaptureEvent::click(t, 100 + 1000 * u, 50 + 1000 * v, MouseButton::left);
}
CaptureEvent move(std::uint64_t t, double u, double v) {
  return CaptureEvent::cursor_move(t, 100 + 1000 * u, 50 + 1000 * v);
}
CaptureEvent key(std::uint64_t t, std::string k) { return CaptureEvent::key_press(t, std::move(k)); }

ZoomTuning smooth_tuning() {
  AutoZoomStyle style;
  style.motion = ZoomMotion::smooth;
  style.idle_ms = 800;
  style.zoom_out_delay_ms = 300;
  style.zoom = 2.0;
  return ZoomTuning::from_style(style);
}

struct Span {
  std::uint64_t start, end;
  double x, y;
};

void expect_spans(const std::vector<ZoomSegment>& got, const std::vector<Span>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].start_ms, want[i].start);
    EXPECT_EQ(got[i].end_ms, want[i].end);
    EXPECT_NEAR(got[i].center[0], want[i].x, 1e-9);
    EXPECT_NEAR(got[i].center[1], want[i].y, 1e-9);
  }
}

TEST(ZoomTuning, FollowsMotionAndClampsTheStyle) {
  struct Case {
    const char* name;
    ZoomMotion motion;
    std::uint64_t idle, out;
    double zoom, threshold;
    ZoomTuning want;
  };
  const Case cases[] = {
      {"focused", ZoomMotion::focused, 1000, 200, 2.0, 0.05,
       {1400, 420, 1200, 1500, 1200, 1.3, 2.0, 0.75, 0.05, 520, 200}},
      {"smooth", ZoomMotion::smooth, 800, 300, 1.6, 0.1,
       {1200, 300, 800, 1500, 1000, 1.3, 1.6, 0.75, 0.1, 400, 300}},
      {"snippy halves the ramp out", ZoomMotion::snippy, 1000, 200, 2.0, 0.05,
       {900, 160, 1000, 1100, 700, 1.3, 2.0, 0.75, 0.05, 200, 110}},
      {"clamped high", ZoomMotion::focused, 9000, 9000, 5.0, 0.9,
       {1400, 420, 3600, 1500, 1200, 1.3, 2.0, 0.75, 0.4, 520, 1500}},
      {"clamped low", ZoomMotion::snippy, 0, 0, 0.5, 0.0,
       {900, 160, 100, 1100, 700, 1.3, 1.3, 0.75, 0.01, 200, 28}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AutoZoomStyle style;
    style.motion = c.motion;
    style.idle_ms = c.idle;
    style.zoom_out_delay_ms = c.out;
    style.zoom = c.zoom;
    style.move_threshold = c.threshold;
    EXPECT_EQ(ZoomTuning::from_style(style), c.want);
  }
}

// What the clips leave out (a pause) draws no zoom: its clicks are not seen.
TEST(DeriveZooms, OnlyTheKeptClipsCount) {
  const std::vector<CaptureEvent> events{CaptureEvent::click(500, 10, 10, MouseButton::left),
                                         CaptureEvent::click(1500, 20, 20, MouseButton::left),
                                         CaptureEvent::click(2999, 30, 30, MouseButton::left),
                                         CaptureEvent::click(3000, 40, 40, MouseButton::left)};
  const std::vector<ClipRange> kept{{0, 1000}, {3000, 5000}};
  std::vector<std::uint64_t> times;
  for (const auto& e : events_in_clips(events, kept)) times.push_back(e.t_ms);
  EXPECT_EQ(times, (std::vector<std::uint64_t>{500, 3000}));
}

TEST(DeriveZooms, NothingToZoomOn) {
  const std::vector<std::vector<CaptureEvent>> cases = {
      {},
      {move(100, 0.2, 0.2), move(900, 0.8, 0.8)},
      {move(100, 0.5, 0.5), key(200, "Shift"), key(300, "COMMAND"), key(400, "caps_lock"),
       key(500, "RightOption"), key(600, "fn")},
      // A click far outside the view with no pointer path to fall back on.
      {click(1000, 3.0, 3.0)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(derive_zooms_with(cases[i], kRect, 60000, smooth_tuning()).empty());
  }
}

TEST(DeriveZooms, LoneClick) {
  auto zooms = derive_zooms_with({click(5000, 0.5, 0.5)}, kRect, 60000, smooth_tuning());
  ASSERT_EQ(zooms.size(), 1u);
  const ZoomSegment& z = zooms[0];
  EXPECT_EQ(z.id, 1u);
  EXPECT_EQ(z.start_ms, 4300u);
  EXPECT_EQ(z.end_ms, 7800u);
  EXPECT_EQ(z.scale, 2.0);
  EXPECT_EQ(z.center, (std::array<double, 2>{0.5, 0.5}));
  EXPECT_EQ(z.feather_in_ms, 400u);
  EXPECT_EQ(z.feather_out_ms, 300u);
  EXPECT_FALSE(z.manual);
  EXPECT_TRUE(z.enabled);
}

TEST(DeriveZooms, Table) {
  struct Case {
    const char* name;
    std::vector<CaptureEvent> events;
    std::uint64_t duration;
    std::vector<Span> want;
  };
  const Case cases[] = {
      {"two far clicks close in time are cut at their midpoint",
       {click(5000, 0.25, 0.5), click(5200, 0.75, 0.5)},
       60000,
       {{4300, 5100, 0.25, 0.5}, {5100, 8000, 0.75, 0.5}}},
      {"a modifier makes no anchor: one zoom at the pointer",
       {move(1000, 0.3, 0.4), key(4000, "Shift"), key(5000, "a")},
       60000,
       {{4300, 7800, 0.3, 0.4}}},
      {"typing after a click zooms to the click, not the pointer",
       {click(5000, 0.3, 0.3), move(5100, 0.3, 0.3), move(5150, 0.8, 0.8), key(5300, "a")},
       60000,
       {{4300, 5300 + 1600 + 800 + 400, 0.3, 0.3}}},
      // Typing after a click follows the click, however long the pointer
      // rested there first (it went back to the earlier place after 0.4 s).
      {"a click where the pointer rested a second moves the typing there",
       {move(500, 0.2, 0.2), key(1000, "a"), move(2000, 0.8, 0.8), move(2500, 0.8, 0.8),
        move(3000, 0.8, 0.8), click(3000, 0.8, 0.8), key(3200, "b")},
       60000,
       {{300, 2200, 0.25, 0.25}, {2300, 6000, 0.75, 0.75}}},
      {"a click after a rest of exactly 0.4 s moves the typing there",
       {move(500, 0.2, 0.2), key(1000, "a"), move(2600, 0.8, 0.8), move(2800, 0.8, 0.8),
        click(3000, 0.8, 0.8), key(3200, "b")},
       60000,
       {{300, 2200, 0.25, 0.25}, {2300, 6000, 0.75, 0.75}}},
      {"a click where the pointer just arrived moves the typing there",
       {move(500, 0.2, 0.2), key(1000, "a"), move(2900, 0.8, 0.8), move(3000, 0.8, 0.8),
        click(3000, 0.8, 0.8), key(3200, "b")},
       60000,
       {{300, 2200, 0.25, 0.25}, {2300, 6000, 0.75, 0.75}}},
      {"a key without a pointer path zooms on the middle",
       {key(5000, "x")},
       60000,
       {{4300, 7800, 0.5, 0.5}}},
      {"the zoom ends where the pointer leaves",
       {click(5000, 0.5, 0.5), move(5500, 0.52, 0.5), move(6000, 0.9, 0.9)},
       60000,
       {{4300, 5500 + 800 + 400, 0.5, 0.5}}},
      {"a centre near the edge keeps the view inside the frame",
       {click(5000, 0.05, 0.98)},
       60000,
       {{4300, 7800, 0.25, 0.75}}},
      {"a short cluster at the very start stretches to 0..min_len",
       {move(100, 0.5, 0.5), click(100, 0.5, 0.5), move(150, 0.9, 0.9)},
       60000,
       {{0, 1500, 0.5, 0.5}}},
      {"a short cluster at the very end ends at the duration",
       {click(59900, 0.5, 0.5)},
       60000,
       {{58500, 60000, 0.5, 0.5}}},
      {"clicks at one place within the cluster gap make one zoom",
       {click(5000, 0.5, 0.5), click(6000, 0.51, 0.5), click(7000, 0.5, 0.51)},
       60000,
       {{4300, 7000 + 1600 + 800 + 400, 0.5, 0.51}}},
      {"near zooms across a small gap are joined",
       {click(5000, 0.5, 0.5), click(8500, 0.5, 0.5)},
       60000,
       {{4300, 8500 + 1600 + 800 + 400, 0.5, 0.5}}},
      {"far zooms apart in time stay apart",
       {click(5000, 0.3, 0.3), click(20000, 0.7, 0.7)},
       60000,
       {{4300, 7800, 0.3, 0.3}, {19300, 22800, 0.7, 0.7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = derive_zooms_with(c.events, kRect, c.duration, smooth_tuning());
    expect_spans(got, c.want);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].id, i + 1);
  }
}

TEST(DeriveZooms, SpreadOutClusterFitsItsSpan) {
  // x spread 0.4 (10th to 90th percentile of 0.3..0.8): 0.75 / 0.4 = 1.875 -> 1.9.
  std::vector<CaptureEvent> ev;
  const double xs[] = {0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65, 0.7, 0.75, 0.8};
  std::uint64_t t = 5000;
  for (double x : xs) {
    ev.push_back(move(t, x, 0.5));
    ev.push_back(click(t, x, 0.5));
    t += 300;
  }
  AutoZoomStyle style;
  style.move_threshold = 0.06;
  auto zooms = derive_zooms_with(ev, kRect, 60000, ZoomTuning::from_style(style));
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_DOUBLE_EQ(zooms[0].scale, 1.9);
}

TEST(RederiveZooms, CutsAroundManualZooms) {
  std::vector<CaptureEvent> ev;
  for (std::uint64_t t = 5000; t <= 10000; t += 1000) ev.push_back(click(t, 0.5, 0.5));
  // One automatic zoom 4300..12800.
  ZoomSegment manual_a{3, 7000, 8000, 280, 280, {0.2, 0.2}, 1.5, true, true};
  ZoomSegment manual_b{7, 4500, 5000, 280, 280, {0.8, 0.8}, 1.5, true, false};
  ZoomSegment stale_auto{9, 100, 3000, 0, 0, {0.5, 0.5}, 2.0, false, true};
  Rederived r = rederive_with(ev, kRect, 60000, smooth_tuning(), {manual_a, stale_auto, manual_b});
  EXPECT_EQ(r.manual_count, 2u);
  EXPECT_EQ(r.auto_count, 2u);
  ASSERT_EQ(r.segments.size(), 4u);
  EXPECT_EQ(r.segments[0], manual_b);
  EXPECT_EQ(r.segments[1].id, 8u);
  EXPECT_EQ(r.segments[1].start_ms, 5000u);
  EXPECT_EQ(r.segments[1].end_ms, 7000u);
  EXPECT_FALSE(r.segments[1].manual);
  EXPECT_EQ(r.segments[2], manual_a);
  EXPECT_EQ(r.segments[3].id, 9u);
  EXPECT_EQ(r.segments[3].start_ms, 8000u);
  EXPECT_EQ(r.segments[3].end_ms, 12800u);
}

TEST(RederiveZooms, WithoutManualZoomsNumbersFromOne) {
  Rederived r = rederive_with({click(5000, 0.5, 0.5)}, kRect, 60000, smooth_tuning(), {});
  EXPECT_EQ(r.manual_count, 0u);
  ASSERT_EQ(r.auto_count, 1u);
  EXPECT_EQ(r.segments[0].id, 1u);
}

TEST(ZoomEase, Curves) {
  EXPECT_DOUBLE_EQ(ease(ZoomMotion::focused, 0.25), 0.103515625);
  EXPECT_DOUBLE_EQ(ease(ZoomMotion::smooth, 0.25), 0.15625);
  EXPECT_DOUBLE_EQ(ease(ZoomMotion::snippy, 0.25), 0.578125);
  for (ZoomMotion m : {ZoomMotion::focused, ZoomMotion::smooth, ZoomMotion::snippy}) {
    EXPECT_DOUBLE_EQ(ease(m, 0), 0);
    EXPECT_DOUBLE_EQ(ease(m, 1), 1);
  }
}

TEST(ZoomAt, SamplesRampsAndGaps) {
  // 1000 ms with 520 + 520 ms ramps: shrunk to 500 + 500.
  const std::vector<ZoomSegment> segs = {
      {1, 1000, 2000, 520, 520, {0.7, 0.3}, 2.0, false, true},
      {2, 3000, 4000, 0, 0, {0.6, 0.6}, 3.0, false, true},
      {3, 5000, 9000, 0, 0, {0.6, 0.6}, 3.0, false, true},
      {4, 6000, 7000, 0, 0, {0.2, 0.2}, 2.0, true, false},
      // 3 × 2^31 ms (about 75 days) with the longest ramps, shrunk to half
      // the length each: the length times a ramp passes 2^64.
      {5, 10000, 10000 + (3ull << 31), ~0u, ~0u, {0.7, 0.3}, 2.0, false, true},
  };
  struct Case {
    std::uint64_t t;
    ZoomViewport want;
  };
  const Case cases[] = {
      {999, {0.5, 0.5, 1}},
      {1000, {0.5, 0.5, 1}},           // the exact start shows the whole frame
      {1250, {0.6, 0.4, 1.5}},         // half way up the ramp: smoothstep 0.5
      {1500, {0.7, 0.3, 2}},           // ramps of 500 each: full at the middle
      {1750, {0.6, 0.4, 1.5}},
      {2000, {0.5, 0.5, 1}},           // end of the ramp out
      {2001, {0.5, 0.5, 1}},
      {3000, {0.6, 0.6, 3}},           // no ramps: full at once
      {4000, {0.6, 0.6, 3}},
      {4001, {0.5, 0.5, 1}},
      {5500, {0.6, 0.6, 3}},
      {6500, {0.5, 0.5, 1}},           // a disabled later zoom hides the covering one
      {8000, {0.5, 0.5, 1}},
      {10000 + (3ull << 29), {0.6, 0.4, 1.5}},  // a quarter in: half way up the shrunk ramp
      {10000 + (3ull << 30), {0.7, 0.3, 2}},
      {10000 + (9ull << 29), {0.6, 0.4, 1.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    ZoomViewport v = zoom_at_with(segs, c.t, ZoomMotion::smooth);
    EXPECT_NEAR(v.cx, c.want.cx, 1e-12);
    EXPECT_NEAR(v.cy, c.want.cy, 1e-12);
    EXPECT_NEAR(v.scale, c.want.scale, 1e-12);
  }
  EXPECT_EQ(zoom_at_with({}, 1000, ZoomMotion::smooth), ZoomViewport{});
}

}  // namespace
}  // namespace pivra::zoom

namespace pivra::zoom {
namespace {

// Whatever the input, the segments are ordered, disjoint, inside the
// recording, with scales in range and views inside the frame.
TEST(DeriveZooms, InvariantsOverRandomSessions) {
  std::mt19937_64 rng(20261218);
  std::uniform_real_distribution<double> pos(-0.2, 1.2);
  std::uniform_int_distribution<int> kind(0, 9);
  const char* keys[] = {"a", "shift", "Return", "b", "ctrl"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const std::uint64_t duration = 1 + rng() % 120000;
    std::vector<CaptureEvent> ev;
    std::uint64_t t = 0;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      t += rng() % 1500;
      const int k = kind(rng);
      if (k < 6) ev.push_back(move(t, pos(rng), pos(rng)));
      else if (k < 8) ev.push_back(click(t, pos(rng), pos(rng)));
      else ev.push_back(key(t, keys[rng() % 5]));
    }
    AutoZoomStyle style;
    style.motion = static_cast<ZoomMotion>(rng() % 3);
    style.zoom = 1 + static_cast<double>(rng() % 150) / 100;
    style.move_threshold = static_cast<double>(rng() % 50) / 100;
    const ZoomTuning tn = ZoomTuning::from_style(style);
    const auto zooms = derive_zooms_with(ev, kRect, duration, tn);
    for (std::size_t i = 0; i < zooms.size(); ++i) {
      const ZoomSegment& z = zooms[i];
      EXPECT_LT(z.start_ms, z.end_ms);
      EXPECT_LE(z.end_ms, std::max<std::uint64_t>(duration, 1));
      if (i > 0) {
        EXPECT_LE(zooms[i - 1].end_ms, z.start_ms);
      }
      EXPECT_GE(z.scale, tn.min_scale);
      EXPECT_LE(z.scale, tn.max_scale);
      const double half = 1 / (2 * z.scale);
      for (double c : z.center) {
        EXPECT_GE(c, half - 1e-12);
        EXPECT_LE(c, 1 - half + 1e-12);
      }
    }
  }
}

}  // namespace
}  // namespace pivra::zoom
