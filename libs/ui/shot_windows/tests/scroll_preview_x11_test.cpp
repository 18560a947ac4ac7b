// The scrolling capture's preview on a real X server: each published
// picture reaches the server in the picture box, scrolled to its newest
// rows, and the window around it is not repainted for it.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ui/app/tests/app_harness.h"
#include "ui/shot_windows/scroll_preview_view.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/tests/server_pixels.h"

namespace pivra::shot_windows {
namespace {

using namespace std::chrono_literals;
using Preview = ShotScrollPreviewView;

// Grey 200 rows, the last ten 40: the picture's end is where the dark band is.
std::vector<std::uint8_t> picture(std::uint32_t height) {
  std::vector<std::uint8_t> px(std::size_t(200) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    std::fill_n(px.begin() + std::ptrdiff_t(std::size_t(y) * 800), 800, std::uint8_t(y + 10 >= height ? 40 : 200));
  return px;
}

// The red channel of a column of the window's pixels as the server has them.
std::vector<int> server_column(xcb_connection_t* c, xcb_window_t w, int x, int top, int rows) {
  std::vector<int> out;
  for (const std::uint32_t px : x11_win::testing::server_pixels(c, w, x, top, 1, rows))
    out.push_back(int((px >> 16) & 0xFF));
  return out;
}

TEST(ScrollPreviewOnX11, PicturesReachTheServerWithoutRepaintingTheWindow) {
  lib::testing::AppHarness h;
  h.start();
  auto slot = std::make_shared<screenshot::ScrollPreviewSlot>();
  const screenshot::ScrollArea area{10, 20, 40, 120};
  auto opened = gui::open_window<Preview>(h.app, Preview::window_options(area, false, {}), [&](gui::Window&, gui::App& a) {
    return a.new_entity<Preview>([&](gui::Context<Preview>& cx) { return Preview(h.state, area, slot, false, cx); });
  });
  ASSERT_TRUE(opened);
  gui::Window& w = *opened->window(h.app);
  ASSERT_TRUE(h.app.run_until([&] { return w.exposed(); }, 3s));
  (void)h.app.run_until([] { return false; }, 200ms);
  const std::uint32_t id = x11_win::native_window(w);
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> watcher(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
  const auto view = [&] { return opened->root(h.app)->read(h.app); };
  const std::uint64_t painted = w.frames_painted();
  // Shorter than the box, then taller: scrolled so that its end is at the
  // box's bottom (the box is 200 × 240 at (8, 8); the picture is drawn at its
  // own size).
  for (const std::uint32_t height : {100u, 150u, 300u, 700u}) {
    const std::uint64_t stamp = view()->stamp;
    slot->publish(screenshot::ScrollPreview{picture(height), 200, height, 0});
    ASSERT_TRUE(h.app.run_until([&] { return view()->rendered_stamp > stamp; }, 2s)) << height;
    (void)h.app.run_until([] { return false; }, 50ms);
    x11_win::sync_with_server();
    const int shown = int(std::min(height, 240u));
    const std::vector<int> column = server_column(watcher.get(), id, 100, 8, shown);
    ASSERT_EQ(column.size(), std::size_t(shown)) << height;
    EXPECT_EQ(column.back(), 40) << height << ": the newest row at the end of what shows";
    EXPECT_EQ(column[std::size_t(shown - 11)], 200) << height;
    EXPECT_NE(view()->surface, nullptr);
  }
  EXPECT_EQ(w.frames_painted(), painted) << "the window itself is not repainted for a picture";
}

}  // namespace
}  // namespace pivra::shot_windows
