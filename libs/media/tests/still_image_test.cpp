// The still PNG writer: read back by libpng, pixel for pixel, in the colour
// type its pixels call for.
#include "media/still_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pivra::media::still {
namespace {

struct Decoded {
  int colour_type = -1;
  std::vector<std::uint8_t> bgra;
};

// The file's colour type (IHDR) and its pixels as BGRA, through libpng.
Decoded decode(const std::vector<std::uint8_t>& file) {
  Decoded out;
  if (file.size() < 26) return out;
  out.colour_type = file[25];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
  image.format = PNG_FORMAT_BGRA;
  out.bgra.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.bgra.data(), 0, nullptr)) out.bgra.clear();
  return out;
}

using Pixel = std::function<std::array<std::uint8_t, 4>(std::uint32_t x, std::uint32_t y)>;

std::vector<std::uint8_t> image_of(std::uint32_t w, std::uint32_t h, const Pixel& pixel) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) std::memcpy(&px[(std::size_t{y} * w + x) * 4], pixel(x, y).data(), 4);
  return px;
}

TEST(StillPngTest, OpaqueShotsAreRgbAndEveryPixelComesBack) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    Pixel pixel;
    int colour_type;  // 2 RGB, 6 RGBA
  };
  // Terminal-like rows of text on a flat panel: every filter gets its rows.
  const Pixel screen = [](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    const bool ink = y % 14 < 9 && (x * 7 + y * 3) % 11 < 4 && x > 8;
    const std::uint8_t v = ink ? 220 : 30;
    return {v, std::uint8_t(v + y % 3), std::uint8_t(ink ? 200 : 30 + x / 64), 255};
  };
  const Pixel noise = [](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    const std::uint32_t h = (x * 2654435761u) ^ (y * 40503u + 17);
    return {std::uint8_t(h), std::uint8_t(h >> 8), std::uint8_t(h >> 16), 255};
  };
  const Pixel gradient = [](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
    return {std::uint8_t(x), std::uint8_t(y), std::uint8_t((x + y) / 2), 255};
  };
  const std::vector<Case> cases = {
      {"one opaque pixel", 1, 1, [](auto, auto) { return std::array<std::uint8_t, 4>{1, 2, 3, 255}; }, 2},
      {"terminal rows, odd width", 333, 120, screen, 2},
      {"noise", 64, 48, noise, 2},
      {"gradient", 256, 256, gradient, 2},
      {"a single translucent pixel keeps alpha", 40, 30,
       [&](std::uint32_t x, std::uint32_t y) {
         auto p = screen(x, y);
         if (x == 39 && y == 29) p[3] = 128;
         return p;
       },
       6},
      {"transparent corners", 50, 20,
       [&](std::uint32_t x, std::uint32_t y) {
         auto p = gradient(x, y);
         if ((x < 4 || x > 45) && (y < 4 || y > 15)) p = {0, 0, 0, 0};
         return p;
       },
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto px = image_of(c.width, c.height, c.pixel);
    const auto png = encode_png_bgra(px, c.width, c.height);
    ASSERT_TRUE(png) << png.error();
    const Decoded back = decode(*png);
    EXPECT_EQ(back.colour_type, c.colour_type);
    EXPECT_EQ(back.bgra, px);
  }
}

TEST(StillPngTest, BadInputIsRefused) {
  const std::vector<std::uint8_t> px(4 * 4 * 4 - 1, 255);
  EXPECT_EQ(encode_png_bgra(px, 4, 4).error(), "png: pixel buffer too short");
  EXPECT_EQ(encode_png_bgra(px, 0, 4).error(), "png: empty image");
}

}  // namespace
}  // namespace pivra::media::still
