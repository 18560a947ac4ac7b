#include "render/broll_place.h"

#include <gtest/gtest.h>

namespace pivra::broll_place {
namespace {

// The box, the part of the media shown, its size scaled, its bounds and its
// place, for the sizes, fits, centres and turns an insert can have.
TEST(BrollPlace, BoxCutScaleTurnAndPlace) {
  struct Row {
    const char* name;
    Look look;
    std::uint32_t w, h;
    Size media;
    Size box;
    Rect part;
    bool cut;  // the media cut to its part before it is scaled
    Size shown, bounds;
    std::int64_t x, y;
  };
  const Row rows[] = {
      {"a size of 0.05 is raised to 0.1: 108 wide, 80 high", {0.5f, 0.5f, 0.05f}, 1920, 1080, {108, 80},
       {108, 80}, {0, 0, 108, 80}, false, {108, 80}, {108, 80}, 906, 500},
      {"a tiny insert on a small output: at least 32 x 24", {0.5f, 0.5f, 0.1f}, 64, 48, {320, 240},
       {32, 24}, {0, 0, 320, 240}, false, {32, 24}, {32, 24}, 16, 12},
      {"16:9 contained in its 4:3 box: as high as its width allows, centred", {0.5f, 0.5f, 0.55f}, 1920, 1080,
       {1280, 720}, {594, 444}, {0, 0, 1280, 720}, false, {594, 334}, {594, 334}, 663, 373},
      {"a centre at x = 1 is flush with the right edge", {1, 0.5f, 0.55f}, 1920, 1080, {1280, 720}, {594, 444},
       {0, 0, 1280, 720}, false, {594, 334}, {594, 334}, 1326, 373},
      {"cover: the square middle cut out, then scaled to the box", {0.25f, 0.5f, 0.55f, 0, true}, 1920, 1080,
       {1280, 720}, {594, 594}, {280, 0, 720, 720}, true, {594, 594}, {594, 594}, 183, 243},
      {"cover of a 16000 x 100 panorama: 100 x 100 of its middle, never scaled whole", {0.5f, 0.5f, 0.55f, 0, true},
       1920, 1080, {16000, 100}, {594, 594}, {7950, 0, 100, 100}, true, {594, 594}, {594, 594}, 663, 243},
      {"cover of a tall picture: its middle rows", {0.5f, 0.5f, 0.55f, 0, true}, 1920, 1080, {100, 16000},
       {594, 594}, {0, 7950, 100, 100}, true, {594, 594}, {594, 594}, 663, 243},
      {"cover: the cut starts on an even pixel", {0.5f, 0.5f, 0.55f, 0, true}, 1920, 1080, {1283, 721},
       {594, 594}, {280, 0, 721, 721}, true, {594, 594}, {594, 594}, 663, 243},
      {"0.04 degrees is not a turn", {0.5f, 0.5f, 0.55f, 0.04f}, 1920, 1080, {1280, 720}, {594, 444},
       {0, 0, 1280, 720}, false, {594, 334}, {594, 334}, 663, 373},
      {"30 degrees: the bounds of the turned picture, centred", {0.5f, 0.5f, 0.55f, 30}, 1920, 1080,
       {1280, 720}, {594, 444}, {0, 0, 1280, 720}, false, {594, 334}, {681, 586}, 619, 247},
      {"a turned insert at the edge stays centred there", {0, 0, 0.55f, -90}, 1920, 1080, {1280, 720},
       {594, 444}, {0, 0, 1280, 720}, false, {594, 334}, {334, 594}, -167, -297},
      {"no box is taller than the output", {0.5f, 0.5f, 1, 0, true}, 1920, 1080, {100, 100}, {1080, 1080},
       {0, 0, 100, 100}, false, {1080, 1080}, {1080, 1080}, 420, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(box(r.look, r.w, r.h), r.box);
    const Placement p = place(r.look, r.w, r.h, r.media);
    EXPECT_EQ(p.part, r.part);
    EXPECT_EQ(p.cut, r.cut);
    EXPECT_EQ(p.shown, r.shown);
    EXPECT_EQ(p.bounds, r.bounds);
    EXPECT_EQ(p.x, r.x);
    EXPECT_EQ(p.y, r.y);
  }
}

TEST(BrollPlace, WindowAndMediaMoment) {
  // 0..4000 at speed 2 plays in 2 s; the insert from 2000 to 5000 shows from 1 s to 3 s of the output.
  const std::vector<project::TimelineClip> clips{{1, 0, 4000, 2}, {2, 4000, 6000}};
  const auto w = output_window(clips, 2000, 5000);
  ASSERT_TRUE(w);
  EXPECT_DOUBLE_EQ(w->start_s, 1.0);
  EXPECT_DOUBLE_EQ(w->end_s, 3.0);
  EXPECT_TRUE(w->shows_at(1.0) && w->shows_at(3.0) && !w->shows_at(3.01));
  // Its media runs from its in-point at the speed of the output, and holds its last moment.
  EXPECT_DOUBLE_EQ(media_ms_at(*w, 1500, 1.5), 2000);
  EXPECT_DOUBLE_EQ(media_ms_at(*w, 1500, 0.2), 1500);
  EXPECT_DOUBLE_EQ(media_ms_at(*w, 1500, 9), 3500);
  // Wholly in cut-out footage: no window.
  EXPECT_FALSE(output_window({{1, 0, 1000}}, 7000, 7000));
  // A short insert's media plays 0.4 s at least.
  EXPECT_DOUBLE_EQ((Window{1, 1.1}.media_s()), 0.4);
}

}  // namespace
}  // namespace pivra::broll_place
