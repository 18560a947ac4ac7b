// The area recording's grabber on the test X server: the area it is given is
// in the desktop's points, and it reads the device pixels under them, every
// one of them (two a point each way on a 200 % desktop), so that a take holds
// the area the user dragged at the screen's own sharpness.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "capture/desktop_scale.h"
#include "capture/x11/tests/x11_fixture.h"
#include "model/settings/settings.h"
#include "ui/shot_picker/region/region.h"

namespace pivra::shot_picker {
namespace {

namespace ct = capture::testing;

// The desktop's scale for one test, as the application's start sets it.
struct DesktopScale {
  explicit DesktopScale(double scale) { capture::set_desktop_scale(scale); }
  ~DesktopScale() { capture::set_desktop_scale(1); }
};

TEST(RegionGrabX11Test, AnAreaInPointsIsReadAsTheDevicePixelsUnderIt) {
  constexpr std::uint32_t kColour = 0x3080c0;  // blue-ish, unlike the bare root
  ct::TestWindow window("region grab test", 300, 200, 240, 160, kColour);
  // Once it is placed and shows its colour.
  capture::x11::WindowRect at;
  ASSERT_TRUE(ct::wait_for([&] {
    at = window.rect();
    return at.width == 240 && at.height == 160;
  }));
  struct Case {
    double scale;
  };
  for (const Case c : {Case{1}, Case{2}}) {
    SCOPED_TRACE(c.scale);
    const DesktopScale scale(c.scale);
    // The window's middle, in points, well inside it.
    const auto points = [&](std::int32_t px) { return std::int32_t(px / c.scale); };
    const settings::CaptureArea area{points(at.x) + 10, points(at.y) + 10, std::uint32_t(points(240) - 20),
                                     std::uint32_t(points(160) - 20)};
    const auto grabber = x11_region_grabber(nullptr, 0, 0);
    std::optional<RegionGrab> grab;
    const auto shows_window = [&] {
      grab = grabber->grab(area);
      if (!grab || grab->bgra.size() != std::size_t(grab->width) * grab->height * 4) return false;
      for (std::size_t i = 0; i < grab->bgra.size(); i += 4)
        if (grab->bgra[i] != 0xc0 || grab->bgra[i + 1] != 0x80 || grab->bgra[i + 2] != 0x30) return false;
      return true;
    };
    EXPECT_TRUE(ct::wait_for(shows_window)) << "only the window's pixels under its middle";
    ASSERT_TRUE(grab);
    EXPECT_EQ(grab->width, std::uint32_t(area.width * c.scale));
    EXPECT_EQ(grab->height, std::uint32_t(area.height * c.scale));
  }
}

}  // namespace
}  // namespace pivra::shot_picker
