// The multi-capture canvas: placement, bounds, crops and band cuts, snapping,
// the compositor and the layer operations that follow the captures.
#include "model/screenshot/canvas.h"

#include <gtest/gtest.h>

#include "model/annotation/edit_geometry.h"

namespace pivra::shot_canvas {
namespace {

using overlay::OverlayLayer;
using overlay::OverlayMode;

// A w × h capture whose pixel (x, y) holds 10 x in blue and y in green, opaque.
CanvasCapture capture(std::uint32_t w, std::uint32_t h, float x = 0, float y = 0, std::uint32_t id = 1) {
  auto px = std::make_shared<std::vector<std::uint8_t>>(std::size_t(w) * h * 4);
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i) {
      auto* p = px->data() + (std::size_t(j) * w + i) * 4;
      p[0] = std::uint8_t(10 * i), p[1] = std::uint8_t(j), p[2] = 7, p[3] = 255;
    }
  CanvasCapture c;
  c.image = px;
  c.capture_rect = {0, 0, double(w), double(h)};
  c.id = id;
  c.width = w, c.height = h;
  c.x = x, c.y = y;
  return c;
}

std::array<int, 4> pixel(const bgra::Image& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &img.pixels[(std::size_t(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void expect_rect(Rect got, Rect want) {
  EXPECT_NEAR(got.x, want.x, 1e-3);
  EXPECT_NEAR(got.y, want.y, 1e-3);
  EXPECT_NEAR(got.w, want.w, 1e-3);
  EXPECT_NEAR(got.h, want.h, 1e-3);
}

TEST(CanvasGeometryTest, AppendBelowAndBounds) {
  EXPECT_EQ(append_below({}, 16), (Point{0, 0}));
  const std::vector<CanvasCapture> one{capture(100, 50)};
  EXPECT_EQ(append_below(one, 16), (Point{0, 66}));
  EXPECT_EQ(append_below(one, -5), (Point{0, 50}));

  CanvasCapture hidpi = capture(200, 100);
  hidpi.capture_rect.width = 100;
  EXPECT_EQ(append_gap(hidpi), 32);
  EXPECT_EQ(append_gap(capture(50, 50)), 16);

  CanvasCapture turned = capture(100, 50);
  turned.rotation = 90;
  expect_rect(turned.bounding_box(), {25, -25, 50, 100});
  EXPECT_EQ(captures_bounds({}), (Rect{0, 0, 1, 1}));
  const std::vector<CanvasCapture> two{turned, capture(10, 10, 200, 100)};
  expect_rect(captures_bounds(two), {25, -25, 185, 135});
}

TEST(CanvasCropTest, PiecesAreLockedCopiesInTheCropsCoordinates) {
  std::vector<CanvasCapture> caps{capture(100, 50, 0, 0, 1), capture(20, 20, 300, 300, 2),
                                  capture(40, 40, 50, 50, 3)};
  crop_captures(caps, {10, 20, 200, 200});
  ASSERT_EQ(caps.size(), 2u);  // the capture at (300, 300) is outside
  // The first is cut to its part right of x = 10 and below y = 20.
  EXPECT_EQ(caps[0].id, 1u);
  EXPECT_TRUE(caps[0].locked);
  EXPECT_EQ(caps[0].width, 90u);
  EXPECT_EQ(caps[0].height, 30u);
  EXPECT_EQ(caps[0].x, 0);
  EXPECT_EQ(caps[0].y, 0);
  EXPECT_EQ((*caps[0].image)[0], 100);  // source column 10
  EXPECT_EQ((*caps[0].image)[1], 20);  // source row 20
  // Wholly inside: copied whole at its place minus the crop origin.
  EXPECT_EQ(caps[1].width, 40u);
  EXPECT_EQ(caps[1].x, 40);
  EXPECT_EQ(caps[1].y, 30);
  EXPECT_TRUE(caps[1].locked);

  // Less than a pixel left visible removes the capture.
  std::vector<CanvasCapture> sliver{capture(100, 50)};
  crop_captures(sliver, {99.5f, 0, 50, 50});
  EXPECT_TRUE(sliver.empty());
}

TEST(CanvasCropTest, TurnedCapturesAreCutFromTheirDrawing) {
  CanvasCapture turned = capture(20, 10, 10, 10);
  turned.rotation = 90;  // covers x 15..25, y 5..25
  std::vector<CanvasCapture> caps{turned};
  crop_captures(caps, {0, 0, 100, 100});
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0].rotation, 0);
  EXPECT_EQ(caps[0].scale, 1);
  EXPECT_EQ(caps[0].width, 10u);
  EXPECT_EQ(caps[0].height, 20u);
  EXPECT_EQ(caps[0].x, 15);
  EXPECT_EQ(caps[0].y, 5);
  EXPECT_TRUE(caps[0].locked);

  std::vector<CanvasCapture> away{turned};
  crop_captures(away, {25, 0, 50, 50});  // touching the box counts as outside
  EXPECT_TRUE(away.empty());
}

TEST(CanvasSliceTest, BandsCutUprightCapturesAndMoveTheRest) {
  std::vector<CanvasCapture> caps{capture(10, 200, 0, 0, 5)};
  caps[0].scale = 1.5f;  // spans 0..300
  slice_captures(caps, 100, 100.5f);
  EXPECT_EQ(caps.size(), 1u);
  EXPECT_FALSE(caps[0].locked);

  slice_captures(caps, 200, 100);
  ASSERT_EQ(caps.size(), 2u);
  EXPECT_EQ(caps[0].id, 5u);
  EXPECT_EQ(caps[1].id, 6u);  // the lower piece gets a new id
  EXPECT_TRUE(caps[0].locked && caps[1].locked);
  EXPECT_FLOAT_EQ(caps[0].y, 0);
  EXPECT_NEAR(caps[0].displayed_box().h, 100.5, 0.01);  // ceil(100 / 1.5) rows
  EXPECT_NEAR(caps[1].y, 99.5, 0.01);                   // row 133 at y = 199.5, moved up by 100
  EXPECT_EQ((*caps[1].image)[1], 133);

  // Above the band (ending at 100.4) it stays whole; below it moves up; a
  // turned capture overlapping the band is not cut but locked.
  CanvasCapture turned = capture(10, 100, 50, 150, 9);
  turned.rotation = 30;
  std::vector<CanvasCapture> rest{capture(10, 10, 0, 90.4f, 1), capture(10, 10, 0, 300, 2), turned};
  slice_captures(rest, 100, 200);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_FLOAT_EQ(rest[0].y, 90.4f);
  EXPECT_EQ(rest[0].height, 10u);
  EXPECT_FLOAT_EQ(rest[1].y, 200);
  EXPECT_FLOAT_EQ(rest[2].y, 50);  // the band's middle 150 is above the capture's middle 200
  EXPECT_TRUE(rest[2].locked);
}

TEST(CanvasSnapTest, SnapsToOtherCapturesAndTheOrigin) {
  const std::vector<CanvasCapture> alone{capture(100, 50, 40, 40)};
  SnappedMove m = qorm_capture_move(alone, 0, 0.6f, 40, 0.5f);  // 0.5 counts as 1
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 40);
  ASSERT_EQ(m.guides.size(), 1u);
  EXPECT_EQ(m.guides[0], (SnapGuide{true, 0, false, 0}));

  EXPECT_TRUE(qorm_capture_move(alone, 0, 5, 40, 4).guides.empty());
  EXPECT_EQ(qorm_capture_move(alone, 3, 5, 6, 4).x, 5);  // no such capture

  // The mover's left edge is 3 from the first capture's right edge (10), its
  // right edge 3 from the second's left edge (20): the one met first wins.
  const std::vector<CanvasCapture> three{capture(10, 10, 0, 500), capture(10, 10, 20, 500),
                                         capture(4, 10, 13, 0)};
  m = qorm_capture_move(three, 2, 13, 300, 4);
  EXPECT_EQ(m.x, 10);
  ASSERT_EQ(m.guides.size(), 1u);
  EXPECT_EQ(m.guides[0], (SnapGuide{true, 10, false, 0}));
  m = qorm_capture_move(three, 2, 200, 498, 4);
  EXPECT_EQ(m.y, 500);
  EXPECT_EQ(m.guides[0], (SnapGuide{false, 0, true, 500}));
}

TEST(CanvasCompositeTest, ExactCopiesResamplingShadowAndOver) {
  const bgra::Image empty = composite_captures({}, 0, 0, false);
  EXPECT_EQ(empty.width, 1u);
  EXPECT_EQ(empty.pixels, std::vector<std::uint8_t>(4, 0));

  // Nearly whole positions are copied, not resampled.
  const std::vector<CanvasCapture> exact{capture(5, 3, 10.005f, 0)};
  const bgra::Image a = composite_captures(exact, 20, 4, false);
  EXPECT_EQ(pixel(a, 9, 0), (std::array<int, 4>{0, 0, 0, 0}));
  for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(pixel(a, 10 + x, 2), (std::array<int, 4>{int(10 * x), 2, 7, 255}));

  // Twice the size: pixel centres sampled bilinearly between columns.
  std::vector<CanvasCapture> doubled{capture(5, 3)};
  doubled[0].scale = 2;
  const bgra::Image b = composite_captures(doubled, 12, 6, false);
  EXPECT_EQ(pixel(b, 1, 0), (std::array<int, 4>{8, 0, 7, 255}));   // u = 0.75
  EXPECT_EQ(pixel(b, 3, 0), (std::array<int, 4>{18, 0, 7, 255}));  // u = 1.75
  EXPECT_EQ(pixel(b, 9, 5), (std::array<int, 4>{40, 2, 7, 255}));  // the last column repeats
  EXPECT_EQ(pixel(b, 10, 0)[3], 0);

  // Shadow: 3.5 px below a capture's bottom edge, alpha round(48 × (1 − 3.5/8)²) = 15.
  const std::vector<CanvasCapture> shadowed{capture(10, 10, 10, 10)};
  const bgra::Image s = composite_captures(shadowed, 40, 40, true);
  EXPECT_EQ(pixel(s, 15, 23), (std::array<int, 4>{0, 0, 0, 15}));
  EXPECT_EQ(pixel(s, 15, 28)[3], 0);                                  // 8 px and more
  EXPECT_EQ(pixel(s, 15, 6)[3], 0);                                   // at most 2.8 px above
  EXPECT_EQ(pixel(s, 15, 15), (std::array<int, 4>{50, 5, 7, 255}));

  // A half-transparent capture over an opaque one: straight-alpha over.
  CanvasCapture top = capture(1, 1, 0, 0);
  auto px = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{200, 100, 0, 128});
  top.image = px;
  const std::vector<CanvasCapture> stack{capture(1, 1), top};
  const bgra::Image o = composite_captures(stack, 1, 1, false);
  EXPECT_EQ(pixel(o, 0, 0), (std::array<int, 4>{100, 50, 3, 255}));
}

ShotLayer layer_at(Point center) {
  ShotLayer l{OverlayMode::arrow, OverlayLayer::for_mode(OverlayMode::arrow), std::nullopt};
  l.layer.center = center;
  return l;
}

TEST(CanvasLayersTest, LayersOnCapturesAndFollowingThem) {
  const CanvasCapture c = capture(100, 50, 100, 100);
  EXPECT_TRUE(layer_on_capture(layer_at({0.5f, 0.3f}), c, 400, 400));   // the right edge x = 200
  EXPECT_FALSE(layer_on_capture(layer_at({0.51f, 0.3f}), c, 400, 400));
  CanvasCapture turned = c;
  turned.rotation = 90;  // covers x 125..175, y 75..175
  EXPECT_TRUE(layer_on_capture(layer_at({0.35f, 0.2f}), turned, 400, 400));
  EXPECT_FALSE(layer_on_capture(layer_at({0.3f, 0.3f}), turned, 400, 400));

  std::vector<ShotLayer> layers{layer_at({0.25f, 0.5f}), layer_at({0.5f, 0.5f})};
  layers[0].layer.rotate = 170;
  layers[0].layer.content_mut().points = {{0.0f, 0.0f}};
  const std::vector<std::size_t> first{0, 7};
  translate_layers_px(layers, first, 40, -20, 400, 200);
  EXPECT_FLOAT_EQ(layers[0].layer.center[0], 0.35f);
  EXPECT_FLOAT_EQ(layers[0].layer.center[1], 0.4f);
  EXPECT_FLOAT_EQ(layers[0].layer.view().points[0][0], 0.1f);
  EXPECT_FLOAT_EQ(layers[1].layer.center[0], 0.5f);

  rotate_layers_around_px(layers, first, {140, 80}, 20, 400, 200);  // about its own centre
  EXPECT_FLOAT_EQ(layers[0].layer.rotate, -170);
  EXPECT_NEAR(layers[0].layer.center[0], 0.35f, 1e-5);

  const float stroke = layers[0].layer.stroke_px, size = layers[0].layer.size;
  scale_layers_around_px(layers, first, {0, 0}, 2, 400, 200);
  EXPECT_NEAR(layers[0].layer.center[0], 0.7f, 1e-5);
  EXPECT_FLOAT_EQ(layers[0].layer.stroke_px, std::min(stroke * 2, 192.0f));
  EXPECT_FLOAT_EQ(layers[0].layer.size, size * 2);

  // The old 400 × 200 canvas at (100, 50) inside a new 800 × 400 one.
  const auto moved = remap_layers_keep_pixels(layers, {400, 200}, {800, 400}, {100, 50});
  EXPECT_NEAR(moved[1].layer.center[0], (100 + 200) / 800.0, 1e-5);
  EXPECT_NEAR(moved[1].layer.center[1], (50 + 100) / 400.0, 1e-5);
  EXPECT_FLOAT_EQ(moved[1].layer.stroke_px, layers[1].layer.stroke_px);
  EXPECT_FLOAT_EQ(moved[1].layer.size, layers[1].layer.size / 2);
}

}  // namespace
}  // namespace pivra::shot_canvas
