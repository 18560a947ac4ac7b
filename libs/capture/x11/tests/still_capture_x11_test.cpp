#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "base/testing/wait_for.h"
#include "capture/desktop_scale.h"
#include "capture/x11/content_filter.h"
#include "capture/x11/shareable_content.h"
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

// On a scaled desktop the application frames areas in points: the still is
// the device pixels of exactly what was framed (a 500 × 300-point area at
// 2x is a 1000 × 600-pixel still of that area, not of the top-left quarter
// at half size), its rectangle in points. The sizes fit a 1366 × 768 screen.
TEST(StillCaptureX11, AnAreaInPointsIsTheDevicePixelsItFramesAtEveryScale) {
  const auto screen = testing::screen_size();
  testing::TestWindow ground("Cobrune Ground", 0, 0, screen.width, screen.height, 0x202020);
  const struct {
    double scale;
    std::uint32_t window_width, window_height;  // device pixels
    std::uint32_t area_width, area_height;      // points
    std::uint32_t still_width, still_height;    // device pixels
  } cases[] = {
      {1, 400, 300, 200, 100, 200, 100},
      {1.5, 400, 300, 200, 100, 300, 150},
      {2, 1100, 640, 500, 300, 1000, 600},
  };
  roduzeda::X11StillCapturer capturer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    testing::TestWindow framed("Cobrune Framed", 100, 100, c.window_width, c.window_height, 0x30c060);
    const auto r = framed.rect();
    // Inside the window, in whole points.
    const AreaSource area{std::int32_t(std::ceil(r.x / c.scale)) + 1, std::int32_t(std::ceil(r.y / c.scale)) + 1,
                          c.area_width, c.area_height};
    set_desktop_scale(c.scale);
    auto still = capturer.capture_still(area, StillOptions{.exclude_own_windows = false});
    set_desktop_scale(1);
    ASSERT_TRUE(still) << still.error().message();
    EXPECT_EQ(still->width, c.still_width);
    EXPECT_EQ(still->height, c.still_height);
    EXPECT_TRUE(all_pixels_are(*still, 0x30c060)) << "only what was framed";
    EXPECT_EQ(still->rect, (CaptureRect{double(area.x), double(area.y), double(area.width), double(area.height)}));
  }
  // The pointer a still shows is in points too.
  auto conn = x11::shared_connection();
  ASSERT_TRUE(conn);
  xcb_warp_pointer((*conn)->get(), XCB_NONE, (*conn)->root(), 0, 0, 0, 0, 900, 600);
  xcb_flush((*conn)->get());
  ASSERT_TRUE(testing::wait_for([&] { return capturer.pointer_location() == PointerLocation{900, 600}; }));
  set_desktop_scale(2);
  EXPECT_EQ(capturer.pointer_location(), (PointerLocation{450, 300}));
  set_desktop_scale(1);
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

// The shared-memory segments this process has mapped.
int shared_segments() {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);) n += line.find("/SYSV") != std::string::npos;
  return n;
}

// A still of the display reads through a shared segment as large as the
// display, kept for the stills that follow it (a scrolling capture's) and let
// go a few seconds after the last: a screenshot, or the frozen desktop of a
// take's picker, kept it for the process.
TEST(StillCaptureX11, TheDisplaysSharedSegmentIsLetGoOnceStillsStop) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(roduzeda::capture_still(DisplaySource{0}, 0));
  const int with_it = shared_segments();  // the one of the stills before too, reused
  ASSERT_GE(with_it, 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (shared_segments() >= with_it && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(shared_segments(), with_it - 1);
  // The next still maps one again.
  auto again = roduzeda::capture_still(AreaSource{10, 10, 40, 30}, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->width, 40u);
}

TEST(StillCaptureX11, DisplayAndEdgeCases) {
  const auto screen = testing::screen_size();
  auto display = roduzeda::capture_still(DisplaySource{0}, 0);
  ASSERT_TRUE(display);
  EXPECT_EQ(display->width, screen.width);
  EXPECT_EQ(display->height, screen.height);

  // Past the right edge: clipped to the display.
  auto edge = roduzeda::capture_still(AreaSource{std::int32_t(screen.width) - 20, 10, 50, 10}, 0);
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->width, 20u);

  auto empty = roduzeda::capture_still(AreaSource{10, 10, 0, 10}, 0);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "encoder error: area crop empty");

  auto gone = roduzeda::capture_still(WindowSource{0x7ffffffe}, 0);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), CaptureError::Kind::TargetUnavailable);
}

// A panel along the top of the screen, as desktops make one: a dock window
// that keeps the band it covers with its top strut.
class TopPanel {
 public:
  TopPanel(std::uint32_t height, std::uint32_t rgb) : conn_(testing::test_connection()) {
    auto* c = conn_->get();
    id_ = xcb_generate_id(c);
    const std::uint32_t width = conn_->screen()->width_in_pixels;
    // Kept where it is put: a window manager would place a new window below
    // the band the window's own strut keeps.
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, conn_->root(), 0, 0, std::uint16_t(width), std::uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, conn_->screen()->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    const xcb_atom_t dock = conn_->atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, conn_->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    const std::uint32_t strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id_, conn_->atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                        strut);
    xcb_map_window(c, id_);
    xcb_flush(c);
    testing::wait_for([&] {
      const auto r = x11::window_rect_on_root(*conn_, id_);
      return x11::window_viewable(*conn_, id_) && r && r->y == 0;
    });
    refresh();
  }
  ~TopPanel() {
    xcb_destroy_window(conn_->get(), id_);
    xcb_flush(conn_->get());
    testing::wait_for([&] { return !x11::window_viewable(*conn_, id_); });
    refresh();
  }
  // The captures of the next two minutes see the panel come and go.
  static void refresh() {
    if (auto content = screen::query_shareable_content()) screen::store_shareable_content(*content);
  }

 private:
  std::shared_ptr<x11::Connection> conn_;
  xcb_window_t id_ = 0;
};

bool row_is(const roduzeda::StillImage& image, std::uint32_t row, std::uint32_t rgb) {
  const auto want = bgra_of(rgb);
  for (std::uint32_t x = 0; x < image.width; x += 97)
    if (!std::equal(want.begin(), want.end(), image.pixels.begin() + std::ptrdiff_t((std::size_t(row) * image.width + x) * 4)))
      return false;
  return true;
}

// "Include Top Bar" off: a display's recording leaves out the band the top
// panel keeps; on, the whole display with the panel.
TEST(StillCaptureX11, TheTopPanelsBandIsLeftOutUnlessTheTopBarIsIncluded) {
  const auto screen = testing::screen_size();
  TopPanel panel(28, 0xd02020);
  auto without = roduzeda::capture_still(DisplaySource{0}, 0);
  ASSERT_TRUE(without) << without.error().message();
  EXPECT_EQ(without->width, screen.width);
  EXPECT_EQ(without->height, screen.height - 28u);
  EXPECT_EQ(without->rect, (CaptureRect{0, 28, double(screen.width), double(screen.height - 28)}));
  EXPECT_FALSE(row_is(*without, 0, 0xd02020)) << "no row of the panel";

  auto with = roduzeda::capture_still(DisplaySource{0}, screen::kIncludeMenuBar);
  ASSERT_TRUE(with) << with.error().message();
  EXPECT_EQ(with->height, screen.height);
  EXPECT_TRUE(row_is(*with, 0, 0xd02020)) << "the panel's first row";
  EXPECT_TRUE(row_is(*with, 27, 0xd02020));

  // An area the user chose keeps what it holds.
  auto area = roduzeda::capture_still(AreaSource{0, 0, 400, 100}, 0);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->height, 100u);
  EXPECT_TRUE(row_is(*area, 0, 0xd02020));
}

}  // namespace
}  // namespace pivra::capture
