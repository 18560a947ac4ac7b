#include "model/annotation/text_layer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace pivra::shot_annotate;
using pivra::overlay::OverlayColor;
using pivra::overlay::OverlayLayer;
using pivra::overlay::OverlayMode;

TEST(TextLayerTest, WrapsByEstimatedAdvances) {
  struct Case {
    const char* text;
    float size, width;
    const char* wrapped;
  };
  const Case cases[] = {
      {"abc", 10, 15, "ab\nc"},          // 6.8 + 6.8 fits, a third 6.8 does not
      {"abc", 10, 1, "a\nb\nc"},         // the width is at least the font size
      {"ab\ncd", 10, 100, "ab\ncd"},     // existing breaks stay line ends
      {"a b", 10, 10.5f, "a \nb"},       // a space takes 3.4
      {"\u4e2d\u6587", 10, 15, "\u4e2d\n\u6587"},  // 10.8 each
      {"", 10, 15, ""},
      {"\n\n", 10, 15, "\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap_overlay_text(c.text, c.size, c.width), c.wrapped) << c.text;
  EXPECT_EQ(unwrap_overlay_soft_breaks("a\nb\r\nc"), "abc");
}

TEST(TextLayerTest, WidthEstimateIsTheWidestLine) {
  EXPECT_NEAR(overlay_text_visual_width("a b", 10), 14.2f, 1e-4);
  EXPECT_NEAR(overlay_text_visual_width("a\nabc", 10), 16.8f, 1e-4);
  EXPECT_NEAR(overlay_text_visual_width("\u4e2d", 10), 10.0f, 1e-4);
  EXPECT_EQ(overlay_text_visual_width("", 10), 0);
}

TEST(TextLayerTest, ScaleAndFontSizeFollowTheCanvas) {
  EXPECT_NEAR(canvas_text_scale(4000, 3000), 3000.0f / 1080, 1e-5);
  EXPECT_EQ(canvas_text_scale(500, 400), 0.75f);
  OverlayLayer l = OverlayLayer::for_mode(OverlayMode::text);
  l.content_mut().text_size = 300;
  EXPECT_EQ(text_font_px(l, 4000, 3000), 512);
  l.content->text_size = 24;
  const float fs = text_font_px(l, 1920, 1080);
  EXPECT_EQ(fs, 24);
  const TextPadding bare = text_padding(false, 0, fs);
  EXPECT_NEAR(bare.x, 5.28f, 1e-5);
  EXPECT_NEAR(bare.y, 2.4f, 1e-5);
  const TextPadding boxed = text_padding(true, 12, fs);
  EXPECT_EQ(boxed.x, 12);
  EXPECT_NEAR(boxed.y, 6, 1e-5);
}

TEST(TextLayerTest, TrimKeepsTheInkAndAOnePixelMargin) {
  Bitmap b;
  b.width = 6;
  b.height = 5;
  b.pixels.assign(6 * 5 * 4, 0);
  EXPECT_EQ(trim_bitmap(b).width, 6u);  // no ink: unchanged
  b.pixels[(2 * 6 + 3) * 4 + 3] = 12;   // too faint to count
  EXPECT_EQ(trim_bitmap(b).width, 6u);
  b.pixels[(2 * 6 + 3) * 4 + 3] = 13;
  b.pixels[(2 * 6 + 3) * 4 + 2] = 99;
  Bitmap t = trim_bitmap(b);
  EXPECT_EQ(t.width, 3u);  // columns 2..4
  EXPECT_EQ(t.height, 3u);
  EXPECT_EQ(t.pixels[(1 * 3 + 1) * 4 + 2], 99);
  b.pixels[3] = 200;  // ink at the corner: no margin before it
  t = trim_bitmap(b);
  EXPECT_EQ(t.width, 5u);
  EXPECT_EQ(t.height, 4u);
}

TEST(TextLayerTest, FittingKeepsTheTopLeftCorner) {
  // No GUI application in this test: the box comes from the width estimate.
  OverlayLayer l = OverlayLayer::for_mode(OverlayMode::text);
  l.content_mut().text_size = 20;
  l.center = {0.5f, 0.5f};
  const Rect before = text_box_px(l, 1080, 1080);
  fit_text_layer(l, "ab\ncd", 1080, 1080);
  EXPECT_EQ(l.view().text, "abcd");
  EXPECT_EQ(l.shape, pivra::overlay::OverlayShape::rounded_rect);
  const Rect after = text_box_px(l, 1080, 1080);
  EXPECT_NEAR(after.x, before.x, 0.01f);
  EXPECT_NEAR(after.y, before.y, 0.01f);
  // 4 letters of 0.56 * 20 plus 0.22 * 20 on both sides; one line of 1.25 * 20 plus 2 * 2.
  EXPECT_NEAR(after.w, 44.8f + 8.8f, 0.01f);
  EXPECT_NEAR(after.h, 25 + 4, 0.01f);

  // Blank text: the box fits a "W" and the text stays.
  fit_text_layer(l, "   ", 1080, 1080);
  EXPECT_EQ(l.view().text, "abcd");
  EXPECT_NEAR(text_box_px(l, 1080, 1080).w, 16 + 8.8f, 0.01f);

  // 10 px before the right edge the box still gets two font sizes.
  std::string wrapped = fit_text_layer_from(l, "abcdef", 1000, 1000, 990, 0);
  EXPECT_EQ(wrapped, "ab\ncd\nef");

  LayerList list{{OverlayMode::text, l, std::nullopt}, {OverlayMode::box, l, std::nullopt}};
  list[0].layer.content_mut().text = "abcdefgh";
  list[1].layer.content_mut().text = "abcdefgh";
  refit_text_layers(list, 60, 1000);
  EXPECT_NE(list[0].layer.view().text, "abcdefgh");
  EXPECT_EQ(list[1].layer.view().text, "abcdefgh");
}

TEST(TextLayerTest, BubbleTails) {
  const Rect box{100, 100, 200, 100};
  EXPECT_FALSE(text_bubble_triangle(box, {150, 150}, 30));
  EXPECT_FALSE(text_bubble_triangle(box, {200, 205}, 30));  // 5 px below the bottom's middle
  auto t = text_bubble_triangle(box, {200, 250}, 30);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t)[0], (Point{185, 198.5f}));
  EXPECT_EQ((*t)[1], (Point{200, 250}));
  EXPECT_EQ((*t)[2], (Point{215, 198.5f}));
  EXPECT_EQ(text_bubble_nearest_side(box, {90, 90}), BubbleSide::top);  // on the diagonal
  EXPECT_EQ(text_bubble_nearest_side(box, {350, 150}), BubbleSide::right);
  EXPECT_EQ(text_bubble_nearest_side(box, {50, 150}), BubbleSide::left);

  OverlayLayer l = OverlayLayer::for_mode(OverlayMode::text);
  EXPECT_FALSE(text_bubble_pts_on_canvas(l, 1000, 1000));
  l.content_mut().text_tail = Point{0.5f, 0.95f};
  EXPECT_TRUE(text_bubble_pts_on_canvas(l, 1000, 1000));
}

}  // namespace
