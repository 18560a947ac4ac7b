#include <gtest/gtest.h>

#include "capture/x11/content_filter.h"
#include "capture/x11/still_capture.h"
#include "x11_fixture.h"

namespace pivra::capture {
namespace {

// BGRA bytes of an opaque 0xRRGGBB colour.
std::array<std::uint8_t, 4> bgra_of(std::uint32_t rgb) {
  return {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16), 0xff};
}

bool all_pixels_are(const roduzeda::StillImage& image, std::uint32_t rgb) {
  const auto want = bgra_of(rgb);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4)
    if (!std::equal(want.begin(), want.end(), image.pixels.begin() + std::ptrdiff_t(i)))
      return false;
  return true;
}

TEST(StillCaptureX11, AreaOfASolidWindowHasItsExactSizeAndColour) {
  testing::TestWindow window("Cobrune Solid", 300, 300, 200, 120, 0xc03060);
  const auto r = window.rect();
  auto still = roduzeda::capture_still(AreaSource{r.x + 10, r.y + 20, 57, 33}, 0);
  ASSERT_TRUE(still) << still.error().message();
  EXPECT_EQ(still->width, 57u);
  EXPECT_EQ(still->height, 33u);
  EXPECT_EQ(still->pixels.size(), 57u * 33u * 4u);
  EXPECT_EQ(still->rect, (CaptureRect{double(r.x + 10), double(r.y + 20), 57, 33}));
  EXPECT_TRUE(all_pixels_are(*still, 0xc03060));
}

TEST(StillCaptureX11, WindowOwnPixelsEvenWhenCovered) {
  testing::TestWindow below("Cobrune Below", 500, 500, 160, 100, 0x1050f0);
  testing::TestWindow above("Cobrune Above", 520, 520, 100, 60, 0xf0f010);
  above.move_to(below.rect().x + 10, below.rect().y + 10);
  auto still = roduzeda::capture_still(WindowSource{below.id()}, screen::kWindowOnly);
  ASSERT_TRUE(still) << still.error().message();
  EXPECT_EQ(still->width, 160u);
  EXPECT_EQ(still->height, 100u);
  EXPECT_TRUE(all_pixels_are(*still, 0x1050f0));
}

TEST(StillCaptureX11, DisplayAndEdgeCases) {
  auto display = roduzeda::capture_still(DisplaySource{0}, 0);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->width, 1920u);
  EXPECT_EQ(display->height, 1080u);

  // Past the right edge: clipped to the display.
  auto edge = roduzeda::capture_still(AreaSource{1900, 10, 50, 10}, 0);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->width, 20u);

  auto empty = roduzeda::capture_still(AreaSource{10, 10, 0, 10}, 0);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "encoder error: area crop empty");

  auto gone = roduzeda::capture_still(WindowSource{0x7ffffffe}, 0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), CaptureError::Kind::TargetUnavailable);
}

}  // namespace
}  // namespace pivra::capture
