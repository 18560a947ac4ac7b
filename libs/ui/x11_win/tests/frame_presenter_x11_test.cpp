// The frame presenter on a real X server: each picture reaches the window
// no sooner than its moment, only where it is placed, a newer frame takes
// the place of one waiting, and what is not the series accepted, not newer
// than what shows, or not the size placed is never put.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/testing/wait_for.h"
#include "gui/app.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "ui/x11_win/frame_presenter.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/tests/preview_like_window.h"
#include "ui/x11_win/tests/server_pixels.h"

namespace pivra::x11_win {
namespace {

using namespace std::chrono_literals;
using Clock = gui::FramePresenter::Clock;

gui::FramePresenter::Picture solid(QRgb colour, int width = 100, int height = 60) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return gui::RenderImage::from_qimage(std::move(image));
}

TEST(FramePresenter, PutsEachPictureAtItsMomentWhereItIsPlaced) {
  gui::App app;
  gui::Window* w = testing::open_preview_like_window(app, "Pivra Frame Presenter Test");
  ASSERT_TRUE(w);
  w->show();
  ASSERT_TRUE(app.run_until([&] { return w->exposed(); }, 30s));
  sync_with_server();
  auto presenter = open_frame_presenter(*w);
  ASSERT_TRUE(presenter) << "the test X server has shared memory and 32-bit pixels";
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> watcher(xcb_connect(nullptr, nullptr), &xcb_disconnect);
  const xcb_window_t window = native_window(*w);
  // The colour the server has at (x, y) of the window.
  const auto at = [&](int x, int y) {
    const auto px = testing::server_pixels(watcher.get(), window, x, y, 1, 1);
    return px.empty() ? 0u : px[0] & 0xFFFFFF;
  };
  const auto puts = [&](std::uint64_t n) { return pivra::testing::wait_for([&] { return presenter->puts() >= n; }, 10s); };

  // The picture's top half only is the presenter's.
  presenter->place(gui::FramePresenter::Place{{20, 20}, {100, 60}, {{{20, 20}, {100, 30}}}});
  presenter->accept(1);
  const Clock::time_point moment = Clock::now() + 200ms;
  presenter->show_at(solid(0xFFFF0000), 1, 100, moment);
  while (Clock::now() < moment - 10ms) {
    ASSERT_EQ(presenter->puts(), 0u) << "put before its moment";
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(puts(1));
  EXPECT_EQ(at(60, 30), 0xFF0000u);
  EXPECT_NE(at(60, 60), 0xFF0000u) << "put outside the rectangles placed";
  ASSERT_TRUE(presenter->shown());
  EXPECT_EQ(presenter->shown()->frame_ms, 100u);

  // Not newer than what shows: dropped. A newer one waiting gives way to a
  // newer still; another series, or another size, is never put.
  presenter->show_at(solid(0xFF00FF00), 1, 100, Clock::now());
  presenter->show_at(solid(0xFF00FF00), 2, 150, Clock::now());
  presenter->show_at(solid(0xFF00FF00, 50, 50), 1, 160, Clock::now());
  const Clock::time_point later = Clock::now() + 300ms;
  presenter->show_at(solid(0xFF00FF00), 1, 200, later);
  presenter->show_at(solid(0xFF0000FF), 1, 300, later);
  ASSERT_TRUE(pivra::testing::wait_for([&] { return presenter->shown() && presenter->shown()->frame_ms == 300; }, 10s));
  EXPECT_EQ(at(60, 30), 0x0000FFu);
  EXPECT_EQ(presenter->puts(), 2u) << "put more than the newest";

  // No series: nothing shows, and a picture of none is not put.
  presenter->accept(std::nullopt);
  EXPECT_FALSE(presenter->shown());
  presenter->show_at(solid(0xFFFF0000), 1, 400, Clock::now());
  presenter->accept(2);
  presenter->show_at(solid(0xFF00FF00), 2, 10, Clock::now());
  ASSERT_TRUE(puts(3));
  ASSERT_TRUE(presenter->shown());
  EXPECT_EQ(presenter->shown()->frame_ms, 10u);
  EXPECT_EQ(at(60, 30), 0x00FF00u);
}

}  // namespace
}  // namespace pivra::x11_win
