// Handles, drags, rotations, the layer list on a turned canvas, the mosaic
// eraser, row splicing and the shot transform's pixels.
#include "model/annotation/edit_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

using namespace pivra::shot_annotate;
using pivra::overlay::OverlayLayer;
using pivra::overlay::OverlayShape;

constexpr float kEps = 1e-4f;

void expect_point(Point got, Point want, float eps = kEps) {
  EXPECT_NEAR(got[0], want[0], eps);
  EXPECT_NEAR(got[1], want[1], eps);
}

TEST(BoxHandleTest, UprightAndTurnedBoxes) {
  const Rect box{0, 0, 100, 50};
  struct Case {
    const char* name;
    Rect box;
    Point p;
    float r;
    BoxHandle want;
  } cases[] = {
      {"thin box", {0, 0, 1, 50}, {0, 0}, 10, BoxHandle::none},
      {"top-left corner", box, {0, 0}, 10, BoxHandle::top_left},
      {"bottom-right corner", box, {100, 50}, 10, BoxHandle::bottom_right},
      {"inside the top edge", box, {50, 5}, 10, BoxHandle::top},
      {"bottom edge", box, {50, 48}, 10, BoxHandle::bottom},
      {"left edge middle", box, {0, 25}, 10, BoxHandle::left},
      {"right edge", box, {103, 25}, 10, BoxHandle::right},
      {"centre", box, {50, 25}, 10, BoxHandle::none},
      {"equal corners prefer top-right", {0, 0, 10, 10}, {5, 0}, 14, BoxHandle::top_right},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hit_box_handle(c.box, c.p, c.r), c.want) << c.name;
    // Below half a degree the upright test decides, edges included.
    EXPECT_EQ(hit_box_handle_rotated(c.box, 0.4f, c.p, c.r), c.want) << c.name;
  }
  // Turned 90°, the bottom-left handle sits at the turned box's top-left: (25, -25).
  EXPECT_EQ(hit_box_handle_rotated(box, 90, {25, -25}, 10), BoxHandle::bottom_left);
  // Only the midpoints stand for edges on a turned box.
  EXPECT_EQ(hit_box_handle_rotated(box, 90, {75, 25}, 10), BoxHandle::top);
  EXPECT_EQ(hit_box_handle_rotated(box, 90, {75, 0}, 10), BoxHandle::none);
}

OverlayLayer box_layer(OverlayShape shape, Point center, float size, float aspect = 1,
                       OverlayMode mode = OverlayMode::box) {
  OverlayLayer l = OverlayLayer::for_mode(mode);
  l.shape = shape;
  l.center = center;
  l.size = size;
  l.aspect = aspect;
  return l;
}

TEST(BoxResizeTest, MinimumSideAndSquaresGrowFromTheFixedEdges) {
  // 40 px box at (100, 100) on a 1000 × 1000 canvas, top-left pulled past the other corner.
  const OverlayLayer rect = box_layer(OverlayShape::rectangle, {0.12f, 0.12f}, 0.04f);
  OverlayLayer out;
  apply_box_resize(out, OverlayMode::box, BoxHandle::top_left, rect, {0.1f, 0.1f}, {0.2f, 0.2f},
                   1000, 1000);
  const Rect got = layer_box_px(out, 1000, 1000);
  EXPECT_NEAR(got.w, 16, 0.01);
  EXPECT_NEAR(got.h, 16, 0.01);
  EXPECT_NEAR(got.x + got.w, 140, 0.01);
  EXPECT_NEAR(got.y + got.h, 140, 0.01);

  // A 100 × 100 square at (0, 0), bottom-right dragged down 50 px: the right
  // and top edges stay and the side follows the height.
  const OverlayLayer square = box_layer(OverlayShape::square, {0.05f, 0.05f}, 0.1f);
  apply_box_resize(out, OverlayMode::box, BoxHandle::bottom_right, square, {0.1f, 0.1f},
                   {0.1f, 0.15f}, 1000, 1000);
  const Rect sq = layer_box_px(out, 1000, 1000);
  EXPECT_NEAR(sq.x, -50, 0.01);
  EXPECT_NEAR(sq.y, 0, 0.01);
  EXPECT_NEAR(sq.w, 150, 0.01);
  EXPECT_NEAR(sq.h, 150, 0.01);

  // Text is never resized.
  OverlayLayer text = OverlayLayer::for_mode(OverlayMode::text);
  OverlayLayer target = text;
  target.center = {0.9f, 0.9f};
  apply_box_resize(target, OverlayMode::text, BoxHandle::bottom_right, text, {0, 0}, {1, 1}, 100, 100);
  expect_point(target.center, {0.9f, 0.9f});
}

TEST(BoxResizeTest, PenPointsFollowTheirBox) {
  OverlayLayer pen = OverlayLayer::for_mode(OverlayMode::pen);
  pen.shape = OverlayShape::rectangle;
  pen.content_mut().points = {{0.1f, 0.1f}, {0.2f, 0.3f}, {0.3f, 0.2f}};
  OverlayLayer out;
  // The points span 200 × 100 px from (100, 50); the right edge moves 100 px right.
  apply_box_resize(out, OverlayMode::pen, BoxHandle::right, pen, {0.3f, 0.2f}, {0.4f, 0.2f}, 1000,
                   500);
  ASSERT_EQ(out.view().points.size(), 3u);
  expect_point(out.view().points[1], {0.25f, 0.3f});
  expect_point(out.view().points[2], {0.4f, 0.2f});
  expect_point(out.view().from, {0.1f, 0.1f});
  expect_point(out.view().to, {0.4f, 0.2f});
  expect_point(out.center, {0.25f, 0.2f});
}

// Handle k's point on its box, as fractions of the box's sides, and the handle opposite it.
const std::array<Point, 8> kHandleAt{{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0}, {0.5f, 1}, {1, 0.5f}, {0, 0.5f}}};
const std::array<int, 8> kOpposite{3, 2, 1, 0, 5, 4, 7, 6};

// The handles of a 200 × 100 box as the user sees them, upright or turned:
// the dragged one follows the pointer (a side only across itself) and the
// one opposite stays where it was on the canvas.
TEST(BoxResizeTest, EveryHandleFollowsThePointerAndTheOppositeOneStays) {
  constexpr float W = 1000, H = 500;
  const auto& at = kHandleAt;
  const auto& opposite = kOpposite;
  const Point drag{31, 17};  // canvas pixels
  const auto on_canvas = [](const Rect& b, float turn, Point f) {
    const auto q = pivra::bgra::Turn::degrees(turn).about(b.x + f[0] * b.w, b.y + f[1] * b.h, b.x + b.w / 2,
                                                          b.y + b.h / 2);
    return Point{q[0], q[1]};
  };
  for (const float turn : {0.0f, 39.9f, 90.0f, -120.0f})
    for (int k = 0; k < 8; ++k) {
      OverlayLayer box = box_layer(OverlayShape::rectangle, {0.5f, 0.5f}, 0.2f, 0.5f);
      box.rotate = turn;
      const Rect before = layer_box_px(box, W, H);
      const Point grab = on_canvas(before, turn, at[std::size_t(k)]);
      const Point stays = on_canvas(before, turn, at[std::size_t(opposite[std::size_t(k)])]);
      OverlayLayer out;
      apply_box_resize(out, OverlayMode::box, BoxHandle(k), box, {grab[0] / W, grab[1] / H},
                       {(grab[0] + drag[0]) / W, (grab[1] + drag[1]) / H}, W, H);
      const Rect after = layer_box_px(out, W, H);
      SCOPED_TRACE("turned " + std::to_string(turn) + ", handle " + std::to_string(k));
      expect_point(on_canvas(after, turn, at[std::size_t(opposite[std::size_t(k)])]), stays, 0.05f);
      // The pointer's move across the dragged side (or both for a corner), in the box's frame.
      const auto d = pivra::bgra::Turn::degrees(-turn).about(drag[0], drag[1], 0, 0);
      const bool moves_x = k < 4 || k > 5, moves_y = k < 6;
      const Point want{at[std::size_t(k)][0] == 0.5f || !moves_x ? 0 : d[0], !moves_y || at[std::size_t(k)][1] == 0.5f ? 0 : d[1]};
      const auto moved = pivra::bgra::Turn::degrees(turn).about(want[0], want[1], 0, 0);
      expect_point(on_canvas(after, turn, at[std::size_t(k)]), {grab[0] + moved[0], grab[1] + moved[1]}, 0.05f);
      EXPECT_FLOAT_EQ(out.rotate, turn);
    }
}

// A pen stroke takes the box its handle is dragged to, never forced square
// by the stroke's stored shape (a circle by default).
TEST(BoxResizeTest, AStrokeTakesTheBoxItsHandleIsDraggedTo) {
  constexpr float W = 1000, H = 500;
  const auto& at = kHandleAt;
  // A stroke spanning 200 × 100 px from (100, 100), its shape the default.
  OverlayLayer pen = OverlayLayer::for_mode(OverlayMode::pen);
  pen.content_mut().points = {{0.1f, 0.2f}, {0.2f, 0.4f}, {0.3f, 0.3f}};
  for (int k = 0; k < 8; ++k) {
    const Point grab{100 + 200 * at[std::size_t(k)][0], 100 + 100 * at[std::size_t(k)][1]};
    OverlayLayer out;
    apply_box_resize(out, OverlayMode::pen, BoxHandle(k), pen, {grab[0] / W, grab[1] / H},
                     {(grab[0] + 50) / W, (grab[1] + 50) / H}, W, H);
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Point& p : out.view().points)
      x0 = std::min(x0, p[0] * W), x1 = std::max(x1, p[0] * W), y0 = std::min(y0, p[1] * H), y1 = std::max(y1, p[1] * H);
    const Point f = at[std::size_t(k)];
    const float left = f[0] == 0 ? 150 : 100, right = f[0] == 1 ? 350 : 300;
    const float top = f[1] == 0 ? 150 : 100, bottom = f[1] == 1 ? 250 : 200;
    EXPECT_NEAR(x0, left, 0.05f) << "handle " << k;
    EXPECT_NEAR(x1, right, 0.05f) << "handle " << k;
    EXPECT_NEAR(y0, top, 0.05f) << "handle " << k;
    EXPECT_NEAR(y1, bottom, 0.05f) << "handle " << k;
  }
}

TEST(DragGeometryTest, ClicksBoxesMosaicsAndArrows) {
  OverlayLayer l = box_layer(OverlayShape::rectangle, {0.5f, 0.5f}, 0.3f, 0.7f);
  apply_drag_geometry(l, OverlayMode::box, {0.2f, 0.2f}, {0.201f, 0.202f}, 1000, 500);
  expect_point(l.center, {0.2f, 0.2f});  // a click only moves the centre
  EXPECT_FLOAT_EQ(l.size, 0.3f);

  apply_drag_geometry(l, OverlayMode::box, {0.1f, 0.1f}, {0.3f, 0.2f}, 1000, 500);
  expect_point(l.center, {0.2f, 0.15f});
  EXPECT_NEAR(l.size, 0.2f, kEps);
  EXPECT_NEAR(l.aspect, 0.25f, kEps);

  // 10 px wide, 1000 px high: the mosaic keeps more of the height than a box.
  const std::pair<OverlayMode, float> tall[] = {{OverlayMode::mosaic, 16}, {OverlayMode::box, 4}};
  for (auto [mode, aspect] : tall) {
    apply_drag_geometry(l, mode, {0.5f, 0.0f}, {0.51f, 1.0f}, 1000, 1000);
    EXPECT_NEAR(l.aspect, aspect, kEps);
  }

  OverlayLayer circle = box_layer(OverlayShape::circle, {0.5f, 0.5f}, 0.3f);
  apply_drag_geometry(circle, OverlayMode::circle, {0.1f, 0.1f}, {0.2f, 0.5f}, 1000, 500);
  EXPECT_NEAR(circle.size, 0.4f, kEps);  // 200 px over the shorter 500

  OverlayLayer arrow = OverlayLayer::for_mode(OverlayMode::arrow);
  apply_drag_geometry(arrow, OverlayMode::arrow, {0.1f, 0.2f}, {3.0f, 0.4f}, 100, 100);
  expect_point(arrow.view().from, {0.1f, 0.2f});
  expect_point(arrow.view().to, {2.5f, 0.4f});  // clamped
  expect_point(arrow.center, {1.3f, 0.3f});
}

TEST(DragGeometryTest, SquareDragsAndRotation) {
  struct Case {
    Point to, want;
  } cases[] = {
      {{0.6f, 0.52f}, {0.6f, 0.6f}},
      {{0.4f, 0.5f}, {0.4f, 0.6f}},  // a zero counts as positive
      {{0.5002f, 0.5f}, {0.5002f, 0.5f}},  // under half a pixel: unchanged
  };
  for (const Case& c : cases) expect_point(lock_drag_square({0.5f, 0.5f}, c.to, 1000, 1000), c.want);

  OverlayLayer src = box_layer(OverlayShape::rectangle, {0.5f, 0.5f}, 0.2f);
  src.rotate = 10;
  OverlayLayer out;
  apply_layer_rotate(out, src, {0.7f, 0.5f}, {0.5f, 0.9f}, 800, 600);
  EXPECT_NEAR(out.rotate, 100, 1e-3);
}

TEST(RemapLayersTest, LayersFollowTurnsFlipsAndPlacement) {
  ShotLayer l{OverlayMode::arrow, OverlayLayer::for_mode(OverlayMode::arrow), std::nullopt};
  l.layer.center = {0.2f, 0.1f};
  l.layer.content_mut().from = {0.0f, 0.0f};
  l.layer.stroke_px = 10;
  const std::vector<ShotLayer> layers{l};
  struct Case {
    const char* name;
    ShotTransform t;
    Point center, from;
    float rotate;
  } cases[] = {
      {"turn 90", {90}, {0.9f, 0.2f}, {1.0f, 0.0f}, 90},
      {"turn 180", {180}, {0.8f, 0.9f}, {1.0f, 1.0f}, 180},
      {"turn 270", {270}, {0.1f, 0.8f}, {0.0f, 1.0f}, 270},
      {"45 is no turn", {45}, {0.2f, 0.1f}, {0.0f, 0.0f}, 0},
      {"mirror, then turn", {90, true}, {0.9f, 0.8f}, {1.0f, 1.0f}, 90},
  };
  for (const Case& c : cases) {
    const LayerList out = remap_layers_to_canvas(layers, {0, 0, 1, 1}, c.t, 100, 100);
    expect_point(out[0].layer.center, c.center);
    expect_point(out[0].layer.view().from, c.from);
    EXPECT_FLOAT_EQ(out[0].layer.rotate, c.rotate) << c.name;
  }
  // Placed in the right half of a canvas twice the shot's width: strokes keep their pixels.
  const LayerList placed = remap_layers_to_canvas(layers, {0.5f, 0.25f, 0.5f, 0.5f}, {}, 400, 800);
  expect_point(placed[0].layer.center, {0.6f, 0.3f});
  EXPECT_FLOAT_EQ(placed[0].layer.stroke_px, 10);
  EXPECT_NEAR(placed[0].layer.size, l.layer.size * 0.5f, kEps);
}

TEST(EraserTest, RectSubtractPieces) {
  const Rect a{0, 0, 10, 10};
  EXPECT_TRUE(rect_subtract(a, a).empty());
  EXPECT_TRUE(rect_subtract({0, 0, 0, 5}, {1, 1, 1, 1}).empty());
  EXPECT_EQ(rect_subtract(a, {10, 0, 5, 5}), std::vector<Rect>{a});  // touching only
  EXPECT_EQ(rect_subtract(a, {4, 4, 2, 2}),
            (std::vector<Rect>{{0, 0, 10, 4}, {0, 6, 10, 4}, {0, 4, 4, 2}, {6, 4, 4, 2}}));
}

ShotLayer mosaic(Point center, float size, float aspect, float rotate = 0) {
  ShotLayer m{OverlayMode::mosaic,
              box_layer(OverlayShape::rectangle, center, size, aspect, OverlayMode::mosaic),
              std::nullopt};
  m.layer.rotate = rotate;
  return m;
}

TEST(EraserTest, ErasingSplitsUprightMosaicsInPlace) {
  ShotLayer arrow{OverlayMode::arrow, OverlayLayer::for_mode(OverlayMode::arrow), std::nullopt};
  // 400 × 400 px mosaic from (100, 100) on a 1000 × 1000 canvas, then an arrow.
  const std::vector<ShotLayer> layers{mosaic({0.3f, 0.3f}, 0.4f, 1), arrow};
  const LayerList out = erase_mosaic_layers(layers, {0.25f, 0.25f, 0.1f, 0.1f}, 1000, 1000);
  ASSERT_EQ(out.size(), 5u);
  const Rect want[] = {{100, 100, 400, 150}, {100, 350, 400, 150}, {100, 250, 150, 100}, {350, 250, 150, 100}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].mode, OverlayMode::mosaic);
    const Rect got = layer_box_px(out[i].layer, 1000, 1000);
    EXPECT_NEAR(got.x, want[i].x, 0.05) << i;
    EXPECT_NEAR(got.y, want[i].y, 0.05) << i;
    EXPECT_NEAR(got.w, want[i].w, 0.05) << i;
    EXPECT_NEAR(got.h, want[i].h, 0.05) << i;
  }
  EXPECT_EQ(out[4].mode, OverlayMode::arrow);

  // A turned mosaic stays whole; a strip thinner than 4 px is dropped.
  const LayerList turned{mosaic({0.3f, 0.3f}, 0.4f, 1, 30)};
  EXPECT_EQ(erase_mosaic_layers(turned, {0.25f, 0.25f, 0.1f, 0.1f}, 1000, 1000), turned);
  const LayerList upright{mosaic({0.3f, 0.3f}, 0.4f, 1)};
  const LayerList thin = erase_mosaic_layers(upright, {0.103f, 0.0f, 1.0f, 1.0f}, 1000, 1000);
  EXPECT_TRUE(thin.empty());
}

TEST(SpliceRowsTest, CutsBandsInsideTheImage) {
  std::vector<std::uint8_t> px(2 * 4 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i / 8);  // row number
  EXPECT_FALSE(splice_out_rows(px, 2, 4, 0, 4));   // everything
  EXPECT_FALSE(splice_out_rows(px, 2, 4, 2, 2));   // nothing
  EXPECT_FALSE(splice_out_rows(px, 2, 4, 5, 9));   // below the image
  EXPECT_FALSE(splice_out_rows({px.data(), 8}, 2, 4, 1, 2));  // short buffer
  const auto mid = splice_out_rows(px, 2, 4, 1, 3);
  ASSERT_TRUE(mid);
  EXPECT_EQ(mid->height, 2u);
  EXPECT_EQ(mid->pixels[0], 0);
  EXPECT_EQ(mid->pixels[8], 3);
  const auto tail = splice_out_rows(px, 2, 4, 3, 100);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->height, 3u);
  EXPECT_EQ(tail->pixels.back(), 2);
}

// A w × h image whose pixel (x, y) holds x in blue and y in green.
std::vector<std::uint8_t> coords(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 0, p[3] = 255;
    }
  return px;
}

TEST(ShotTransformTest, TurnsAndMirrorsPixels) {
  const auto src = coords(4, 2);
  struct Case {
    const char* name;
    ShotTransform t;
    std::uint32_t w, h;
    // Where the source's top-left (0, 0) and top-right (3, 0) pixels end.
    std::array<std::uint32_t, 2> top_left, top_right;
  } cases[] = {
      {"90", {90}, 2, 4, {1, 0}, {1, 3}},
      {"180", {180}, 4, 2, {3, 1}, {0, 1}},
      {"270", {270}, 2, 4, {0, 3}, {0, 0}},
      {"flip h", {0, true}, 4, 2, {3, 0}, {0, 0}},
      {"flip v", {0, false, true}, 4, 2, {0, 1}, {3, 1}},
      {"flip h, then 90", {90, true}, 2, 4, {1, 3}, {1, 0}},
  };
  for (const Case& c : cases) {
    const auto out = c.t.apply_bgra(src, 4, 2);
    ASSERT_EQ(out.width, c.w) << c.name;
    ASSERT_EQ(out.height, c.h) << c.name;
    const auto at = [&](std::array<std::uint32_t, 2> p) {
      const auto* q = &out.pixels[(std::size_t(p[1]) * out.width + p[0]) * 4];
      return std::array<int, 2>{q[0], q[1]};
    };
    EXPECT_EQ(at(c.top_left), (std::array<int, 2>{0, 0})) << c.name;
    EXPECT_EQ(at(c.top_right), (std::array<int, 2>{3, 0})) << c.name;
  }
  // No turn and no flip, or a short buffer: the pixels as they were.
  EXPECT_EQ(ShotTransform{45}.apply_bgra(src, 4, 2).pixels, src);
  EXPECT_EQ((ShotTransform{90}.apply_bgra({src.data(), 8}, 4, 2).pixels),
            std::vector<std::uint8_t>(src.begin(), src.begin() + 8));
  EXPECT_EQ(ShotTransform{90}.apply_bgra({}, 0, 0).width, 1u);
}

}  // namespace
