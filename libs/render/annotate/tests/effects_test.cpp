// Text, steps and the effects that work on the pixels themselves.
#include <gtest/gtest.h>

#include <cmath>

#include "render/annotate/pixels.h"
#include "render/annotate/tests/fixture.h"

namespace {

using namespace annotate_test;
using pivra::annotate::Frame;
using pivra::annotate::SpotlightCache;

// Blue = x, green = y: every cell mean tells where it was taken.
Image ramp(std::uint32_t w, std::uint32_t h) {
  Image img(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) img.at(x, y)[0] = std::uint8_t(x), img.at(x, y)[1] = std::uint8_t(y);
  return img;
}

TEST(AnnotateEffectsTest, AutomaticMosaicCellsFollowTheBox) {
  struct Case {
    std::uint32_t w, h;
    std::uint32_t cell;
  };
  for (const Case c : {Case{300, 120, 10}, Case{60, 60, 8}, Case{600, 600, 24}}) {
    Image img = ramp(c.w, c.h);
    img.draw({boxed(OverlayMode::mosaic, 0, 0, float(c.w), float(c.h), float(c.w), float(c.h))});
    const std::uint32_t n = c.cell;
    EXPECT_EQ(img.bgr(0, 0), img.bgr(n - 1, n - 1)) << c.w;
    EXPECT_NE(img.bgr(n - 1, 0), img.bgr(n, 0)) << c.w;
    EXPECT_NE(img.bgr(0, n - 1), img.bgr(0, n)) << c.w;
    EXPECT_EQ(img.bgr(0, 0)[0], int(n - 1) / 2) << c.w;  // truncated mean of 0..n-1
  }
}

TEST(AnnotateEffectsTest, BoxBlurTakesTruncatedMeansTwice) {
  Image img(5, 1, 0);
  img.at(2, 0)[0] = 90;
  pivra::annotate::box_blur_rect(Frame{img.px.data(), 5, 1}, {0, 0, 5, 1}, 1);
  std::vector<int> blue;
  for (std::uint32_t x = 0; x < 5; ++x) blue.push_back(img.bgr(x, 0)[0]);
  EXPECT_EQ(blue, (std::vector<int>{15, 20, 30, 20, 15}));
  EXPECT_EQ(img.at(2, 0)[3], 255);
}

TEST(AnnotateEffectsTest, SecureMosaicShufflesAndBlurs) {
  Image a = ramp(120, 60), b = ramp(120, 60);
  ShotLayer secure = boxed(OverlayMode::mosaic, 0, 0, 120, 60, 120, 60);
  secure.layer.content_mut().mosaic_style = pivra::overlay::MosaicStyle::blur_secure;
  a.draw({secure});
  b.draw({secure});
  EXPECT_EQ(a.px, b.px);  // the same on every run
  Image smooth = ramp(120, 60);
  secure.layer.content->mosaic_style = pivra::overlay::MosaicStyle::blur_smooth;
  smooth.draw({secure});
  EXPECT_NE(a.px, smooth.px);
}

TEST(AnnotateEffectsTest, TextBackgroundTailAndGlyphs) {
  struct Case {
    const char* text;
    OverlayColor color;
    bool glyphs;
  };
  for (const Case c : {Case{"H", OverlayColor::rgb(0x000000), true}, Case{"   ", OverlayColor::rgb(0x000000), false},
                       Case{"H", OverlayColor::transparent(), false}}) {
    Image img(200, 100);
    ShotLayer t = boxed(OverlayMode::text, 20, 20, 120, 60, 200, 100);
    t.layer.color = c.color;
    t.layer.opacity = 1;
    t.layer.content_mut().text = c.text;
    t.layer.content->text_size = 28;
    t.layer.content->text_bg_color = OverlayColor::rgb(0x00FF00);
    t.layer.content->text_tail = Point{0.35f, 0.95f};
    img.draw({t});
    EXPECT_EQ(img.bgr(110, 50), (std::array<int, 3>{0, 255, 0})) << c.text;  // background
    EXPECT_EQ(img.bgr(70, 75), (std::array<int, 3>{0, 255, 0})) << c.text;   // tail
    int ink = 0;
    for (std::uint32_t y = 20; y < 60; ++y)
      for (std::uint32_t x = 20; x < 120; ++x) ink += img.bgr(x, y)[1] < 128;
    EXPECT_EQ(ink > 0, c.glyphs) << c.text;
  }
}

TEST(AnnotateEffectsTest, EmptyStepLabelShowsOne) {
  Image empty(80, 80), one(80, 80);
  ShotLayer s = layer(OverlayMode::step);
  s.layer.size = 0.5f;
  s.layer.content_mut().text = "";
  empty.draw({s});
  s.layer.content->text = "1";
  one.draw({s});
  EXPECT_EQ(empty.px, one.px);
  int white_inside = 0;
  for (std::uint32_t y = 30; y < 50; ++y)
    for (std::uint32_t x = 30; x < 50; ++x) white_inside += one.bgr(x, y)[0] > 200;
  EXPECT_GT(white_inside, 0);  // the label on the red disc
  EXPECT_EQ(one.bgr(28, 40), (std::array<int, 3>{0x44, 0x44, 0xEF}));
}

TEST(AnnotateEffectsTest, NearlyLevelHighlighterIsOneStraightBand) {
  Image wavy(200, 100), straight(200, 100);
  ShotLayer h = layer(OverlayMode::highlighter);
  h.layer.content_mut().points = {{0.1f, 0.5f}, {0.5f, 0.52f}, {0.9f, 0.48f}};
  wavy.draw({h});
  h.layer.content->points = {{0.1f, 0.5f}, {0.9f, 0.5f}};
  straight.draw({h});
  EXPECT_EQ(wavy.px, straight.px);
  // Multiplied yellow: blue falls, red nearly stays.
  EXPECT_LT(straight.bgr(100, 50)[0], 200);
  EXPECT_GT(straight.bgr(100, 50)[2], 240);
  EXPECT_TRUE(straight.white(100, 20));
}

TEST(AnnotateEffectsTest, MagnifierZoomsByTwoUnlessTold) {
  struct Case {
    std::optional<float> magnify;
    float zoom;
  };
  for (const Case c : {Case{std::nullopt, 2}, Case{20.0f, 8}, Case{3.0f, 3}}) {
    Image img = ramp(100, 100);
    ShotLayer m = boxed(OverlayMode::magnifier, 20, 20, 80, 80, 100, 100);
    m.layer.color = OverlayColor::transparent();
    m.layer.content_mut().magnify = c.magnify;
    img.draw({m});
    // Pixel 60 shows the ramp at 50 + 10.5 / zoom (pixel centres at +0.5).
    const float expected = 50 + 10.5f / c.zoom - 0.5f;
    EXPECT_NEAR(img.bgr(60, 50)[0], expected, 1.0f) << c.zoom;
  }
}

TEST(AnnotateEffectsTest, SpotlightBlursOnceAndKeepsItsHole) {
  const std::uint32_t w = 1920, h = 1080;
  Image src = ramp(w, h);
  ShotLayer spot = boxed(OverlayMode::highlight, 400, 300, 800, 600, float(w), float(h));
  spot.layer.enabled = true;
  const std::vector<ShotLayer> layers{spot};
  SpotlightCache cache;
  auto out = pivra::annotate::burn_in_scaled(src.px, w, h, layers, cache, float(w), float(h), float(w));
  EXPECT_EQ(cache.radius, 12);  // round(1080 / 90)
  EXPECT_EQ(cache.blurs, 1u);
  pivra::annotate::burn_in_scaled(src.px, w, h, layers, cache, float(w), float(h), float(w));
  EXPECT_EQ(cache.blurs, 1u);

  auto px = [&](std::uint32_t x, std::uint32_t y) { return &out[(std::size_t{y} * w + x) * 4]; };
  EXPECT_EQ(px(600, 450)[0], src.at(600, 450)[0]);  // inside the hole
  EXPECT_EQ(px(600, 450)[1], src.at(600, 450)[1]);
  // Outside: tinted towards #243044 at 0.36.
  EXPECT_LT(px(100, 100)[2], 200);
  EXPECT_EQ(px(100, 100)[3], 255);

  // Another tint is drawn from the same blur, and a kept cache draws what a
  // fresh one would.
  auto dimmer = layers;
  dimmer[0].layer.opacity = 0.7f;
  const auto again = pivra::annotate::burn_in_scaled(src.px, w, h, dimmer, cache, float(w), float(h), float(w));
  EXPECT_EQ(cache.blurs, 1u);
  SpotlightCache fresh;
  EXPECT_EQ(again, pivra::annotate::burn_in_scaled(src.px, w, h, dimmer, fresh, float(w), float(h), float(w)));
  EXPECT_LT(again[(100 * std::size_t{w} + 100) * 4 + 2], px(100, 100)[2]);

  // An unusable buffer comes back as it was.
  std::vector<std::uint8_t> tiny(8, 7);
  EXPECT_EQ(pivra::annotate::burn_in_scaled(tiny, 4, 4, layers, cache, 4, 4, 4), tiny);
}

}  // namespace
