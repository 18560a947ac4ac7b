// Areas in points as the device pixels they cover.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "capture/desktop_scale.h"

namespace pivra::capture {
namespace {

TEST(DesktopScaleTest, AnAreaInPointsCoversTheDevicePixelsUnderIt) {
  const struct {
    double scale;
    AreaSource points, pixels;
  } cases[] = {
      {1, {10, 20, 800, 400}, {10, 20, 800, 400}},
      {2, {100, 50, 800, 400}, {200, 100, 1600, 800}},
      {1.5, {100, 50, 800, 400}, {150, 75, 1200, 600}},
      // Odd points at 1.5x: each edge on its nearest pixel, the size as framed.
      {1.5, {101, 51, 800, 400}, {152, 77, 1200, 600}},
      {1.25, {3, 0, 5, 4}, {4, 0, 6, 5}},
      // Left of and above the first display.
      {2, {-960, -10, 100, 10}, {-1920, -20, 200, 20}},
      // Nonsense scales count as 1.
      {0, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {std::numeric_limits<double>::quiet_NaN(), {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(area_in_pixels(c.points, c.scale), c.pixels) << c.scale;
  // Areas that touch in points touch in pixels.
  const AreaSource left = area_in_pixels({0, 0, 101, 10}, 1.5), right = area_in_pixels({101, 0, 99, 10}, 1.5);
  EXPECT_EQ(left.x + std::int32_t(left.width), right.x);
  EXPECT_EQ(rect_in_points({200, 100, 1600, 800}, 2), (CaptureRect{100, 50, 800, 400}));
}

// A 200 % display with a 100 % one beside it, a little lower.
TEST(DesktopScaleTest, AnAreaBelongsToTheDisplayHoldingMostOfIt) {
  const std::vector<DesktopDisplay> displays{{{0, 0, 1920, 1080}, 2, "DP-1"}, {{1920, 100, 1366, 768}, 1, "DP-2"}};
  const struct {
    AreaSource area;
    std::optional<std::size_t> display;
    AreaSource on_it;  // in the display's own points
  } cases[] = {
      {{100, 150, 600, 300}, 0, {100, 150, 600, 300}},
      {{2000, 200, 400, 300}, 1, {80, 100, 400, 300}},
      {{1800, 400, 300, 200}, 1, {0, 300, 180, 200}},  // more of it on the second
      {{1700, 400, 300, 200}, 0, {1700, 400, 220, 200}},
      {{1920, 0, 300, 50}, std::nullopt, {}},  // above the second, right of the first
      {{-500, -500, 100, 100}, std::nullopt, {}},
      {{0, 0, 0, 0}, 0, {0, 0, 1, 1}},  // an empty area counts as one point
  };
  for (const auto& c : cases) {
    const auto holding = display_holding(c.area, displays);
    EXPECT_EQ(holding, c.display) << c.area.x << "," << c.area.y;
    if (holding) {
      EXPECT_EQ(area_on_display(c.area, displays[*holding]), c.on_it) << c.area.x << "," << c.area.y;
    }
  }
  EXPECT_FALSE(display_holding({0, 0, 10, 10}, {}));
}

TEST(DesktopScaleTest, TheDesktopsScaleIsOneUntilSetAndNeverNonsense) {
  EXPECT_EQ(desktop_scale(), 1);
  set_desktop_scale(2);
  EXPECT_EQ(desktop_scale(), 2);
  set_desktop_scale(-3);
  EXPECT_EQ(desktop_scale(), 1);
}

}  // namespace
}  // namespace pivra::capture
