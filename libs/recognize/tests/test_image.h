#pragma once
// Test pictures for the recognisers: a BGRA image of one colour with text
// (drawn by the text rasteriser) and QR codes (zxing-cpp's writer) on it.

#include <gtest/gtest.h>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recognize/text_raster.h"

namespace pivra::recognize::test_images {

// A BGRA image of one colour.
struct TestImage {
  std::uint32_t width, height;
  std::vector<std::uint8_t> bgra;
  TestImage(std::uint32_t w, std::uint32_t h, std::uint8_t grey = 255)
      : width(w), height(h), bgra(std::size_t{w} * h * 4, grey) {}

  // Composites a premultiplied BGRA bitmap at (x, y), clipped to the image.
  void draw(const text_raster::Bitmap& b, int x0, int y0) {
    for (std::uint32_t y = 0; y < b.height; ++y) {
      for (std::uint32_t x = 0; x < b.width; ++x) {
        const int tx = x0 + static_cast<int>(x), ty = y0 + static_cast<int>(y);
        if (tx < 0 || ty < 0 || tx >= static_cast<int>(width) || ty >= static_cast<int>(height)) {
          continue;
        }
        const std::uint8_t* s = &b.pixels[(std::size_t{y} * b.width + x) * 4];
        std::uint8_t* d = &bgra[(std::size_t(ty) * width + tx) * 4];
        for (int c = 0; c < 3; ++c) {
          d[c] = static_cast<std::uint8_t>(s[c] + d[c] * (255 - s[3]) / 255);
        }
      }
    }
  }

  void draw_text(const char* text, float size, int x, int y, std::uint32_t color = 0xff000000,
                 std::optional<std::string_view> font = std::nullopt) {
    const auto bitmap = text_raster::rasterize_text_font(text, color, false, font, size);
    ASSERT_TRUE(bitmap);
    draw(*bitmap, x, y);
  }

  // A grey rectangle [x0, x1) x [y0, y1), clipped to the image.
  void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t grey) {
    for (std::uint32_t y = y0; y < std::min(y1, height); ++y)
      for (std::uint32_t x = x0; x < std::min(x1, width); ++x)
        for (int c = 0; c < 3; ++c) bgra[(std::size_t{y} * width + x) * 4 + c] = grey;
  }

  // Draws the code without quiet zone, `module` pixels per module, from (x0, y0).
  void draw_qr(const std::string& payload, int x0, int y0, int module) {
    const ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                   .setMargin(0)
                                   .encode(std::wstring(payload.begin(), payload.end()), 1, 1);
    for (int y = 0; y < m.height() * module; ++y) {
      for (int x = 0; x < m.width() * module; ++x) {
        if (m.get(x / module, y / module)) {
          std::uint8_t* d = &bgra[(std::size_t(y0 + y) * width + x0 + x) * 4];
          d[0] = d[1] = d[2] = 0;
        }
      }
    }
  }

};

}  // namespace pivra::recognize::test_images
