// Visible watermarks drawn with the text rasteriser, and the digital option.
#include "render/shot/watermark.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/screenshot/watermark.h"

namespace pivra::shot_annotate {
namespace {

using settings::WatermarkAnchor;

std::vector<std::uint8_t> black(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4, 0);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

// The box of the pixels that are no longer black.
struct Ink {
  std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
  std::size_t count = 0;
};
Ink ink_of(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
  Ink ink;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto* p = &px[(std::size_t(y) * w + x) * 4];
      if (p[0] + p[1] + p[2] == 0) continue;
      ++ink.count;
      ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
      ink.x1 = std::max(ink.x1, x + 1), ink.y1 = std::max(ink.y1, y + 1);
    }
  return ink;
}

TEST(WatermarkSizeTest, TextSizeAndCornerMargin) {
  ShotWatermark w;
  EXPECT_NEAR(watermark_text_px(w, 1920, 1080), 58.32, 1e-3);
  EXPECT_EQ(watermark_text_px(w, 10, 10), 10);  // at least 10
  w.size = 5;                                   // used as 1
  EXPECT_EQ(watermark_text_px(w, 10000, 10000), 280);
  w.spacing = 1;
  EXPECT_NEAR(watermark_margin(w, 1000, 1000), 296, 1e-3);
  w.spacing = 0;
  EXPECT_NEAR(watermark_margin(w, 1000, 1000), 16, 1e-3);
}

TEST(WatermarkDrawTest, BlankTextsChangeNothing) {
  for (bool digital : {false, true}) {
    ShotWatermark w;
    w.text = "  ";
    w.digital = digital;
    auto px = black(64, 64);
    burn_watermark(px, 64, 64, w);
    EXPECT_EQ(px, black(64, 64));
  }
}

TEST(WatermarkDrawTest, DigitalWritesTheInvisibleCopyOnly) {
  ShotWatermark w;
  w.text = " abc ";
  w.digital = true;
  auto px = black(32, 32);
  burn_watermark(px, 32, 32, w);
  EXPECT_EQ(shot_watermark::read_lsb_watermark(px, 32, 32), "abc");
  const auto untouched = black(32, 32);
  for (std::size_t i = 0; i < px.size(); ++i)
    if (i % 4 != 0) {
      ASSERT_EQ(px[i], untouched[i]);
    }
}

TEST(WatermarkDrawTest, CornerTextSitsAtTheMargin) {
  const std::uint32_t W = 400, H = 300;
  struct Case {
    WatermarkAnchor anchor;
    bool right, bottom;
  } cases[] = {{WatermarkAnchor::top_left, false, false},
               {WatermarkAnchor::top_right, true, false},
               {WatermarkAnchor::bottom_left, false, true},
               {WatermarkAnchor::bottom_right, true, true}};
  for (const Case& c : cases) {
    ShotWatermark w;
    w.text = "Cobrune";
    w.anchor = c.anchor;
    w.angle = 0;
    w.opacity = 1;
    w.spacing = 0;  // margin 16
    auto px = black(W, H);
    burn_watermark(px, W, H, w);
    const Ink ink = ink_of(px, W, H);
    ASSERT_GT(ink.count, 0u);
    // The trimmed bitmap keeps a one-pixel margin around the ink.
    if (c.right) EXPECT_NEAR(double(ink.x1), W - 16.0, 2.0);
    else EXPECT_NEAR(double(ink.x0), 16.0, 2.0);
    if (c.bottom) EXPECT_NEAR(double(ink.y1), H - 16.0, 2.0);
    else EXPECT_NEAR(double(ink.y0), 16.0, 2.0);
  }
}

TEST(WatermarkDrawTest, TilesCoverTheImageAndFaintTextStaysFaint) {
  const std::uint32_t W = 300, H = 200;
  ShotWatermark w;
  w.text = "draft";
  w.opacity = 0;  // drawn at 0.05
  auto px = black(W, H);
  burn_watermark(px, W, H, w);
  const Ink ink = ink_of(px, W, H);
  ASSERT_GT(ink.count, 0u);
  EXPECT_LT(ink.x0, W / 4);
  EXPECT_GT(ink.x1, 3 * W / 4);
  std::uint8_t brightest = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) brightest = std::max(brightest, px[i]);
  EXPECT_LE(brightest, 14);  // white at 5 %
}

TEST(RotateBitmapTest, AngleTurnsTheBoxAndCarriesPoints) {
  Bitmap b{std::vector<std::uint8_t>(20 * 10 * 4, 255), 20, 10};
  const RotatedBitmap r = rotate_bitmap(b, 0.5f * 3.14159265f);
  EXPECT_EQ(r.bitmap.width, 10u);
  EXPECT_EQ(r.bitmap.height, 20u);
  // The text's top-left corner ends at the turned box's top-right.
  const auto q = rotated_point(r, {0, 0});
  EXPECT_NEAR(q[0], 10, 1e-3);
  EXPECT_NEAR(q[1], 0, 1e-3);
  // Below 0.008 rad nothing turns.
  const RotatedBitmap flat{b, 10, 5, 0, 0, 0.005f};
  EXPECT_EQ(rotated_point(flat, {3, 4}), (std::array<float, 2>{3, 4}));
}

}  // namespace
}  // namespace pivra::shot_annotate
