// Shapes, lines and strokes, checked on chosen pixels of tiny frames.
#include <gtest/gtest.h>

#include "render/annotate/tests/fixture.h"

namespace {

using namespace annotate_test;
using pivra::overlay::ArrowHead;
using pivra::overlay::OverlayStrokeStyle;

ShotLayer arrow(Point from, Point to, float stroke, ArrowHead head) {
  ShotLayer a = layer(OverlayMode::arrow);
  a.layer.color = OverlayColor::rgb(0xFF0000);
  a.layer.content_mut().from = from;
  a.layer.content->to = to;
  a.layer.stroke_px = stroke;
  a.layer.arrow_head = head;
  return a;
}

TEST(AnnotateShapesTest, HiddenAndTransparentLayersDrawNothing) {
  ShotLayer hidden = boxed(OverlayMode::box, 10, 10, 50, 30, 60, 40);
  hidden.layer.enabled = false;
  ShotLayer spotlight = boxed(OverlayMode::highlight, 10, 10, 50, 30, 60, 40);
  spotlight.layer.enabled = true;
  ShotLayer clear_box = boxed(OverlayMode::box, 10, 10, 50, 30, 60, 40);
  clear_box.layer.color = OverlayColor::transparent();
  ShotLayer clear_arrow = arrow({0.1f, 0.5f}, {0.9f, 0.5f}, 4, ArrowHead::filled);
  clear_arrow.layer.color = OverlayColor::transparent();
  for (const ShotLayer& l : {hidden, spotlight, clear_box, clear_arrow}) {
    Image img(60, 40, 200);
    const auto before = img.px;
    img.draw({l});
    EXPECT_EQ(img.px, before) << int(l.mode);
  }

  // A transparent mosaic still redacts: the two halves of the cell mix.
  Image img(60, 40, 0);
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 30; x < 60; ++x) img.at(x, y)[0] = img.at(x, y)[1] = img.at(x, y)[2] = 255;
  ShotLayer mosaic = boxed(OverlayMode::mosaic, 0, 0, 60, 40, 60, 40);
  mosaic.layer.color = OverlayColor::transparent();
  mosaic.layer.content_mut().mosaic_cell = 80;  // times K = 0.75: one 60-px cell
  img.draw({mosaic});
  EXPECT_EQ(img.bgr(0, 0), img.bgr(59, 39));
  EXPECT_EQ(img.bgr(0, 0)[0], 127);
}

TEST(AnnotateShapesTest, FilledArrowHeadEndsOnTheTip) {
  // From (10, 20) to (90, 20) on 100 x 40: the tip is the pixel edge x = 90.
  struct Case {
    float stroke;
    bool wide_at_77;  // the head (14 px for 4, 12 px for 2) reaches back past x = 77
  };
  for (const Case c : {Case{4, true}, Case{2, false}}) {
    Image img(100, 40);
    img.draw({arrow({0.1f, 0.5f}, {0.9f, 0.5f}, c.stroke, ArrowHead::filled)});
    EXPECT_EQ(img.bgr(88, 20), (std::array<int, 3>{0, 0, 255})) << c.stroke;
    EXPECT_TRUE(img.white(90, 20)) << c.stroke;
    EXPECT_TRUE(img.white(91, 20)) << c.stroke;
    EXPECT_EQ(!img.white(77, 15), c.wide_at_77) << c.stroke;
    EXPECT_TRUE(img.white(77, 12)) << c.stroke;
    EXPECT_FALSE(img.white(40, 20)) << c.stroke;  // the shaft
    EXPECT_TRUE(img.white(40, 14)) << c.stroke;
    EXPECT_EQ(img.at(88, 20)[3], 255);
    EXPECT_TRUE(img.white(10, 12));  // one head only
  }
}

TEST(AnnotateShapesTest, OpenHeadsAtBothEndsKeepTheShaftWhole) {
  Image img(100, 40);
  ShotLayer a = arrow({0.1f, 0.5f}, {0.9f, 0.5f}, 4, ArrowHead::open);
  a.layer.both_ends = true;
  img.draw({a});
  // Wings of 14 px back and 7 px across at both ends; the shaft reaches both tips.
  EXPECT_FALSE(img.white(83, 16));
  EXPECT_FALSE(img.white(16, 16));
  EXPECT_FALSE(img.white(89, 20));
  EXPECT_FALSE(img.white(10, 20));
  EXPECT_TRUE(img.white(50, 14));
}

TEST(AnnotateShapesTest, CurvedArrowWithoutContentUsesTheDefaultEnds) {
  Image img(100, 100);
  ShotLayer a = layer(OverlayMode::arrow);
  a.layer.content.reset();
  a.layer.path_kind = pivra::overlay::PathKind::curved;
  a.layer.arrow_head = ArrowHead::none;
  img.draw({a});
  EXPECT_FALSE(img.white(22, 52));
  EXPECT_FALSE(img.white(71, 32));
}

TEST(AnnotateShapesTest, UnroundedOutlineBlendsItsCornersTwice) {
  Image img(60, 40);
  ShotLayer o = boxed(OverlayMode::outline, 10, 10, 50, 30, 60, 40);
  o.layer.color = OverlayColor::rgb(0x000000);
  o.layer.opacity = 0.5f;
  o.layer.stroke_px = 4;
  img.draw({o});
  const int side = img.bgr(30, 11)[0], corner = img.bgr(11, 11)[0];
  EXPECT_NEAR(side, 127, 2);
  EXPECT_NEAR(corner, 63, 2);
  EXPECT_TRUE(img.white(30, 20));  // inside the outline
  EXPECT_TRUE(img.white(30, 8));   // the outline lies inside the box
  EXPECT_EQ(img.bgr(30, 13)[0], side);
}

TEST(AnnotateShapesTest, DottedStrokeRepeatsEveryFivePixels) {
  Image img(100, 40);
  ShotLayer pen = layer(OverlayMode::pen);
  pen.layer.color = OverlayColor::rgb(0x000000);
  pen.layer.stroke_px = 1;
  pen.layer.stroke_style = OverlayStrokeStyle::dotted;
  pen.layer.content_mut().points = {{0.1f, 20.5f / 40}, {0.9f, 20.5f / 40}};
  img.draw({pen});
  int dots = 0, gaps = 0;
  for (std::uint32_t x = 20; x < 70; ++x) {
    EXPECT_NEAR(img.bgr(x, 20)[0], img.bgr(x + 5, 20)[0], 3) << x;
    if (img.bgr(x, 20)[0] < 128) ++dots;
    if (img.white(x, 20)) ++gaps;
  }
  EXPECT_GT(dots, 0);
  EXPECT_GT(gaps, 0);
}

// A dashed outline at width 2 runs from its top-left corner: dashes of 8 px
// and gaps of 5.2 px (each dash's round ends reach 1 px further).
TEST(AnnotateShapesTest, DashedOutlineCarriesItsPatternFromTheCorner) {
  Image img(100, 50);
  ShotLayer o = boxed(OverlayMode::outline, 10, 10, 90, 40, 100, 50);
  o.layer.color = OverlayColor::rgb(0x000000);
  o.layer.opacity = 1;
  o.layer.stroke_px = 2;
  o.layer.stroke_style = OverlayStrokeStyle::dashed;
  img.draw({o});
  struct Probe {
    std::uint32_t x;
    bool drawn;
  };
  // Dashes over 10..18 and 23.2..31.2 along the top edge, gaps between.
  for (const Probe p : {Probe{14, true}, Probe{20, false}, Probe{21, false}, Probe{27, true}, Probe{33, false},
                        Probe{40, true}})
    EXPECT_EQ(!img.white(p.x, 10), p.drawn) << p.x;
  EXPECT_TRUE(img.white(50, 25));  // an outline: nothing inside
}

TEST(AnnotateShapesTest, PolygonSidesAreKeptBetweenThreeAndTwelve) {
  // One side is raised to a triangle: its top vertex, nothing at the box's top corners.
  Image img(60, 60);
  ShotLayer p = boxed(OverlayMode::box, 10, 10, 50, 50, 60, 60);
  p.layer.shape = pivra::overlay::OverlayShape::polygon;
  p.layer.polygon_sides = 1;
  p.layer.color = OverlayColor::rgb(0x000000);
  p.layer.opacity = 1;
  img.draw({p});
  EXPECT_FALSE(img.white(30, 12));
  EXPECT_TRUE(img.white(12, 12));
  EXPECT_TRUE(img.white(30, 48));  // a triangle's base lies at y = 40
  EXPECT_FALSE(img.white(30, 38));
}

}  // namespace
