// The frozen desktop: a display grabbed through the still capture, its
// pixels per point, and the crops cut from it in display points.

#include <gtest/gtest.h>

#include <array>

#include "ui/x11_win/darken.h"
#include "ui/x11_win/frozen_desktop.h"

namespace pivra::x11_win {
namespace {

// Stills at twice the points asked for, each pixel's blue byte its column.
struct DoubleScale final : capture::StillCapturer {
  capture::CaptureResult<capture::StillImage> capture_still(const capture::CaptureTarget& target,
                                                            const capture::StillOptions&) override {
    const auto& a = std::get<capture::AreaSource>(target);
    if (a.width == 13) return std::unexpected(capture::CaptureError::encoder("no screen"));
    capture::StillImage s{{}, {double(a.x), double(a.y), double(a.width), double(a.height)}, a.width * 2, a.height * 2};
    for (std::uint32_t y = 0; y < s.height; ++y)
      for (std::uint32_t x = 0; x < s.width; ++x) s.pixels.insert(s.pixels.end(), {std::uint8_t(x), 0, 0, 255});
    return s;
  }
  std::optional<capture::PointerLocation> pointer_location() override { return std::nullopt; }
};

TEST(FrozenDesktopTest, EachDisplayIsGrabbedWithItsScaleAndAFailedOneIsLeftEmpty) {
  DoubleScale capturer;
  const std::vector<capture::CaptureRect> displays{{0, 0, 100, 50}, {100, 0, 13, 10}};
  const auto frozen = grab_frozen_desktop(capturer, displays);
  ASSERT_EQ(frozen.size(), 2u);
  ASSERT_TRUE(frozen[0]);
  EXPECT_FALSE(frozen[1]);
  EXPECT_TRUE(frozen[0]->usable());
  EXPECT_EQ(frozen[0]->width, 200u);
  EXPECT_DOUBLE_EQ(frozen[0]->scale, 2);
  ASSERT_TRUE(frozen[0]->image);
  EXPECT_EQ(frozen[0]->image->image.width(), 200);
}

// The dimmed backdrop is as opaque as the desktop it shows: a compositor
// blends by the alpha byte, so a darkened one let the live desktop through.
TEST(FrozenDesktopTest, TheDimmedStillIsDarkerAndOpaque) {
  struct Case {
    std::array<std::uint8_t, 4> pixel;  // BGRA
    std::uint32_t keep;
    std::array<std::uint8_t, 4> dimmed;
  };
  const Case cases[] = {
      {{200, 100, 50, 255}, 128, {100, 50, 25, 255}},
      {{255, 255, 255, 255}, 0, {0, 0, 0, 255}},
      {{80, 40, 20, 0}, 256, {80, 40, 20, 255}},  // a still whose fourth byte is padding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    std::array<std::uint8_t, 4> out{};
    darken_opaque(c.pixel, out, c.keep);
    EXPECT_EQ(out, c.dimmed);
  }
  // The grab's dimmed image, pixel by pixel.
  DoubleScale capturer;
  const auto frozen = grab_frozen_screen(capturer, {0, 0, 4, 2}, {}, 0.5f);
  ASSERT_TRUE(frozen && frozen->dimmed);
  const QImage& dim = frozen->dimmed->image;
  const std::uint8_t* row = dim.constScanLine(0);  // the bytes as drawn, not pixel()'s forced alpha
  for (int x = 0; x < dim.width(); ++x) {
    EXPECT_EQ(row[x * 4 + 3], 255) << x;
    EXPECT_EQ(row[x * 4], x / 2) << x;
  }
}

TEST(FrozenDesktopTest, CropsAreCutInPointsClippedToTheDisplay) {
  DoubleScale capturer;
  const auto s = grab_frozen_screen(capturer, {40, 20, 100, 50});
  ASSERT_TRUE(s);
  struct Case {
    double x, y, w, h;
    std::uint32_t width, height;
    std::uint8_t first_blue;
    capture::CaptureRect rect;
  };
  const Case cases[] = {
      {10, 5, 20, 10, 40, 20, 20, {50, 25, 20, 10}},
      {90, 40, 30, 30, 20, 20, 180, {130, 60, 10, 10}},  // past the right and bottom edges
      {-5, 0, 10, 4, 10, 8, 0, {40, 20, 5, 4}},           // past the left edge
  };
  for (const Case& c : cases) {
    const auto crop = s->crop(c.x, c.y, c.w, c.h);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width, c.width);
    EXPECT_EQ(crop->height, c.height);
    EXPECT_EQ(crop->pixels.front(), c.first_blue);
    EXPECT_EQ(crop->rect, c.rect);
  }
  EXPECT_FALSE(s->crop(120, 0, 10, 10));  // beside the display
  EXPECT_FALSE(FrozenScreen{}.crop(0, 0, 1, 1));
}

}  // namespace
}  // namespace pivra::x11_win
