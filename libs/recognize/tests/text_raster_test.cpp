#include "recognize/text_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using pivra::recognize::text_raster::Bitmap;
using pivra::recognize::text_raster::rasterize_text_font;

constexpr std::uint32_t kOpaqueBlack = 0xff000000;
constexpr std::uint32_t kOpaqueRed = 0xff0000ff;

// First and last rows that hold any visible pixel.
std::pair<int, int> ink_rows(const Bitmap& b) {
  int first = -1, last = -1;
  for (std::uint32_t y = 0; y < b.height; ++y) {
    for (std::uint32_t x = 0; x < b.width; ++x) {
      if (b.pixels[(y * b.width + x) * 4 + 3] != 0) {
        if (first < 0) first = static_cast<int>(y);
        last = static_cast<int>(y);
        break;
      }
    }
  }
  return {first, last};
}

TEST(TextRasterTest, NothingForAnEmptyTextOrASizeThatIsNotPositiveAndFinite) {
  struct Case {
    const char* text;
    float size;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case c : {Case{"", 20}, Case{"a", 0}, Case{"a", -3}, Case{"a", nan}, Case{"a", inf}}) {
    EXPECT_FALSE(rasterize_text_font(c.text, kOpaqueBlack, false, std::nullopt, c.size))
        << c.text << " " << c.size;
  }
}

// The ink's width: from the first to the last column with a visible pixel.
int ink_width(const Bitmap& b) {
  int first = -1, last = -1;
  for (std::uint32_t x = 0; x < b.width; ++x)
    for (std::uint32_t y = 0; y < b.height; ++y)
      if (b.pixels[(y * b.width + x) * 4 + 3] != 0) {
        if (first < 0) first = static_cast<int>(x);
        last = static_cast<int>(x);
        break;
      }
  return first < 0 ? 0 : last - first + 1;
}

// A fractional size is drawn as large as asked (a small picture's text):
// the font engine has whole pixel sizes only, and 8.5 drawn as 9 is a
// seventeenth wider than the same text at 34 drawn a quarter as large.
TEST(TextRasterTest, AFractionalSizeIsDrawnAsLargeAsAsked) {
  const std::string text = "Parity 42 Parity 42";
  for (const float size : {7.4f, 8.5f, 10.5f, 12.6f}) {
    SCOPED_TRACE(size);
    const auto small = rasterize_text_font(text, kOpaqueBlack, false, std::nullopt, size);
    const auto large = rasterize_text_font(text, kOpaqueBlack, false, std::nullopt, size * 4);
    ASSERT_TRUE(small && large);
    const double ratio = double(ink_width(*small)) * 4 / double(ink_width(*large));
    EXPECT_NEAR(ratio, 1.0, 0.03) << ink_width(*small) << " px against " << ink_width(*large) << " px at four times";
  }
}

TEST(TextRasterTest, ALineFeedGivesTwoEmptyLinesOfTheFontHeightAndTheMarginWidth) {
  const auto one = rasterize_text_font("a", kOpaqueBlack, false, std::nullopt, 20);
  const auto two = rasterize_text_font("\n", kOpaqueBlack, false, std::nullopt, 20);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(two->width, 72u);
  const double line = one->height - 16.0;  // one line plus the 16 px of margins
  EXPECT_NEAR(two->height, 2 * line + 16, 1.0);
  EXPECT_EQ(ink_rows(*two).first, -1);
}

TEST(TextRasterTest, OpaqueRedDrawsPureRedAndColourZeroDrawsNothing) {
  const auto red = rasterize_text_font("HI", kOpaqueRed, true, std::nullopt, 48);
  ASSERT_TRUE(red);
  int solid = 0;
  for (std::size_t i = 0; i < red->pixels.size(); i += 4) {
    const std::uint8_t* p = &red->pixels[i];
    if (p[3] == 255) {
      ++solid;
      ASSERT_EQ(p[2], 255);
      ASSERT_EQ(p[1], 0);
      ASSERT_EQ(p[0], 0);
    }
    ASSERT_LE(p[2], p[3]);  // premultiplied
  }
  EXPECT_GT(solid, 50);
  const auto clear = rasterize_text_font("HI", 0, false, std::nullopt, 48);
  ASSERT_TRUE(clear);
  for (std::uint8_t byte : clear->pixels) {
    ASSERT_EQ(byte, 0);
  }
}

TEST(TextRasterTest, AnUnknownFontFallsBackToTheInterfaceFontAndKeepsBold) {
  const auto fallback = rasterize_text_font("Wide", kOpaqueBlack, true, "No Such Font 123", 30);
  const auto bold = rasterize_text_font("Wide", kOpaqueBlack, true, std::nullopt, 30);
  const auto regular = rasterize_text_font("Wide", kOpaqueBlack, false, std::nullopt, 30);
  const auto blank_name = rasterize_text_font("Wide", kOpaqueBlack, true, " \u3000 ", 30);
  ASSERT_TRUE(fallback && bold && regular && blank_name);
  EXPECT_EQ(fallback->pixels, bold->pixels);
  EXPECT_EQ(blank_name->pixels, bold->pixels);
  EXPECT_NE(bold->pixels, regular->pixels);
}

TEST(TextRasterTest, TheFirstLineIsAtTheTopAndMarginsSurroundTheText) {
  const auto b = rasterize_text_font("Top\n\n", kOpaqueBlack, false, std::nullopt, 24);
  ASSERT_TRUE(b);
  const auto [first, last] = ink_rows(*b);
  ASSERT_GE(first, 0);
  EXPECT_GE(first, 8);
  EXPECT_LT(last, static_cast<int>(b->height) / 2);  // two empty lines below
  for (std::uint32_t y = 0; y < b->height; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {  // text starts at x = 12
      ASSERT_EQ(b->pixels[(y * b->width + x) * 4 + 3], 0);
    }
  }
}

TEST(TextRasterTest, ChineseTextDrawsWithTheInstalledCjkFont) {
  const auto b = rasterize_text_font("中文识别", kOpaqueBlack, false, std::nullopt, 32);
  ASSERT_TRUE(b);
  EXPECT_GT(b->width, 72u + 4 * 20);  // four wide glyphs
  EXPECT_GE(ink_rows(*b).first, 0);
}

TEST(TextRasterTest, AVeryLongLineIsClippedToTheMaximumWidth) {
  const auto b = rasterize_text_font(std::string(3000, 'W'), kOpaqueBlack, false, std::nullopt, 20);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width, 8192u);
  EXPECT_EQ(b->pixels.size(), std::size_t{b->width} * b->height * 4);
}

}  // namespace
