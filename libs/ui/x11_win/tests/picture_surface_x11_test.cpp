// A picture surface on a real X server: what it shows is on the server as
// it was painted, the map's own exposure is not answered again, and a later
// exposure (another client drew over it) is answered from its pixels.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QPainter>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/tests/x11_input.h"
#include "gui/window.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/picture_surface.h"
#include "ui/x11_win/tests/preview_like_window.h"
#include "ui/x11_win/tests/server_pixels.h"

namespace pivra::x11_win {
namespace {

using namespace std::chrono_literals;

struct Watcher {
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection{xcb_connect(nullptr, nullptr),
                                                                          &xcb_disconnect};
  xcb_connection_t* c() const { return connection.get(); }

  // The window's pixels in `r` as the server has them, colour only (a
  // 24-bit window's pad byte is the server's).
  std::vector<std::uint32_t> colours(xcb_window_t w, QRect r) const {
    std::vector<std::uint32_t> out = testing::server_pixels(c(), w, r.x(), r.y(), r.width(), r.height());
    for (auto& p : out) p &= 0xFFFFFF;
    return out;
  }
};

std::vector<std::uint32_t> colours(const QImage& image) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) out.push_back(row[x] & 0xFFFFFF);
  }
  return out;
}

TEST(PictureSurface, ShowsWhatWasPaintedAndAnswersLaterExposures) {
  gui::App app;
  gui::Window* w = testing::open_preview_like_window(app, "Pivra Picture Surface Test");
  ASSERT_TRUE(w);
  w->show();
  ASSERT_TRUE(app.run_until([&] { return w->exposed(); }, 30s));
  const std::uint32_t top = native_window(*w);
  // The surface's box on the server, in device pixels.
  const QRect box = gui::testing::device_pixels(QRect(8, 8, 200, 240));
  auto surface = PictureSurface::over(*w, {{8, 8}, {200, 240}});
  ASSERT_TRUE(surface) << "the test X server has shared memory and 32-bit pixels";
  EXPECT_TRUE(surface->sits_on(*w));
  Watcher watcher;
  const auto settle = [&] {
    (void)app.run_until([] { return false; }, 200ms);  // the map's Expose
    sync_with_server();
  };

  // Each picture is drawn over the last: one covers only the top half.
  struct Picture {
    const char* name;
    QRect painted;  // in the box
    QColor colour;
  };
  const std::vector<Picture> pictures = {
      {"the first, the whole box", {0, 0, 200, 240}, QColor(200, 40, 40)},
      {"the second, its top half", {0, 0, 200, 120}, QColor(30, 160, 60)},
      {"a gradient band", {20, 100, 160, 40}, QColor(10, 20, 230)},
  };
  for (const auto& picture : pictures) {
    surface->show([&](QPainter& p) {
      QLinearGradient g(picture.painted.topLeft(), picture.painted.bottomRight());
      g.setColorAt(0, picture.colour);
      g.setColorAt(1, picture.colour.darker(300));
      p.fillRect(picture.painted, g);
    });
    settle();
    EXPECT_EQ(watcher.colours(top, box), colours(surface->pixels())) << picture.name;
  }
  EXPECT_EQ(surface->puts(), pictures.size()) << "the map's own exposure is covered by the first picture";

  // Another client paints over the child and tells it so: the surface puts
  // its pixels back.
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(watcher.c(), xcb_query_tree(watcher.c(), top), nullptr), &std::free);
  ASSERT_TRUE(tree && xcb_query_tree_children_length(tree.get()) == 1);
  const xcb_window_t child = xcb_query_tree_children(tree.get())[0];
  const xcb_gcontext_t gc = xcb_generate_id(watcher.c());
  const std::uint32_t black = 0xFF000000;
  xcb_create_gc(watcher.c(), gc, child, XCB_GC_FOREGROUND, &black);
  const xcb_rectangle_t all{0, 0, std::uint16_t(box.width()), std::uint16_t(box.height())};
  xcb_poly_fill_rectangle(watcher.c(), child, gc, 1, &all);
  std::free(xcb_get_input_focus_reply(watcher.c(), xcb_get_input_focus(watcher.c()), nullptr));
  ASSERT_NE(watcher.colours(top, box), colours(surface->pixels()));
  xcb_expose_event_t expose{};
  expose.response_type = XCB_EXPOSE;
  expose.window = child;
  expose.width = std::uint16_t(box.width());
  expose.height = std::uint16_t(box.height());
  xcb_send_event(watcher.c(), 0, child, XCB_EVENT_MASK_EXPOSURE, reinterpret_cast<const char*>(&expose));
  xcb_flush(watcher.c());
  settle();
  EXPECT_EQ(watcher.colours(top, box), colours(surface->pixels()));
  EXPECT_EQ(surface->puts(), pictures.size() + 1);

  // Pictures in quick succession, with no event handled between them: each
  // is painted once the server has read the last, and the newest shows.
  for (const QColor colour : {QColor(250, 250, 0), QColor(0, 250, 250), QColor(120, 0, 120)})
    surface->show([&](QPainter& p) { p.fillRect(QRect(0, 0, 200, 240), colour); });
  sync_with_server();
  EXPECT_EQ(watcher.colours(top, box), colours(surface->pixels()));
  EXPECT_EQ(surface->pixels().pixelColor(100, 100), QColor(120, 0, 120));

  // Gone with its surface: the window has no child left.
  surface.reset();
  sync_with_server();
  tree.reset(xcb_query_tree_reply(watcher.c(), xcb_query_tree(watcher.c(), top), nullptr));
  ASSERT_TRUE(tree);
  EXPECT_EQ(xcb_query_tree_children_length(tree.get()), 0);
  w->close();
}

TEST(PictureSurface, NoneForAnEmptyArea) {
  gui::App app;
  gui::Window* w = testing::open_preview_like_window(app, "Pivra Picture Surface Test");
  ASSERT_TRUE(w);
  EXPECT_FALSE(PictureSurface::over(*w, {{0, 0}, {0, 10}}));
}

}  // namespace
}  // namespace pivra::x11_win
