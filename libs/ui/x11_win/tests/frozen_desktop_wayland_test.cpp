// The frozen desktop of the screenshot pickers on Wayland desktops at
// 200 % and with a second output of another scale: each display's still
// holds that whole display at its device pixels, and a frame cut from it is
// the framed place, as grim reads it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "capture/desktop_scale.h"
#include "capture/wayland/still_capture.h"
#include "capture/wayland/testing/test_desktop.h"
#include "ui/x11_win/frozen_desktop.h"

namespace pivra::x11_win {
namespace {

using capture::CaptureRect;
using capture::DesktopDisplay;

TEST(FrozenWaylandDesktop, EachDisplaysStillHoldsItAtItsPixelsAndCutsTheFramedPlace) {
  auto desktop = capture::testing::PrivateDesktop::start();
  ASSERT_TRUE(desktop) << desktop.error();
  const std::string state = ((*desktop)->folder() / "state").string();
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);  // the portal's grants of this desktop only
  const DesktopDisplay wide{{0, 0, 1920, 1080}, 2, "HEADLESS-1"}, beside{{1920, 0, 1366, 768}, 1, "HEADLESS-2"};
  ASSERT_TRUE((*desktop)->lay_out({wide, beside}));
  ASSERT_TRUE((*desktop)->detailed_wallpaper());

  struct Frame {
    CaptureRect place;  // points from the display's top-left
    std::uint32_t width, height;  // its pixels
  };
  struct Case {
    const DesktopDisplay& display;
    std::uint32_t width, height;  // the still's pixels
    std::vector<Frame> frames;
  };
  const Case cases[] = {
      {wide, 3840, 2160, {{{100, 150, 600, 300}, 1200, 600}, {{1300, 800, 400, 200}, 800, 400}}},
      {beside, 1366, 768, {{{80, 100, 400, 300}, 400, 300}}},
  };
  capture::wayland::WaylandStillCapturer capturer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display.name);
    ASSERT_TRUE((*desktop)->choose_output(c.display.name));  // as the user answers the desktop's dialog
    const auto still = grab_frozen_screen(capturer, c.display.points);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->width, c.width);
    EXPECT_EQ(still->height, c.height);
    EXPECT_EQ(still->scale, c.display.scale);
    for (const Frame& f : c.frames) {
      const auto cut = still->crop(f.place.x, f.place.y, f.place.width, f.place.height);
      ASSERT_TRUE(cut);
      EXPECT_EQ(cut->width, f.width);
      EXPECT_EQ(cut->height, f.height);
      const CaptureRect global{c.display.points.x + f.place.x, c.display.points.y + f.place.y, f.place.width,
                               f.place.height};
      EXPECT_EQ(cut->rect, global);
      auto seen = capture::testing::grim_region(std::int32_t(global.x), std::int32_t(global.y),
                                               std::uint32_t(global.width), std::uint32_t(global.height),
                                               c.display.scale);
      ASSERT_TRUE(seen) << seen.error();
      ASSERT_EQ(seen->width, cut->width);
      EXPECT_GT(capture::testing::psnr(cut->pixels, *seen), 40);
    }
  }
  capture::set_desktop_displays({});
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace pivra::x11_win
