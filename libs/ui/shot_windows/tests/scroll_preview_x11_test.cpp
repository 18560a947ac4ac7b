// The scrolling capture's preview on a real X server, shown by the
// framework window or by a window of its own: each published picture
// reaches the server in the picture box, scrolled to its newest rows, and
// the window around it is not repainted for it.

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/x11/x11.h"
#include "gui/tests/x11_input.h"
#include "ui/app/tests/app_harness.h"
#include "ui/shot_windows/scroll_preview_view.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/tests/server_pixels.h"

namespace pivra::shot_windows {
namespace {

using namespace std::chrono_literals;
using Preview = ShotScrollPreviewView;

// A picture as the capture gives one of an area as wide as the preview's
// box: 200 points, in device pixels (400 × 2 `height` at 200 %). Grey 200,
// the last ten points 40: the picture's end is where the dark band is.
screenshot::ScrollPreview picture(std::uint32_t height) {
  const QRect pixels = gui::testing::device_pixels(QRect(0, 0, 200, int(height)));
  const auto width = std::uint32_t(pixels.width()), rows = std::uint32_t(pixels.height());
  const std::uint32_t band = rows / height * 10;
  std::vector<std::uint8_t> px(std::size_t(width) * rows * 4);
  for (std::uint32_t y = 0; y < rows; ++y)
    std::fill_n(px.begin() + std::ptrdiff_t(std::size_t(y) * width * 4), width * 4,
                std::uint8_t(y + band >= rows ? 40 : 200));
  return {std::move(px), width, rows, 0};
}

// The red channel of a column of the window's pixels as the server has
// them, from (x, top) in window points: one a point row, the device pixel
// in the middle of the row (two device pixels a point on a 200 % desktop).
std::vector<int> server_column(xcb_connection_t* c, xcb_window_t w, int x, int top, int rows) {
  const QRect device = gui::testing::device_pixels(QRect(x, top, 1, rows));
  const std::vector<std::uint32_t> pixels = x11_win::testing::server_pixels(c, w, device.x(), device.y(), 1, device.height());
  std::vector<int> out;
  if (pixels.empty()) return out;
  for (int row = 0; row < rows; ++row) {
    const auto at = std::size_t((row * 2 + 1) * device.height() / (rows * 2));
    out.push_back(int((pixels[at] >> 16) & 0xFF));
  }
  return out;
}

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The surface's own window as a user meets it: past the window manager,
// named, left out of capture, letting the pointer through, its corners cut.
void expect_own_window(xcb_connection_t* c, xcb_window_t id) {
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr), &std::free);
  ASSERT_TRUE(attributes);
  EXPECT_TRUE(attributes->override_redirect);
  EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
  // Users read the product's name; capture knows the window by its role.
  auto conn = capture::x11::shared_connection();
  ASSERT_TRUE(conn);
  EXPECT_EQ(capture::x11::window_title(**conn, id), "Vantrel Shot Scroll Preview");
  EXPECT_EQ(capture::x11::window_role(**conn, id), Preview::kTitle);
  EXPECT_FALSE(x11_win::window_marked_captured(id));
  Reply<xcb_shape_get_rectangles_reply_t> input(
      xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, id, XCB_SHAPE_SK_INPUT), nullptr), &std::free);
  ASSERT_TRUE(input);
  EXPECT_EQ(xcb_shape_get_rectangles_rectangles_length(input.get()), 0);
  Reply<xcb_shape_get_rectangles_reply_t> outline(
      xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, id, XCB_SHAPE_SK_BOUNDING), nullptr), &std::free);
  ASSERT_TRUE(outline);
  ASSERT_GT(xcb_shape_get_rectangles_rectangles_length(outline.get()), 1);
  const xcb_rectangle_t top = xcb_shape_get_rectangles_rectangles(outline.get())[0];
  EXPECT_EQ(top.y, 0);
  EXPECT_GT(top.x, 0) << "the rounded corner is cut";
}

TEST(ScrollPreviewOnX11, PicturesReachTheServerWithoutRepaintingTheWindow) {
  lib::testing::AppHarness h;
  h.start();
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> watcher(xcb_connect(nullptr, nullptr),
                                                                            &xcb_disconnect);
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "a window of its own" : "in the framework window");
    auto slot = std::make_shared<screenshot::ScrollPreviewSlot>();
    const screenshot::ScrollArea area{10, 20, 40, 120};
    auto options = Preview::window_options(area, false, {});
    options.show = !alone;
    auto opened = gui::open_window<Preview>(h.app, options, [&](gui::Window&, gui::App& a) {
      return a.new_entity<Preview>([&](gui::Context<Preview>& cx) {
        Preview v(h.state, area, slot, false, cx);
        v.stands_alone = alone;
        return v;
      });
    });
    ASSERT_TRUE(opened);
    gui::Window& w = *opened->window(h.app);
    const auto view = [&] { return opened->root(h.app)->read(h.app); };
    std::uint32_t id = 0;
    if (alone) {
      bool shown = false;
      (void)opened->update(h.app, [&](Preview& v, gui::Window& win, gui::Context<Preview>& cx) {
        shown = v.show_on_screen(win, cx.app());
      });
      ASSERT_TRUE(shown);
      id = view()->surface->window_id();
      (void)h.app.run_until([] { return false; }, 200ms);
      x11_win::sync_with_server();
      expect_own_window(watcher.get(), id);
    } else {
      ASSERT_TRUE(h.app.run_until([&] { return w.exposed(); }, 30s));
      (void)h.app.run_until([] { return false; }, 200ms);
      id = x11_win::native_window(w);
    }
    const std::uint64_t painted = w.frames_painted();
    // Shorter than the box, then taller: scrolled so that its end is at the
    // box's bottom (the box is 200 × 240 at (8, 8); the picture is drawn at
    // its own size).
    for (const std::uint32_t height : {100u, 150u, 300u, 700u}) {
      const std::uint64_t stamp = view()->stamp;
      slot->publish(picture(height));
      ASSERT_TRUE(h.app.run_until([&] { return view()->rendered_stamp > stamp; }, 30s)) << height;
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
    if (!alone) {
      h.app.close_window(w);
      continue;
    }
    // The framework window was never given an X window, and the preview's
    // own goes with it.
    EXPECT_FALSE(w.qt_widget()->testAttribute(Qt::WA_WState_Created));
    h.app.close_window(w);
    (void)h.app.run_until([] { return false; }, 100ms);
    x11_win::sync_with_server();
    Reply<xcb_get_window_attributes_reply_t> gone(
        xcb_get_window_attributes_reply(watcher.get(), xcb_get_window_attributes(watcher.get(), id), nullptr),
        &std::free);
    EXPECT_FALSE(gone) << "the preview's window is destroyed when it closes";
  }
}

}  // namespace
}  // namespace pivra::shot_windows
