#include "model/screenshot/text_band.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pivra::screenshot::text_band {
namespace {

// A white page with blocks standing in for glyphs. The default light grey
// has no edge halo: exactly the blocks count as ink.
struct Page {
  std::uint32_t width, height;
  std::vector<std::uint8_t> pixels;

  Page(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t(w) * h * 4, 255) {}
  // Inclusive columns x0 … x1 and rows y0 … y1.
  void ink(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1,
           std::uint8_t shade = 220) {
    for (std::uint32_t y = y0; y <= y1; ++y)
      for (std::uint32_t x = x0; x <= x1; ++x) {
        auto* p = &pixels[(std::size_t(y) * width + x) * 4];
        p[0] = p[1] = p[2] = shade;
      }
  }
  // A word of `glyphs` blocks, 7 columns wide with 2 blank columns between.
  std::uint32_t word(std::uint32_t x, std::uint32_t glyphs, std::uint32_t top, std::uint32_t rows) {
    for (std::uint32_t g = 0; g < glyphs; ++g) ink(x + g * 9, x + g * 9 + 6, top, top + rows - 1);
    return x + glyphs * 9 - 3;  // the word's last ink column
  }
  std::optional<TextBand> band_at(std::uint32_t x, std::uint32_t y) const {
    return detect_text_band(pixels, width, height, x, y);
  }
};

TEST(TextBandTest, ALineOfTextGivesItsPaddedBand) {
  // 14-row text at rows 50 … 63: pad 3, long gap 22, margin 2. Words 6
  // columns apart join; a word 30 columns further is another phrase.
  Page page(400, 200);
  const std::uint32_t first_end = page.word(40, 4, 50, 14);
  const std::uint32_t second_end = page.word(first_end + 7, 3, 50, 14);
  page.word(second_end + 31, 3, 50, 14);
  const auto band = page.band_at(45, 56);
  ASSERT_TRUE(band);
  EXPECT_EQ(*band, (TextBand{38, 47, second_end + 2 - 38 + 1, 20}));
  // The same band from a point in the second word.
  EXPECT_EQ(page.band_at(82, 52), band);
}

TEST(TextBandTest, PointsThatFindNothing) {
  Page page(400, 300);
  page.word(40, 4, 50, 14);
  page.ink(200, 210, 20, 150);  // a bar taller than the 100-row limit
  page.ink(300, 330, 60, 63);   // a rule only 4 rows high
  struct Case {
    const char* name;
    std::uint32_t x, y;
  } cases[] = {{"plain background", 40, 150},
               {"outside the image", 400, 56},
               {"too tall for text", 205, 80},
               {"too thin for text", 315, 61}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page.band_at(c.x, c.y), std::nullopt);
  }
  Page narrow(7, 100);
  narrow.ink(0, 6, 10, 30);
  EXPECT_EQ(narrow.band_at(3, 20), std::nullopt);
  EXPECT_EQ(detect_text_band(std::span(page.pixels).first(100), 400, 300, 45, 56), std::nullopt);
}

TEST(TextBandTest, InkCountsContrastAndEdges) {
  Page page(20, 20);
  page.ink(5, 6, 5, 6, 40);  // dark: its white neighbours are glyph edges
  const Image image{page.pixels, 20, 20};
  EXPECT_EQ(ink_count(image, {5, 6}, {5, 6}, 255), 4u);
  // The white neighbours of the block are edges by their 3 × 3 range.
  EXPECT_EQ(ink_count(image, {4, 4}, {4, 7}, 255), 4u);
  EXPECT_EQ(ink_count(image, {-50, 50}, {-50, 50}, 255), 16u);  // clipped to the image
  EXPECT_EQ(ink_count(image, {10, 19}, {10, 19}, 255), 0u);
}

TEST(TextBandTest, ScanEdgeBridgesNarrowRunsAndStopsAtLongGaps) {
  // g = 14: long gap 22, bridge gap 36, narrow runs at most 11 columns.
  Page page(300, 40);
  page.ink(10, 40, 10, 23);    // the run the scan starts in
  page.ink(70, 74, 10, 23);    // narrow, 29 columns on: beyond the long gap
  page.ink(100, 104, 10, 23);  // narrow, 20 columns on
  page.ink(135, 139, 10, 23);  // 30 columns on: allowed after a narrow run
  page.ink(200, 240, 10, 23);  // wide and dense, 60 columns on
  const BandContext band{{page.pixels, 300, 40}, 7, 26, 14, 255};
  const GapLimits gaps{6, 22, 36};
  EXPECT_EQ(scan_edge(40, 1, 299, gaps, band), 40);
  EXPECT_EQ(scan_edge(80, 1, 299, gaps, band), 139);  // from empty space past two narrow runs
  EXPECT_EQ(scan_edge(80, 1, 120, gaps, band), 104);  // never beyond the limit
  EXPECT_EQ(scan_edge(20, -1, 0, gaps, band), 10);
}

TEST(TextBandTest, BandsOnOneLineMerge) {
  struct Case {
    const char* name;
    TextBand a, b;
    std::optional<TextBand> merged;
  } cases[] = {
      {"side by side", {10, 100, 50, 20}, {80, 104, 40, 20}, TextBand{10, 100, 110, 24}},
      {"inside the other", {10, 100, 200, 30}, {50, 105, 20, 10}, TextBand{10, 100, 200, 30}},
      {"less than half overlap", {10, 100, 50, 20}, {80, 111, 40, 20}, std::nullopt},
      {"exactly half", {10, 100, 50, 20}, {80, 110, 40, 20}, TextBand{10, 100, 110, 30}},
      {"at the 32-bit end", {4294967200u, 4294967200u, 200, 200}, {4294967200u, 4294967200u, 50, 50},
       TextBand{4294967200u, 4294967200u, 95, 95}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(union_same_line(c.a, c.b), c.merged);
    EXPECT_EQ(union_same_line(c.b, c.a), c.merged);
  }
}

TEST(TextBandTest, SpansSnapIntoTheBand) {
  const TextBand band{100, 50, 200, 20};  // in a 1000 × 500 image
  struct Case {
    const char* name;
    float s, t, x0, x1;
  } cases[] = {
      {"a point widens by 0.36 heights", 0.2f, 0.2f, 0.2f - 0.0036f, 0.2f + 0.0036f},
      {"a drag backwards", 0.25f, 0.15f, 0.15f, 0.25f},
      {"clamped to the band", 0.0f, 0.9f, 0.1f, 0.3f},
      {"a point at the band's edge stays inside", 0.1f, 0.1f, 0.1f, 0.1036f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = qorm_span_to_band(band, 1000, 500, c.s, c.t);
    EXPECT_NEAR(r.x0, c.x0, 1e-6);
    EXPECT_NEAR(r.x1, c.x1, 1e-6);
    EXPECT_NEAR(r.y0, 0.1f, 1e-6);
    EXPECT_NEAR(r.y1, 0.14f, 1e-6);
  }
}

// Terminal text grabbed from a real screen (xterm, DejaVu Sans Mono: 14
// points black on white, 11 points light on a dark theme): a press anywhere
// along a line's text, on a stroke or between two letters or words, gives
// that line's band, never a block of several lines.
TEST(TextBandTest, ScreenTextGivesTheBandOfTheLinePressed) {
  struct Line {
    std::uint32_t top, bottom;  // the rows its glyphs reach
  };
  const struct {
    const char* file;
    std::vector<Line> lines;
  } grabs[] = {
      {"terminal-mono14-light.png", {{5, 23}, {29, 47}, {53, 71}, {77, 95}, {101, 115}}},
      {"terminal-mono11-dark.png", {{4, 18}, {23, 37}, {42, 56}, {61, 75}, {80, 91}}},
  };
  for (const auto& grab : grabs) {
    QImage image(QStringLiteral(PIVRA_SCREENSHOT_TEST_DATA "/") + QString::fromUtf8(grab.file));
    ASSERT_FALSE(image.isNull()) << grab.file;
    image = image.convertToFormat(QImage::Format_ARGB32);
    const auto w = std::uint32_t(image.width()), h = std::uint32_t(image.height());
    std::vector<std::uint8_t> bgra(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      std::memcpy(&bgra[std::size_t(y) * w * 4], image.constScanLine(int(y)), std::size_t(w) * 4);
    const auto dark = [&](std::uint32_t x, std::uint32_t y) {
      const QRgb c = image.pixel(int(x), int(y));
      return std::abs(qGray(c) - qGray(image.pixel(int(w) - 2, int(h) - 2))) >= 60;
    };
    for (const Line& line : grab.lines) {
      const std::uint32_t mid = (line.top + line.bottom) / 2;
      // The line's text ends at its last column with ink.
      std::uint32_t end = 0;
      for (std::uint32_t x = 0; x < w; ++x)
        for (std::uint32_t y = line.top; y <= line.bottom; ++y)
          if (dark(x, y)) end = x;
      for (std::uint32_t x = 30; x + 10 < end; x += 7) {
        const std::string where = std::string(grab.file) + " line " + std::to_string(line.top) + " at " +
                                  std::to_string(x);
        const auto band = detect_text_band(bgra, w, h, x, mid);
        ASSERT_TRUE(band) << where;
        EXPECT_LE(band->y, line.top) << where;
        EXPECT_GE(band->y + band->height, line.bottom + 1) << where;
        EXPECT_LT(band->height, 2 * (line.bottom - line.top + 1)) << where << ": one line, not several";
        EXPECT_TRUE(band->x <= x && x < band->x + band->width) << where;
      }
    }
  }
}

}  // namespace
}  // namespace pivra::screenshot::text_band
