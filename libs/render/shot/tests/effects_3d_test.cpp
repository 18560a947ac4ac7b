// The 3D card's processor effects: roll, floor reflection, depth of field
// and the inverse mapping onto the card.
#include "render/shot/effects_3d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pivra::shot_3d {
namespace {

// Stripes: every pixel differs from its horizontal and vertical neighbours.
std::vector<std::uint8_t> stripes(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = (x % 2) ? 255 : 0, p[1] = (y % 2) ? 255 : 0, p[2] = 90, p[3] = 255;
    }
  return px;
}

const CardCorners kSquare{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

TEST(InverseBilinearTest, PointsOnAndOffTheCard) {
  const auto centre = inverse_bilinear({0.5f, 0.5f}, kSquare);
  ASSERT_TRUE(centre);
  EXPECT_NEAR((*centre)[0], 0.5, 1e-6);
  EXPECT_NEAR((*centre)[1], 0.5, 1e-6);
  EXPECT_FALSE(inverse_bilinear({1.5f, 0.5f}, kSquare));
  // A card narrower at the top (tilted back): its corners map to the unit corners.
  const CardCorners trapezoid{{{30, 10}, {70, 10}, {90, 90}, {10, 90}}};
  for (std::size_t i = 0; i < 4; ++i) {
    const Vec2 want{i == 1 || i == 2 ? 1.0f : 0.0f, i >= 2 ? 1.0f : 0.0f};
    const auto got = inverse_bilinear(trapezoid[i], trapezoid);
    ASSERT_TRUE(got) << i;
    EXPECT_NEAR((*got)[0], want[0], 1e-4) << i;
    EXPECT_NEAR((*got)[1], want[1], 1e-4) << i;
  }
  const auto mid = inverse_bilinear({50, 50}, trapezoid);
  ASSERT_TRUE(mid);
  EXPECT_NEAR((*mid)[0], 0.5, 1e-4);
  EXPECT_NEAR((*mid)[1], 0.5, 1e-4);
  EXPECT_FALSE(inverse_bilinear({15, 20}, trapezoid));
}

TEST(RollTest, SmallRollsCopyAndQuarterTurnsTurn) {
  const auto px = stripes(9, 9);
  EXPECT_EQ(roll_bgra(px, 9, 9, 0.1f), px);
  EXPECT_EQ(roll_bgra({px.data(), 8}, 9, 9, 10).size(), 8u);  // short buffer: copied
  // 90° clockwise about the centre of a square image: pixel (x, y) takes
  // (y, 8 − x) (the border rows may fall a rounding error outside).
  const auto turned = roll_bgra(px, 9, 9, 90);
  for (std::uint32_t y = 1; y < 8; ++y)
    for (std::uint32_t x = 1; x < 8; ++x)
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(turned[(y * 9 + x) * 4 + c], px[((8 - x) * 9 + y) * 4 + c]) << x << "," << y;
  // 45° uncovers the corners.
  EXPECT_EQ(roll_bgra(px, 9, 9, 45)[3], 0);
}

TEST(DepthOfFieldTest, RadiiAndBlurOffTheFocusPlane) {
  Shot3d s;
  s.aperture = 1.2f;
  struct Case {
    screenshot::BokehShape bokeh;
    std::array<int, 2> radii;
  } cases[] = {
      {screenshot::BokehShape::circle, {14, 14}},
      {screenshot::BokehShape::hexagon, {12, 12}},
      {screenshot::BokehShape::anamorphic, {24, 10}},
  };
  for (const Case& c : cases) {
    s.bokeh = c.bokeh;
    EXPECT_EQ(dof_radii(s), c.radii);
  }

  const std::uint32_t W = 40, H = 40;
  const auto px = stripes(W, H);
  const CardCorners card{{{10, 10}, {30, 10}, {30, 30}, {10, 30}}};
  auto slow = px;
  s.aperture = 8;
  apply_dof(slow, W, H, card, 0, 0, s);
  EXPECT_EQ(slow, px);  // f/8: no depth of field

  // f/1.2, untilted: the card stays sharp, the canvas around it is blended
  // 0.8^0.85 of the way to its blur (the blades' box of radius 12).
  s.aperture = 1.2f;
  s.bokeh = screenshot::BokehShape::hexagon;
  auto canvas = px;
  apply_dof(canvas, W, H, card, 0, 0, s);
  const auto blurred = box_blur_pass(box_blur_pass(px, W, H, 12, BlurAxis::horizontal), W, H, 12,
                                     BlurAxis::vertical);
  const float t = std::pow(0.8f, 0.85f);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::size_t o = (std::size_t(y) * W + x) * 4;
      const bool on_card = x >= 10 && x < 30 && y >= 10 && y < 30;
      for (int c = 0; c < 4; ++c) {
        const long want = on_card ? px[o + c] : std::lround(px[o + c] + t * (blurred[o + c] - px[o + c]));
        ASSERT_EQ(canvas[o + c], want) << x << "," << y << " channel " << c;
      }
    }
}

// A small highlight off the focus plane, blurred at f/1.2 as each bokeh
// draws it: a disc for Round, a square for Blades, a wide box for
// Anamorphic. Its reach is measured from the highlight's centre.
TEST(DepthOfFieldTest, EachBokehGivesTheHighlightItsShape) {
  const std::uint32_t W = 120, H = 120;
  const long cx = 60, cy = 60;
  std::vector<std::uint8_t> px(std::size_t(W) * H * 4, 0);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  for (long y = cy - 2; y <= cy + 2; ++y)
    for (long x = cx - 2; x <= cx + 2; ++x)
      std::fill_n(px.begin() + std::ptrdiff_t((y * W + x) * 4), 3, std::uint8_t(255));
  const CardCorners card{{{2, 2}, {12, 2}, {12, 12}, {2, 12}}};  // in focus, far from the highlight
  struct Case {
    screenshot::BokehShape bokeh;
    long reach_x, reach_y;  // 2 of the highlight plus the blur radius (less the disc's single tip pixel)
    bool corner_lit;        // at (reach_x − 2, reach_y − 2), where a box still covers 3 × 3 of it
  } cases[] = {
      {screenshot::BokehShape::circle, 15, 15, false},
      {screenshot::BokehShape::hexagon, 14, 14, true},
      {screenshot::BokehShape::anamorphic, 26, 12, true},
  };
  for (const Case& c : cases) {
    Shot3d s;
    s.aperture = 1.2f;
    s.bokeh = c.bokeh;
    auto canvas = px;
    apply_dof(canvas, W, H, card, 0, 0, s);
    const auto lit = [&](long dx, long dy) { return canvas[std::size_t(((cy + dy) * W + cx + dx) * 4)] > 0; };
    const auto reach = [&](long dx, long dy) {
      long n = 0;
      while (lit((n + 1) * dx, (n + 1) * dy)) ++n;
      return n;
    };
    const int name = int(c.bokeh);  // circle, hexagon, anamorphic
    EXPECT_EQ(reach(1, 0), c.reach_x) << name;
    EXPECT_EQ(reach(-1, 0), c.reach_x) << name;
    EXPECT_EQ(reach(0, 1), c.reach_y) << name;
    EXPECT_EQ(reach(0, -1), c.reach_y) << name;
    EXPECT_EQ(lit(c.reach_x - 2, c.reach_y - 2), c.corner_lit) << name;
    EXPECT_EQ(lit(2 - c.reach_x, 2 - c.reach_y), c.corner_lit) << name;
    if (c.bokeh == screenshot::BokehShape::circle) {
      for (const auto& [dx, dy] : {std::pair{1L, 1L}, {1L, -1L}, {-1L, 1L}, {-1L, -1L}})
        EXPECT_NEAR(std::sqrt(2.0) * double(reach(dx, dy)), double(c.reach_x), 1.5) << "round along the diagonal";
    }
  }
}

TEST(DiscBlurTest, TruncatedMeanOverADiscWithRepeatedEdges) {
  // A flat picture stays flat up to its borders; an unusable buffer is copied.
  const std::vector<std::uint8_t> grey(7 * 5 * 4, 77);
  EXPECT_EQ(disc_blur(grey, 7, 5, 3), grey);
  EXPECT_EQ(disc_blur({grey.data(), 8}, 7, 5, 3).size(), 8u);
  // Radius 1 takes the pixel and its four neighbours: 255 / 5 each.
  std::vector<std::uint8_t> dot(5 * 5 * 4, 0);
  dot[(2 * 5 + 2) * 4] = 255;
  const auto out = disc_blur(dot, 5, 5, 1);
  const auto at = [&](int x, int y) { return int(out[std::size_t((y * 5 + x) * 4)]); };
  EXPECT_EQ((std::array<int, 4>{at(2, 2), at(1, 2), at(2, 3), at(1, 1)}), (std::array<int, 4>{51, 51, 51, 0}));
}

TEST(BoxBlurTest, TruncatedMeanWithRepeatedEdges) {
  // One row 0, 0, 0, 255, 0 blurred with radius 1.
  std::vector<std::uint8_t> px(5 * 4, 0);
  px[3 * 4] = 255;
  const auto out = box_blur_pass(px, 5, 1, 1, BlurAxis::horizontal);
  EXPECT_EQ((std::array<int, 5>{out[0], out[4], out[8], out[12], out[16]}),
            (std::array<int, 5>{0, 0, 85, 85, 85}));
  EXPECT_EQ(box_blur_pass(px, 5, 1, 0, BlurAxis::vertical), px);  // radius 1 down a 1-pixel column
}

TEST(ReflectionTest, MirrorsTheCardBelowItsBottomEdge) {
  const std::uint32_t W = 40, H = 80;
  std::vector<std::uint8_t> canvas(std::size_t(W) * H * 4, 0);
  // An opaque white card on rows 10..29, columns 10..29, over a transparent canvas.
  for (std::uint32_t y = 10; y < 30; ++y)
    for (std::uint32_t x = 10; x < 30; ++x) std::fill_n(&canvas[(y * W + x) * 4], 4, 255);
  const CardCorners card{{{10, 10}, {30, 10}, {30, 30}, {10, 30}}};
  auto weak = canvas;
  apply_reflection(weak, W, H, card, 0.01f);
  EXPECT_EQ(weak, canvas);

  auto out = canvas;
  apply_reflection(out, W, H, card, 1);
  EXPECT_EQ(std::vector(out.begin(), out.begin() + 30 * W * 4),
            std::vector(canvas.begin(), canvas.begin() + 30 * W * 4));  // above the floor unchanged
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return int(out[(y * W + x) * 4 + 3]); };
  EXPECT_GT(alpha(20, 31), alpha(20, 40));  // fading with the distance
  EXPECT_GT(alpha(20, 40), 0);
  EXPECT_EQ(alpha(5, 31), 0);  // nothing to mirror beside the card
  // Depth (1 + 0.45) × 20 × 0.55 = 15.95: row 46 (m = 16.5) is past it.
  EXPECT_EQ(alpha(20, 46), 0);
}

}  // namespace
}  // namespace pivra::shot_3d
