// Image overlays drawn with opacity and blend modes, and the flash comparison
// GIF.
#include "render/shot/image_overlay.h"

#include <gtest/gtest.h>

#include "media/testing/media_probe.h"
#include "model/screenshot/image.h"

namespace pivra::shot_image_overlay {
namespace {

ShotImageOverlay picture(std::uint32_t w, std::uint32_t h, bgra::Pixel colour) {
  ShotImageOverlay o;
  auto px = std::make_shared<std::vector<std::uint8_t>>();
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) px->insert(px->end(), colour.begin(), colour.end());
  o.pixels = px;
  o.width = w, o.height = h;
  return o;
}

std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, bgra::Pixel colour) {
  return *picture(w, h, colour).pixels;
}

TEST(ImageOverlayTest, OpacityVisibilityAndDifference) {
  ShotImageOverlay red = picture(2, 2, {0, 0, 255, 255});
  red.x = 1, red.y = 1;
  red.opacity = 0.0005f;
  const auto base = solid(4, 4, {255, 255, 255, 255});

  auto px = base;
  composite_image_overlays(px, 4, 4, {&red, 1}, false, false, 1);
  EXPECT_EQ(px, base);  // too faint to draw
  composite_image_overlays(px, 4, 4, {&red, 1}, false, true, 1);
  EXPECT_EQ((std::array<int, 4>{px[20], px[21], px[22], px[23]}), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ((std::array<int, 4>{px[0], px[1], px[2], px[3]}), (std::array<int, 4>{255, 255, 255, 255}));

  auto hidden = base;
  red.visible = false;
  composite_image_overlays(hidden, 4, 4, {&red, 1}, false, true, 1);
  red.visible = true;
  composite_image_overlays(hidden, 4, 4, {&red, 1}, true, true, 1);  // hide all
  EXPECT_EQ(hidden, base);

  // Pure white in difference mode over white gives black.
  ShotImageOverlay white = picture(4, 4, {255, 255, 255, 255});
  white.blend = BlendMode::difference;
  auto diff = base;
  composite_image_overlays(diff, 4, 4, {&white, 1}, false, true, 1);
  EXPECT_EQ(diff, solid(4, 4, {0, 0, 0, 255}));

  // Half opacity: half-way in each channel, the canvas stays opaque.
  ShotImageOverlay half = picture(4, 4, {0, 0, 0, 255});
  half.opacity = 0.5f;
  auto mixed = base;
  composite_image_overlays(mixed, 4, 4, {&half, 1}, false, false, 1);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(mixed[c], 127, 1);
  EXPECT_EQ(mixed[3], 255);

  // The scale maps canvas units to pixels: a 1 × 1 picture at (1, 1) drawn 2 × 2 at (2, 2).
  ShotImageOverlay dot = picture(1, 1, {0, 0, 0, 255});
  dot.x = 1, dot.y = 1;
  auto scaled = base;
  composite_image_overlays(scaled, 4, 4, {&dot, 1}, false, true, 2);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x)
      EXPECT_EQ(scaled[(y * 4 + x) * 4], (x >= 2 && y >= 2) ? 0 : 255) << x << "," << y;
}

TEST(CompareGifTest, TwoFramesAlternateAtTheFlashDelay) {
  media::testing::TempDir dir;
  const auto shot = solid(8, 6, {255, 255, 255, 255});
  ShotImageOverlay mark = picture(4, 3, {0, 0, 255, 255});
  const auto frames = compare_frames(shot, 8, 6, {&mark, 1}, 1);
  EXPECT_EQ(frames[0].pixels, shot);
  EXPECT_NE(frames[1].pixels, shot);

  const auto path = dir.path() / "compare.gif";
  ASSERT_TRUE(write_compare_gif(path, shot, 8, 6, {&mark, 1}, 1, 700));
  const auto gif = media::testing::read_gif(path);
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 8);
  EXPECT_EQ(gif->height, 6);
  ASSERT_EQ(gif->frames.size(), 2u);
  for (const auto& f : gif->frames) EXPECT_EQ(f.delay_cs, screenshot::gif_delay_cs(700));
  EXPECT_EQ(screenshot::gif_delay_cs(700), 70);
  // The last frame shows the overlay: red in its corner, white beside it.
  EXPECT_EQ(gif->last_canvas[0], 255);
  EXPECT_LT(gif->last_canvas[1], 40);
  const std::size_t beside = (std::size_t(5) * 8 + 7) * 4;
  EXPECT_GT(gif->last_canvas[beside + 1], 215);
}

}  // namespace
}  // namespace pivra::shot_image_overlay
