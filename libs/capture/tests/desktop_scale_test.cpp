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

// The toolkit lays a second display out at its pixel origin, sized in
// points: at 200 % a 1366 × 768 display right of a 2560 × 1440 one is
// 683 × 384 points at x 2560. An area on it is scaled about that corner,
// both ways; with no displays known, about the desktop's.
TEST(DesktopScaleTest, AnAreaIsScaledAboutTheCornerOfTheDisplayHoldingIt) {
  set_desktop_displays({{{0, 0, 1280, 720}, 2, "DUMMY0"}, {{2560, 0, 683, 384}, 2, "DUMMY1"}});
  struct Case {
    AreaSource points, pixels;
  };
  const Case cases[] = {
      {{100, 50, 300, 200}, {200, 100, 600, 400}},     // the first display, at the desktop's corner
      {{2560, 0, 683, 384}, {2560, 0, 1366, 768}},     // the whole second display
      {{2600, 10, 100, 50}, {2640, 20, 200, 100}},     // an area on it
      {{1200, 0, 40, 40}, {2400, 0, 80, 80}},          // the first display's right edge
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points.x);
    EXPECT_EQ(area_in_root_pixels(c.points, 2), c.pixels);
    const CaptureRect back = rect_in_root_points({double(c.pixels.x), double(c.pixels.y), double(c.pixels.width),
                                                  double(c.pixels.height)}, 2);
    EXPECT_EQ(back, (CaptureRect{double(c.points.x), double(c.points.y), double(c.points.width),
                                 double(c.points.height)}));
  }
  // The pointer on the second display's first pixel row.
  EXPECT_EQ(rect_in_root_points({3000, 2, 0, 0}, 2), (CaptureRect{2780, 1, 0, 0}));
  set_desktop_displays({});
  EXPECT_EQ(area_in_root_pixels({2600, 10, 100, 50}, 2), (AreaSource{5200, 20, 200, 100}));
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
