#include "recognize/contrast_grey.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using pivra::recognize::contrast_grey;

using Rgb = std::array<std::uint8_t, 3>;

struct Region {
  std::uint32_t width = 40, height = 24;
  std::vector<std::uint8_t> bgra;

  explicit Region(Rgb background) : bgra(std::size_t{width} * height * 4) {
    fill(0, 0, width, height, background);
  }
  void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgb c) {
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) {
        std::uint8_t* p = &bgra[(std::size_t{y} * width + x) * 4];
        p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
      }
    }
  }
  std::vector<std::uint8_t> grey() const { return contrast_grey(bgra, width * 4, width, height); }
  std::uint8_t at(const std::vector<std::uint8_t>& g, std::uint32_t x, std::uint32_t y) const {
    return g[std::size_t{y} * width + x];
  }
};

TEST(ContrastGreyTest, ColouredInkTurnsDarkOnWhiteOnDarkAndLightBackgrounds) {
  struct Case {
    const char* name;
    Rgb background, ink;
  };
  const Rgb dark{0x1e, 0x1e, 0x1e}, light{255, 255, 255};
  const Case cases[] = {
      {"red on dark", dark, {205, 0, 0}},      {"blue on dark", dark, {0, 0, 205}},
      {"green on dark", dark, {0, 205, 0}},    {"grey on dark", dark, {0xd0, 0xd0, 0xd0}},
      {"red on light", light, {205, 0, 0}},    {"blue on light", light, {0, 0, 205}},
      {"green on light", light, {0, 205, 0}},  {"yellow on light", light, {255, 220, 0}},
      {"white on blue", {0, 90, 200}, light},  {"black on yellow", {255, 220, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region region(c.background);
    region.fill(8, 8, 12, 16, c.ink);  // two strokes of a glyph
    region.fill(20, 8, 22, 16, c.ink);
    const auto grey = region.grey();
    EXPECT_EQ(region.at(grey, 9, 10), 0);
    EXPECT_EQ(region.at(grey, 21, 15), 0);
    EXPECT_EQ(region.at(grey, 2, 2), 255);
    EXPECT_EQ(region.at(grey, 16, 12), 255);
  }
}

TEST(ContrastGreyTest, FlatBandsAtTheEdgeComeOutWhiteAndFlatRegionsHoldNoInk) {
  Region region({0x1e, 0x1e, 0x1e});
  region.fill(0, 0, 40, 3, {240, 240, 240});  // the panel above, reached by the padding
  region.fill(36, 0, 40, 24, {0, 90, 200});   // a coloured side bar
  region.fill(8, 8, 12, 16, {205, 0, 0});
  const auto grey = region.grey();
  EXPECT_EQ(region.at(grey, 20, 1), 255);
  EXPECT_EQ(region.at(grey, 38, 12), 255);
  EXPECT_EQ(region.at(grey, 9, 10), 0);

  Region noise({100, 100, 100});
  noise.fill(8, 8, 12, 16, {110, 108, 104});  // differences below any ink
  for (const auto g : noise.grey()) {
    ASSERT_EQ(g, 255);
  }
}

}  // namespace
