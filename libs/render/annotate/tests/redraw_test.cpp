// A kept drawing redrawn around the layers that changed must equal a drawing
// made from nothing, whatever the edit and whatever reads the pixels below.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "render/annotate/tests/fixture.h"

namespace {

using namespace annotate_test;
using pivra::annotate::SpotlightCache;

constexpr std::uint32_t kW = 960, kH = 540;

// Stripes and a ramp, so that blurs, mosaics and the lens change something.
Image desktop() {
  Image img(kW, kH);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      auto* p = img.at(x, y);
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = (x / 7 + y / 5) % 2 ? 230 : 20;
    }
  return img;
}

ShotLayer box(OverlayMode mode, float x0, float y0, float x1, float y1) {
  ShotLayer l = boxed(mode, x0, y0, x1, y1, float(kW), float(kH));
  l.layer.enabled = true;
  return l;
}

ShotLayer arrow(Point from, Point to) {
  ShotLayer a = layer(OverlayMode::arrow);
  a.layer.color = OverlayColor::rgb(0xFF0000);
  a.layer.content_mut().from = from;
  a.layer.content->to = to;
  a.layer.stroke_px = 6;
  return a;
}

ShotLayer brush(OverlayMode mode, std::vector<Point> points, float stroke) {
  ShotLayer l = layer(mode);
  l.layer.content_mut().points = std::move(points);
  l.layer.stroke_px = stroke;
  return l;
}

// Indices into the scene below.
enum : std::size_t { kSpot, kBlur, kBrushBlur, kMosaic, kLens, kArrowA, kArrowB, kText, kStep, kOutline, kPen, kMarker };

std::vector<ShotLayer> scene() {
  ShotLayer text = box(OverlayMode::text, 600, 380, 760, 430);
  text.layer.color = OverlayColor::rgb(0x102030);
  text.layer.content_mut().text = "Label";
  text.layer.content->text_size = 24;
  text.layer.content->text_bg_color = OverlayColor::rgb(0xFFEE00);
  return {box(OverlayMode::highlight, 300, 150, 520, 330),
          box(OverlayMode::blur, 40, 40, 200, 140),
          brush(OverlayMode::blur, {{0.3f, 0.75f}, {0.45f, 0.8f}}, 10),
          box(OverlayMode::mosaic, 700, 60, 860, 180),
          box(OverlayMode::magnifier, 560, 200, 660, 300),
          arrow({0.05f, 0.9f}, {0.15f, 0.7f}),
          arrow({0.9f, 0.9f}, {0.8f, 0.6f}),
          text,
          box(OverlayMode::step, 880, 300, 920, 340),
          box(OverlayMode::outline, 60, 400, 180, 500),
          brush(OverlayMode::pen, {{0.6f, 0.05f}, {0.7f, 0.1f}, {0.65f, 0.2f}}, 4),
          brush(OverlayMode::highlighter, {{0.1f, 0.55f}, {0.25f, 0.56f}}, 12)};
}

std::vector<std::uint8_t> draw(const Image& src, const std::vector<ShotLayer>& layers, SpotlightCache& cache) {
  return pivra::annotate::burn_in_scaled(src.px, kW, kH, layers, cache, float(kW), float(kH), float(kW));
}

void move(ShotLayer& l, float dx, float dy) {
  l.layer.center[0] += dx, l.layer.center[1] += dy;
  if (l.layer.content) {
    l.layer.content->from[0] += dx, l.layer.content->from[1] += dy;
    l.layer.content->to[0] += dx, l.layer.content->to[1] += dy;
    for (auto& p : l.layer.content->points) p[0] += dx, p[1] += dy;
  }
}

TEST(AnnotateRedrawTest, AKeptDrawingRedrawnAroundEditsEqualsAFreshOne) {
  struct Edit {
    const char* what;
    std::function<void(std::vector<ShotLayer>&)> apply;
    bool partial;
  };
  const std::vector<Edit> edits{
      {"nothing", [](auto&) {}, true},
      {"an arrow moved in the open", [](auto& l) { move(l[kArrowA], 0.02f, -0.03f); }, true},
      {"an arrow moved onto the blur", [](auto& l) { move(l[kArrowA], 0, -0.6f); }, true},
      {"the blur moved under the arrow", [](auto& l) { move(l[kBlur], 0.01f, 0.02f); }, true},
      {"the lens moved over the spotlight's edge", [](auto& l) { move(l[kLens], -0.05f, 0); }, true},
      {"the brush blur moved", [](auto& l) { move(l[kBrushBlur], 0.03f, -0.02f); }, true},
      {"the mosaic restyled",
       [](auto& l) { l[kMosaic].layer.content_mut().mosaic_style = pivra::overlay::MosaicStyle::blur_secure; }, true},
      {"the text recoloured and hidden",
       [](auto& l) {
         l[kText].layer.color = OverlayColor::rgb(0xFF00FF);
         l[kStep].layer.enabled = false;
       },
       true},
      {"the outline turned", [](auto& l) { l[kOutline].layer.rotate = 30; }, true},
      {"an arrow added on top", [](auto& l) { l.push_back(arrow({0.4f, 0.1f}, {0.5f, 0.3f})); }, true},
      {"the pen deleted", [](auto& l) { l.erase(l.begin() + std::ptrdiff_t(kPen)); }, true},
      {"the spotlight moved", [](auto& l) { move(l[kSpot], 0.05f, 0.05f); }, false},
  };
  const Image src = desktop();
  SpotlightCache kept;
  kept.keep_last = true;
  std::vector<ShotLayer> layers = scene();
  EXPECT_EQ(draw(src, layers, kept), [&] {
    SpotlightCache fresh;
    return draw(src, layers, fresh);
  }());
  // Each edit on top of the last: the kept drawing is redrawn again and again.
  for (const Edit& e : edits) {
    const std::uint32_t partial_before = kept.partial_draws;
    e.apply(layers);
    const auto redrawn = draw(src, layers, kept);
    SpotlightCache fresh;
    EXPECT_TRUE(redrawn == draw(src, layers, fresh)) << e.what;
    EXPECT_EQ(kept.partial_draws - partial_before, e.partial ? 1u : 0u) << e.what;
  }
  EXPECT_EQ(kept.blurs, 1u);  // the spotlight's blur outlived every edit
}

TEST(AnnotateRedrawTest, AnotherShotOrScaleIsDrawnWhole) {
  const Image a = desktop(), b = desktop();
  SpotlightCache kept;
  kept.keep_last = true;
  const auto layers = scene();
  draw(a, layers, kept);
  SpotlightCache fresh;
  EXPECT_EQ(draw(b, layers, kept), draw(b, layers, fresh));
  EXPECT_EQ(kept.partial_draws, 0u);
  const auto half = pivra::annotate::burn_in_scaled(b.px, kW, kH, layers, kept, float(kW) / 2, float(kH) / 2, float(kW));
  SpotlightCache fresh2;
  EXPECT_EQ(half, pivra::annotate::burn_in_scaled(b.px, kW, kH, layers, fresh2, float(kW) / 2, float(kH) / 2, float(kW)));
  EXPECT_EQ(kept.partial_draws, 0u);
}

}  // namespace

// The layers a drag moves, redrawn over the still ones in place frame after
// frame: each frame equals the still picture with the layers drawn on it
// anew, and every pixel that changed lies in what the redraw reports.
TEST(AnnotateRedrawTest, LayersRedrawnInPlaceOverAStillPictureEqualADrawingAnew) {
  using pivra::overlay::Rect;
  const Image src = desktop();
  SpotlightCache cache;
  std::vector<ShotLayer> still = scene();
  still.erase(still.begin() + std::ptrdiff_t(kArrowA));
  const std::vector<std::uint8_t> base = draw(src, still, cache);
  const ShotLayer a = scene()[kArrowA];
  auto moved = [](ShotLayer l, float dx, float dy) {
    move(l, dx, dy);
    return l;
  };
  const struct Frame {
    const char* what;
    std::vector<ShotLayer> over;
  } frames[] = {
      {"an arrow in the open", {a}},
      {"the arrow onto the blur and the lens", {moved(a, 0.5f, -0.6f)}},
      {"two layers at once", {moved(a, 0.1f, -0.1f), moved(scene()[kPen], -0.1f, 0.2f)}},
      {"half off the picture", {moved(a, -0.12f, 0.05f)}},
      {"none any more", {}},
      {"back in the open", {moved(a, 0.3f, 0)}},
  };
  std::vector<std::uint8_t> picture = base;
  std::vector<Rect> drawn;
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.what);
    const std::vector<std::uint8_t> before = picture;
    std::vector<Rect> changed;
    ASSERT_TRUE(pivra::annotate::redraw_layers_over(base, picture, kW, kH, f.over, float(kW), float(kH), float(kW),
                                                    drawn, changed));
    Image anew(kW, kH);
    anew.px = base;
    anew.draw(f.over);
    EXPECT_TRUE(picture == anew.px);
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        const std::size_t i = (std::size_t{y} * kW + x) * 4;
        if (std::equal(&before[i], &before[i] + 4, &picture[i])) continue;
        const bool reported = std::ranges::any_of(changed, [&](const Rect& r) {
          return float(x) >= r.x && float(x) < r.x + r.w && float(y) >= r.y && float(y) < r.y + r.h;
        });
        ASSERT_TRUE(reported) << x << "," << y;
      }
  }
  // A spotlight has no reach of its own: nothing is touched, the caller draws anew.
  const std::vector<std::uint8_t> kept = picture;
  std::vector<Rect> changed;
  const std::vector<ShotLayer> spot{scene()[kSpot]};
  EXPECT_FALSE(pivra::annotate::redraw_layers_over(base, picture, kW, kH, spot, float(kW), float(kH), float(kW), drawn,
                                                   changed));
  EXPECT_TRUE(picture == kept);
  EXPECT_TRUE(changed.empty());
}

// The reach in parts holds every pixel an outline draws; an upright box's
// outline leaves its middle out, other outlines keep the one box.
TEST(AnnotateRedrawTest, AnOutlinesReachInPartsHoldsAllItDraws) {
  using pivra::overlay::OverlayShape;
  using pivra::overlay::OverlayStrokeStyle;
  struct Row {
    const char* what;
    OverlayShape shape;
    float stroke, round, rotate;
    OverlayStrokeStyle style;
    std::size_t parts;
  };
  const Row rows[] = {
      {"thin rectangle", OverlayShape::rectangle, 2, 0, 0, OverlayStrokeStyle::solid, 4},
      {"thick rectangle", OverlayShape::rectangle, 9, 0, 0, OverlayStrokeStyle::solid, 4},
      {"rounded", OverlayShape::rounded_rect, 4, 0.2f, 0, OverlayStrokeStyle::solid, 4},
      {"barely rounded, dashed", OverlayShape::rounded_rect, 3, 0.004f, 0, OverlayStrokeStyle::dashed, 4},
      {"dotted", OverlayShape::rectangle, 5, 0, 0, OverlayStrokeStyle::dotted, 4},
      {"rounded to a pill: no middle left", OverlayShape::rounded_rect, 4, 0.5f, 0, OverlayStrokeStyle::solid, 1},
      {"turned", OverlayShape::rectangle, 4, 0, 20, OverlayStrokeStyle::solid, 1},
      {"ellipse", OverlayShape::ellipse, 4, 0, 0, OverlayStrokeStyle::solid, 1},
  };
  constexpr std::uint32_t kW = 240, kH = 180;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ShotLayer l = boxed(OverlayMode::outline, 40.3f, 30.6f, 190.2f, 140.5f, kW, kH);
    l.layer.shape = row.shape;
    l.layer.stroke_px = row.stroke;
    l.layer.round = row.round;
    l.layer.rotate = row.rotate;
    l.layer.stroke_style = row.style;
    l.layer.color = OverlayColor::from("#FF0000");
    const auto parts = pivra::annotate::layer_reach_parts_scaled(l, kW, kH, float(kW), float(kH), float(kW));
    ASSERT_EQ(parts.size(), row.parts);
    auto inside = [&](std::uint32_t x, std::uint32_t y) {
      for (const auto& r : parts)
        if (float(x) >= r.x && float(x) < r.x + r.w && float(y) >= r.y && float(y) < r.y + r.h) return true;
      return false;
    };
    Image img(kW, kH);
    img.draw({l});
    std::size_t drawn = 0, outside = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x)
        if (!img.white(x, y)) {
          ++drawn;
          if (!inside(x, y)) ++outside;
        }
    EXPECT_GT(drawn, 100u);
    EXPECT_EQ(outside, 0u);
    if (row.parts == 4) {
      EXPECT_FALSE(inside(115, 85));  // the middle is not repainted
    }
  }
}
