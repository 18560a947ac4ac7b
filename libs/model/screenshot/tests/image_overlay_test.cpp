// The overlay's fit on the canvas and the general image decoder.
#include "model/screenshot/image_overlay.h"

#include <gtest/gtest.h>

#include "media/still_image.h"

namespace pivra::shot_image_overlay {
namespace {

TEST(ImageOverlayTest, FitCenterShrinksButNeverEnlarges) {
  struct Case {
    std::uint32_t w, h, cw, ch;
    float scale, x, y;
  } cases[] = {
      {4000, 1000, 2000, 1000, 0.5f, 0, 250},
      {10, 10, 2000, 1000, 1, 995, 495},
      {100000, 10, 1000, 1000, 0.05f, -2000, 499.75f},
  };
  for (const Case& c : cases) {
    ShotImageOverlay o;
    o.width = c.w, o.height = c.h;
    o.fit_center(c.cw, c.ch);
    EXPECT_FLOAT_EQ(o.scale, c.scale);
    EXPECT_FLOAT_EQ(o.x, c.x);
    EXPECT_FLOAT_EQ(o.y, c.y);
  }
}

TEST(ImageOverlayTest, DecodesIntoBgraAndReportsErrors) {
  const std::vector<std::uint8_t> pixel_rows = {30, 20, 10, 200, 30, 20, 10, 200, 30, 20, 10, 200,
                                                30, 20, 10, 200, 30, 20, 10, 200, 30, 20, 10, 200};
  const auto png = media::still::encode_png_bgra(pixel_rows, 3, 2);
  ASSERT_TRUE(png) << png.error();
  const auto decoded = decode_image_bgra(*png);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  EXPECT_EQ(decoded->pixels, pixel_rows);

  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  const auto bad = decode_image_bgra(junk);
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().empty());
  const auto missing = decode_image_bgra_path("/nonexistent/picture.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace pivra::shot_image_overlay
