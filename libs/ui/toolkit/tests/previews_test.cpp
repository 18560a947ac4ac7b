#include "ui/toolkit/previews.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QPainter>

namespace pivra::toolkit::widgets {
namespace {

using gui::Bounds;

std::vector<Bounds> at(float x, float y, std::vector<Bounds> rects) {
  for (Bounds& r : rects) r.origin = r.origin + gui::Point{x, y};
  return rects;
}

void expect_rects(const std::vector<Bounds>& got, const std::vector<Bounds>& want,
                  std::string_view what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].origin.x, want[i].origin.x, 1e-4) << what << " #" << i;
    EXPECT_NEAR(got[i].origin.y, want[i].origin.y, 1e-4) << what << " #" << i;
    EXPECT_NEAR(got[i].size.width, want[i].size.width, 1e-4) << what << " #" << i;
    EXPECT_NEAR(got[i].size.height, want[i].size.height, 1e-4) << what << " #" << i;
  }
}

TEST(MosaicGlyphTest, EachStyleHasItsRectangles) {
  struct Row {
    std::uint8_t style;
    Bounds bounds;
    std::vector<Bounds> rects;  // relative to the origin
    std::string_view what;
  };
  const Row rows[] = {
      {0,
       {{5, 7}, {10, 7}},
       {{{0, 0}, {4, 4}}, {{8, 0}, {2, 4}}, {{4, 4}, {4, 3}}},
       "classic 10x7"},
      {0, {{0, 0}, {2, 3}}, {{{0, 0}, {4, 4}}}, "classic below 4x4"},
      {2,
       {{0, 0}, {16, 15}},
       {{{0, 0}, {16, 2.2f}}, {{0, 7.2f}, {16, 2.2f}}, {{0, 14.4f}, {16, 2.2f}}},
       "stripes 16x15"},
      {2,
       {{0, 0}, {20, 14.4f}},
       {{{0, 0}, {20, 2.2f}}, {{0, 7.2f}, {20, 2.2f}}},
       "stripes 20x14.4"},
      {2, {{0, 0}, {1, 1}}, {{{0, 0}, {4, 2.2f}}}, "stripes below 4x4"},
      {5, {{2, 3}, {16, 16}}, {{{1, 1}, {14, 14}}}, "solid"},
      {5, {{0, 0}, {3, 3}}, {{{1, 1}, {2, 2}}}, "solid below 4x4"},
      {4,
       {{0, 0}, {16, 16}},
       {{{0, 0}, {4.4f, 3.4f}},
        {{10, 0}, {4.4f, 3.4f}},
        {{7, 4}, {4.4f, 3.4f}},
        {{0, 8}, {4.4f, 3.4f}},
        {{10, 8}, {4.4f, 3.4f}},
        {{7, 12}, {4.4f, 3.4f}}},
       "brick"},
      {6,
       {{0, 0}, {40, 40}},
       {{{1, 4}, {6, 8}}, {{5, 2}, {7, 11}}, {{10, 4.5f}, {5, 7}}},
       "blur_smooth"},
  };
  for (const Row& row : rows)
    expect_rects(mosaic_style_shapes(row.style, row.bounds).rects,
                 at(row.bounds.origin.x, row.bounds.origin.y, row.rects), row.what);
  struct Count {
    std::uint8_t style;
    std::size_t rects;
  };
  for (const Count& c :
       {Count{0, 8}, Count{1, 9}, Count{3, 12}, Count{7, 6}, Count{8, 6}, Count{255, 6}}) {
    auto shapes = mosaic_style_shapes(c.style, {{0, 0}, {16, 16}});
    EXPECT_EQ(shapes.rects.size(), c.rects) << int(c.style);
  }
  // Frost leaves out the diagonal; dots go column by column.
  for (const Bounds& r : mosaic_style_shapes(3, {{0, 0}, {16, 16}}).rects)
    EXPECT_NE(r.origin.x, r.origin.y);
  auto dots = mosaic_style_shapes(1, {{0, 0}, {16, 16}}).rects;
  EXPECT_EQ(dots[1].origin.x, 1.5f);
  EXPECT_EQ(dots[1].origin.y, 6.5f);
}

TEST(LineStylePreviewTest, SolidIsOneSegmentAndDashesAlternate) {
  Bounds box{{10, 0}, {100, 20}};
  auto solid = line_style_shapes(0, box);
  ASSERT_EQ(solid.strokes.size(), 1u);
  EXPECT_EQ(solid.strokes[0].path.points, (std::vector<gui::Point>{{14, 10}, {106, 10}}));
  EXPECT_FLOAT_EQ(solid.strokes[0].width, 2.2f);
  for (std::uint8_t style = 1; style <= 6; ++style) {
    auto dashed = line_style_shapes(style, box);
    ASSERT_GT(dashed.strokes.size(), 1u) << int(style);
    float drawn = 0;
    for (std::size_t i = 0; i < dashed.strokes.size(); ++i) {
      const auto& seg = dashed.strokes[i].path.points;
      EXPECT_GE(seg[0].x, 14 - 1e-3);
      EXPECT_LE(seg[1].x, 106 + 1e-3);
      if (i > 0) {
        EXPECT_GT(seg[0].x, dashed.strokes[i - 1].path.points[1].x) << "gaps between dashes";
      }
      drawn += seg[1].x - seg[0].x;
    }
    EXPECT_LT(drawn, 92) << int(style);
  }
  // Dashed at 2.2: dashes 8 long, gaps 5.2, from the start.
  auto dashed = line_style_shapes(1, box);
  EXPECT_NEAR(dashed.strokes[0].path.points[1].x - 14, 8, 1e-3);
  EXPECT_NEAR(dashed.strokes[1].path.points[0].x - 14, 13.2f, 1e-3);
  // A degenerate segment draws nothing.
  PreviewShapes none;
  styled_segment(none, {5, 5}, {5.01f, 5}, 2, 1);
  EXPECT_TRUE(none.empty());
}

TEST(ArrowHeadPreviewTest, HeadsHaveTheirGeometry) {
  Bounds box{{0, 0}, {76, 20}};  // the line runs from (8, 10) to (68, 10)
  auto none = arrow_head_shapes(0, box);
  EXPECT_EQ(none.strokes.size(), 1u);
  EXPECT_TRUE(none.fills.empty());

  auto filled = arrow_head_shapes(2, box);
  ASSERT_EQ(filled.fills.size(), 1u);
  EXPECT_EQ(filled.fills[0].points.size(), 3u);
  EXPECT_NEAR(filled.fills[0].points[1].x, 58, 1e-4);  // 10 long
  EXPECT_NEAR(std::fabs(filled.fills[0].points[1].y - 10), 5.5f, 1e-4);

  auto open = arrow_head_shapes(1, box);
  ASSERT_EQ(open.strokes.size(), 2u);
  EXPECT_EQ(open.strokes[1].path.points[1], (gui::Point{68, 10}));
  EXPECT_FALSE(open.strokes[1].path.closed);

  auto stick = arrow_head_shapes(4, box);
  ASSERT_EQ(stick.strokes.size(), 2u);
  EXPECT_NEAR(std::fabs(stick.strokes[1].path.points[0].y - 10), 3.8f, 1e-4);

  auto both = arrow_head_shapes(3, box);
  ASSERT_EQ(both.fills.size(), 2u);
  EXPECT_EQ(both.fills[1].points[0], (gui::Point{8, 10}));
  EXPECT_NEAR(both.fills[1].points[1].x, 18, 1e-4);

  auto diamond = arrow_head_shapes(5, box);
  ASSERT_EQ(diamond.fills.size(), 1u);
  EXPECT_NEAR(68 - diamond.fills[0].points[2].x, 8.1f, 1e-4);
  EXPECT_NEAR(std::fabs(diamond.fills[0].points[1].y - 10), 3.78f, 1e-4);

  auto circle = arrow_head_shapes(6, box);
  ASSERT_EQ(circle.fills.size(), 1u);
  EXPECT_EQ(circle.fills[0].points.size(), 24u);
  EXPECT_NEAR(circle.fills[0].points[0].x, 72, 1e-4);

  auto taper = arrow_head_shapes(7, box);
  EXPECT_TRUE(taper.strokes.empty());
  ASSERT_EQ(taper.fills.size(), 1u);
  EXPECT_GE(taper.fills[0].points.size(), 3u);
  // Too short for a taper: nothing.
  EXPECT_TRUE(arrow_head_shapes(7, {{0, 0}, {16, 10}}).empty());
}


// The screenshot panel's swatches, painted to an image.
TEST(ArrowHeadSwatchTest, HeadsPaintWhereTheirGeometrySays) {
  const Bounds box{{0, 0}, {76, 24}};  // S = (8, 12), E = (68, 12)
  auto paint = [&](std::uint8_t head, std::uint8_t stroke_style) {
    QImage img(76, 24, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter qp(&img);
    gui::CanvasPainter painter(qp);
    arrow_head_swatch_shapes(head, box, stroke_style, 2).paint(painter, {1, 0, 0, 1});
    qp.end();
    return img;
  };
  auto ink = [](const QImage& img, int x, int y) { return qAlpha(img.pixel(x, y)) > 128; };
  struct Case {
    const char* name;
    std::uint8_t head;
    std::vector<std::pair<int, int>> inked, clear;
  };
  const Case cases[] = {
      {"none: the line only", 0, {{30, 12}, {67, 12}}, {{62, 9}, {62, 15}}},
      // the filled head reaches 4.5 px each side 9 px back, so 3 px each side 3 px back of its base
      {"filled", 2, {{62, 10}, {62, 14}}, {{62, 7}, {62, 17}, {12, 9}}},
      {"both", 3, {{62, 10}, {14, 10}, {14, 14}}, {{62, 7}}},
      {"diamond", 5, {{57, 11}, {62, 10}}, {{56, 9}, {62, 7}}},
      {"circle", 6, {{68, 10}, {70, 12}}, {{68, 7}, {72, 12}}},
      {"open", 1, {{64, 9}}, {{59, 12 - 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage img = paint(c.head, 0);
    for (auto [x, y] : c.inked) EXPECT_TRUE(ink(img, x, y)) << x << "," << y;
    for (auto [x, y] : c.clear) EXPECT_FALSE(ink(img, x, y)) << x << "," << y;
  }

  // The diamond's back vertex 12.6 px behind the tip, the open sides 4.95 px out.
  const auto diamond = arrow_head_swatch_shapes(5, box, 0, 2);
  ASSERT_EQ(diamond.fills.size(), 1u);
  EXPECT_NEAR(diamond.fills[0].points[2].x, 68 - 12.6f, 1e-4);
  const auto open = arrow_head_swatch_shapes(1, box, 0, 2);
  ASSERT_EQ(open.strokes.size(), 2u);
  EXPECT_NEAR(std::fabs(open.strokes[1].path.points[0].y - 12), 4.95f, 1e-4);
  const auto stick = arrow_head_swatch_shapes(4, box, 0, 2);
  EXPECT_NEAR(std::fabs(stick.strokes[1].path.points[0].y - 12), 3.42f, 1e-4);

  // The panel's dashes carry into the line.
  EXPECT_GT(arrow_head_swatch_shapes(0, box, 1, 2).strokes.size(), 2u);
  // S and E on one point: the head collapses onto E instead of dividing by zero.
  const auto collapsed = arrow_head_swatch_shapes(2, {{0, 0}, {16, 10}}, 0, 2);
  ASSERT_EQ(collapsed.fills.size(), 1u);
  for (const auto& p : collapsed.fills[0].points) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  // A taper too short for three vertices paints nothing.
  EXPECT_TRUE(arrow_head_swatch_shapes(7, {{0, 0}, {16, 10}}, 0, 2).empty());
  EXPECT_FALSE(arrow_head_swatch_shapes(7, box, 0, 2).empty());
}

}  // namespace
}  // namespace pivra::toolkit::widgets
