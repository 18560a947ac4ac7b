#include "analysis/zoom_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pivra::zoom {
namespace {

ZoomSegment seg(std::uint64_t id, std::uint64_t start, std::uint64_t end) {
  ZoomSegment s;
  s.id = id;
  s.start_ms = start;
  s.end_ms = end;
  return s;
}

TEST(ZoomChips, Table) {
  struct Case {
    const char* chip;
    std::optional<ZoomEffect> effect;
    std::optional<Cinematic3d> mode;
  };
  const Case cases[] = {
      {"az-fx-camera", ZoomEffect::camera, {}},
      {"az-fx-loupe", ZoomEffect::glass_loupe, {}},
      {"az-fx-Loupe", {}, {}},
      {"az-3d-none", {}, Cinematic3d::none},
      {"az-3d-auto", {}, Cinematic3d::auto_},
      {"az-3d-rl", {}, Cinematic3d::rotate_left},
      {"az-3d-rr", {}, Cinematic3d::rotate_right},
      {"az-3d-tu", {}, Cinematic3d::tilt_up},
      {"az-3d-td", {}, Cinematic3d::tilt_down},
      {"az-3d-persp", {}, Cinematic3d::perspective},
      {"az-3d-", {}, {}},
      {"", {}, {}},
      {" az-3d-rl", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    EXPECT_EQ(zoom_effect_from_chip(c.chip), c.effect);
    EXPECT_EQ(cinematic3d_from_chip(c.chip), c.mode);
  }
}

TEST(SortZooms, ByStartThenIdStable) {
  std::vector<ZoomSegment> v = {seg(5, 300, 400), seg(2, 100, 900), seg(1, 100, 200),
                                seg(2, 100, 150)};
  sort_zooms(v);
  EXPECT_EQ(v[0], seg(1, 100, 200));
  EXPECT_EQ(v[1], seg(2, 100, 900));
  EXPECT_EQ(v[2], seg(2, 100, 150));
  EXPECT_EQ(v[3], seg(5, 300, 400));
}

TEST(ClampCenter, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x, y, scale, wx, wy;
  };
  const Case cases[] = {
      {0.1, 0.9, 2.0, 0.25, 0.75},  {0.4, 0.6, 2.0, 0.4, 0.6}, {0.0, 1.0, 4.0, 0.125, 0.875},
      {0.1, 0.9, 1.0, 0.5, 0.5},    {0.1, 0.9, 0.5, 0.5, 0.5}, {0.1, 0.9, nan, 0.5, 0.5},
      {nan, 0.9, 2.0, 0.5, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " @" << c.scale);
    auto [x, y] = clamp_center(c.x, c.y, c.scale);
    EXPECT_DOUBLE_EQ(x, c.wx);
    EXPECT_DOUBLE_EQ(y, c.wy);
  }
}

TEST(PlaceManualZoom, Table) {
  struct Case {
    const char* name;
    std::vector<ZoomSegment> segs;
    std::uint64_t t, duration;
    std::optional<MsRange> want;
  };
  const Case cases[] = {
      {"inside a segment", {seg(1, 1000, 3000)}, 2000, 10000, {}},
      {"at a segment's start", {seg(1, 1000, 3000)}, 1000, 10000, {}},
      {"at an empty segment's start", {seg(1, 1000, 1000)}, 1000, 10000, {}},
      {"at a segment's end", {seg(1, 1000, 3000)}, 3000, 10000, MsRange{3000, 4500}},
      {"a 1200 ms gap is filled", {seg(1, 0, 1000), seg(2, 2200, 3000)}, 2000, 10000,
       MsRange{1000, 2200}},
      {"start of an empty recording", {}, 0, 10000, MsRange{0, 1500}},
      {"near the end", {}, 9800, 10000, MsRange{8500, 10000}},
      {"past the end counts as the end", {}, 20000, 10000, MsRange{8500, 10000}},
      {"a 399 ms gap", {seg(1, 0, 1000), seg(2, 1399, 3000)}, 1200, 10000, {}},
      {"a 400 ms gap", {seg(1, 0, 1000), seg(2, 1400, 3000)}, 1200, 10000, MsRange{1000, 1400}},
      {"a recording shorter than 400 ms", {}, 100, 300, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(place_manual_zoom(c.segs, c.t, c.duration), c.want);
  }
}

}  // namespace
}  // namespace pivra::zoom
