// The frame presenter on a real X server, as the window hands it out: each
// picture reaches the window no sooner than its moment, only where it is
// placed, a newer frame takes the place of one waiting, and what is not the
// series accepted, not newer than what shows, or not the size placed is
// never put; at the window's device scale (run at 1, and at 2 by a second
// test entry) it lands on the pixels the window's own paint of it covers,
// a picture of the window's device pixels pixel for pixel;
// and no expose or repaint of the window brings back an older picture.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <atomic>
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

// Frame n's picture: one colour that tells n.
gui::FramePresenter::Picture frame_picture(std::uint32_t n, int width, int height) {
  return solid(0xFF000000u | (n & 0xFFFFFFu), width, height);
}

// A window that paints a picture as the editor's stage does: at (20, 20),
// through the presenter where one is given, over a backdrop that each
// frame may change (so that a frame repaints the whole window).
struct PresentedPicture {
  static constexpr int kX = 20, kY = 20, kW = 480, kH = 320, kWindowW = 520, kWindowH = 360;
  gui::FramePresenter::Picture own = solid(0xFF00FF00, kW, kH);
  std::shared_ptr<gui::FramePresenter> presenter;
  std::uint32_t backdrop = 0x202020;
  gui::Element render(gui::Window&, gui::Context<PresentedPicture>&) {
    return gui::div().size_full().bg(gui::rgb(backdrop)).child(
        gui::canvas([own = own, presenter = presenter](gui::Bounds b, gui::CanvasPainter& painter) {
          const QPointF at(std::round(b.origin.x), std::round(b.origin.y));
          if (presenter) gui::paint_presented(painter.qt(), at, own->image, *presenter);
          else painter.qt().drawImage(at, own->image);
        })
            .absolute()
            .left(kX)
            .top(kY)
            .w(kW)
            .h(kH));
  }
};

struct PresenterOnScreen : ::testing::Test {
  gui::App app;
  gui::WindowHandle<PresentedPicture> handle;
  gui::Window* w = nullptr;
  std::shared_ptr<gui::FramePresenter> presenter;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> watcher{xcb_connect(nullptr, nullptr), &xcb_disconnect};
  xcb_window_t window = 0;
  int scale = 1;

  void SetUp() override {
    install_frame_presenters(app);
    gui::WindowOptions o;
    o.title = "Pivra Presented Picture Test";
    o.size = {float(PresentedPicture::kWindowW), float(PresentedPicture::kWindowH)};
    o.resizable = false;
    auto h = gui::open_window<PresentedPicture>(
        app, o, [](gui::Window&, gui::App& a) { return a.new_entity<PresentedPicture>([] { return PresentedPicture{}; }); });
    ASSERT_TRUE(h);
    handle = *h;
    w = handle.window(app);
    ASSERT_TRUE(app.run_until([&] { return w->exposed(); }, 30s));
    sync_with_server();
    presenter = w->frame_presenter();
    ASSERT_TRUE(presenter) << "the window hands out the presenter on the test X server";
    EXPECT_EQ(w->frame_presenter(), presenter) << "one presenter a window";
    window = native_window(*w);
    scale = int(std::lround(w->qt_widget()->devicePixelRatioF()));
    (void)handle.update(app, [&](PresentedPicture& v, gui::Window&, gui::Context<PresentedPicture>& cx) {
      v.presenter = presenter;
      cx.notify();
    });
  }
  // The colour the server has at the device pixel (x, y) of the window.
  std::uint32_t device_at(int x, int y) {
    const auto px = testing::server_pixels(watcher.get(), window, x, y, 1, 1);
    return px.empty() ? 0u : px[0] & 0xFFFFFF;
  }
  // At the window point (x, y).
  std::uint32_t at(int x, int y) { return device_at(x * scale, y * scale); }
  // The whole picture is the presenter's, at the window's scale.
  void place_over_picture() {
    using P = PresentedPicture;
    presenter->place(gui::FramePresenter::Place{{P::kX, P::kY}, {P::kW, P::kH}, {{{P::kX, P::kY}, {P::kW, P::kH}}}, scale});
    presenter->accept(1);
  }
  bool puts(std::uint64_t n) {
    return app.run_until([&] { return presenter->puts() >= n; }, 10s);
  }
};

TEST(FramePresenter, PutsEachPictureAtItsMomentWhereItIsPlaced) {
  gui::App app;
  install_frame_presenters(app);
  gui::Window* w = testing::open_preview_like_window(app, "Pivra Frame Presenter Test");
  ASSERT_TRUE(w);
  w->show();
  ASSERT_TRUE(app.run_until([&] { return w->exposed(); }, 30s));
  sync_with_server();
  auto presenter = w->frame_presenter();
  ASSERT_TRUE(presenter) << "the test X server has shared memory and 32-bit pixels";
  const int scale = int(std::lround(w->qt_widget()->devicePixelRatioF()));
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> watcher(xcb_connect(nullptr, nullptr), &xcb_disconnect);
  const xcb_window_t window = native_window(*w);
  // The colour the server has at (x, y) of the window.
  const auto at = [&](int x, int y) {
    const auto px = testing::server_pixels(watcher.get(), window, x * scale, y * scale, 1, 1);
    return px.empty() ? 0u : px[0] & 0xFFFFFF;
  };
  const auto puts = [&](std::uint64_t n) { return pivra::testing::wait_for([&] { return presenter->puts() >= n; }, 10s); };
  // A put is counted once sent: the server may draw it a moment later.
  const auto shows = [&](int x, int y, std::uint32_t colour) {
    return pivra::testing::wait_for([&] { return at(x, y) == colour; }, 10s);
  };

  // The picture's top half only is the presenter's.
  presenter->place(gui::FramePresenter::Place{{20, 20}, {100, 60}, {{{20, 20}, {100, 30}}}, scale});
  presenter->accept(1);
  const Clock::time_point moment = Clock::now() + 200ms;
  presenter->show_at(solid(0xFFFF0000), 1, 100, moment);
  while (Clock::now() < moment - 10ms) {
    ASSERT_EQ(presenter->puts(), 0u) << "put before its moment";
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(puts(1));
  EXPECT_TRUE(shows(60, 30, 0xFF0000u)) << std::hex << at(60, 30);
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
  EXPECT_TRUE(shows(60, 30, 0x0000FFu)) << std::hex << at(60, 30);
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
  EXPECT_TRUE(shows(60, 30, 0x00FF00u)) << std::hex << at(60, 30);
}

// Each picture pixel lands on the device pixels the window's own paint of
// the picture covers, at the window's scale: the server's pixels match the
// window drawn into an image.
TEST_F(PresenterOnScreen, PutsThePictureOnTheDevicePixelsTheWindowPaintsItOn) {
  using P = PresentedPicture;
  QImage pattern(P::kW, P::kH, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < P::kH; ++y)
    for (int x = 0; x < P::kW; ++x) pattern.setPixel(x, y, qRgb(x % 251, y % 241, (x + y) % 2 ? 0xFF : 0x40));
  auto picture = gui::RenderImage::from_qimage(std::move(pattern));
  // The picture's left half, and a band of its lower right, are the presenter's.
  const gui::Bounds band{{P::kX + P::kW * 3 / 4, P::kY + P::kH * 3 / 4}, {30, 10}};
  presenter->place(
      gui::FramePresenter::Place{{P::kX, P::kY}, {P::kW, P::kH}, {{{P::kX, P::kY}, {P::kW / 2, P::kH}}, band}, scale});
  presenter->accept(1);
  presenter->show_at(picture, 1, 10, Clock::now());
  ASSERT_TRUE(puts(1));
  const QImage drawn = w->grab().convertToFormat(QImage::Format_RGB32);
  constexpr int kWindowW = P::kWindowW, kWindowH = P::kWindowH;
  ASSERT_EQ(drawn.width(), kWindowW * scale);
  // Its first device pixel once the server has drawn the put.
  ASSERT_TRUE(app.run_until(
      [&] { return device_at(P::kX * scale, P::kY * scale) == (drawn.pixel(P::kX * scale, P::kY * scale) & 0xFFFFFF); },
      10s));
  // Device pixels of the rectangles placed, and just past their edges.
  const auto server = testing::server_pixels(watcher.get(), window, 0, 0, kWindowW * scale, kWindowH * scale);
  ASSERT_EQ(server.size(), std::size_t(kWindowW * scale * kWindowH * scale));
  const auto on_server = [&](int x, int y) {
    return server[std::size_t(y) * std::size_t(kWindowW * scale) + std::size_t(x)] & 0xFFFFFF;
  };
  int differing = 0;
  for (int y = P::kY * scale; y < (P::kY + P::kH) * scale; ++y)
    for (int x = P::kX * scale; x < (P::kX + P::kW) * scale; ++x)
      if (on_server(x, y) != (drawn.pixel(x, y) & 0xFFFFFF)) ++differing;
  EXPECT_EQ(differing, 0) << "device pixels the put does not match the window's paint on, at scale " << scale;
  // Outside the rectangles placed the window's own picture (green) shows.
  EXPECT_EQ(at(P::kX + P::kW - 5, P::kY + 5), 0x00FF00u) << "put outside the rectangles placed";
  EXPECT_NE(at(int(band.left()) + 5, int(band.top()) + 5), 0x00FF00u) << "the band placed is not put";
}

// A picture of the window's device pixels (the stage composes in them, its
// device pixel ratio the window's scale) is put pixel for pixel: each of
// its pixels on one device pixel, none spread over several, and the
// window's own paint of such a picture covers the same pixels.
TEST_F(PresenterOnScreen, PutsAPictureOfTheWindowsDevicePixelsPixelForPixel) {
  using P = PresentedPicture;
  const auto device_picture = [&](auto colour) {
    QImage image(P::kW * scale, P::kH * scale, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, colour(x, y));
    image.setDevicePixelRatio(scale);
    return gui::RenderImage::from_qimage(std::move(image));
  };
  const auto pattern = [](int x, int y) { return qRgb(x % 251, y % 241, (x + y) % 2 ? 0xFF : 0x40); };
  (void)handle.update(app, [&](PresentedPicture& v, gui::Window&, gui::Context<PresentedPicture>& cx) {
    v.own = device_picture([](int, int) { return qRgb(0, 0xFF, 0); });
    cx.notify();
  });
  ASSERT_TRUE(app.run_until([&] { return at(P::kX + 5, P::kY + 5) == 0x00FF00u; }, 10s))
      << "the window paints its own picture of device pixels";
  place_over_picture();
  presenter->show_at(device_picture(pattern), 1, 10, Clock::now());
  ASSERT_TRUE(puts(1));
  // Its first device pixel once the server has drawn the put.
  ASSERT_TRUE(app.run_until([&] { return device_at(P::kX * scale, P::kY * scale) == (pattern(0, 0) & 0xFFFFFF); }, 10s));
  const auto server = testing::server_pixels(watcher.get(), window, P::kX * scale, P::kY * scale, P::kW * scale,
                                             P::kH * scale);
  ASSERT_EQ(server.size(), std::size_t(P::kW * scale * P::kH * scale));
  int differing = 0;
  for (int y = 0; y < P::kH * scale; ++y)
    for (int x = 0; x < P::kW * scale; ++x)
      if ((server[std::size_t(y) * std::size_t(P::kW * scale) + std::size_t(x)] & 0xFFFFFF) != (pattern(x, y) & 0xFFFFFF))
        ++differing;
  EXPECT_EQ(differing, 0) << "device pixels that are not the picture's own, at scale " << scale;
}

// The window's kept pixels inside the presenter's rectangles are those of
// its last paint there, an older picture than the one put: an expose shows
// the picture last put, not those.
TEST_F(PresenterOnScreen, AnExposeShowsThePictureLastPut) {
  using P = PresentedPicture;
  place_over_picture();
  presenter->show_at(solid(0xFFFF0000, P::kW, P::kH), 1, 10, Clock::now());
  ASSERT_TRUE(app.run_until([&] { return at(P::kX + 10, P::kY + 10) == 0xFF0000u; }, 10s));
  const std::uint64_t painted = w->frames_painted();
  // The whole window exposed, as when a window over it goes.
  xcb_clear_area(watcher.get(), 1, window, 0, 0, 0, 0);
  xcb_flush(watcher.get());
  ASSERT_TRUE(
      app.run_until([&] { return w->frames_painted() > painted || at(P::kX + 10, P::kY + 10) != 0xFF0000u; }, 10s));
  sync_with_server();
  EXPECT_EQ(at(P::kX + 10, P::kY + 10), 0xFF0000u) << "an expose brought back an older picture";
  EXPECT_EQ(at(P::kX + P::kW - 1, P::kY + P::kH - 1), 0xFF0000u);
  EXPECT_EQ(at(5, 5), 0x202020u);
}

// The presenter puts frame after frame while the window repaints itself
// whole, again and again (a frame whose damage merged into one box): what
// the server shows in the presenter's rectangles never goes back to an
// older frame.
TEST_F(PresenterOnScreen, NoRepaintShowsAnOlderPictureThanOnePut) {
  using P = PresentedPicture;
  place_over_picture();
  std::atomic<bool> done{false};
  std::jthread feeder([&] {
    for (std::uint32_t n = 1; !done.load(); ++n) {
      presenter->show_at(frame_picture(n, P::kW, P::kH), 1, n, Clock::now());
      pivra::testing::wait_for([&] { return done.load() || presenter->puts() >= n; }, 10s, 0ms);
    }
  });
  ASSERT_TRUE(puts(1));
  ASSERT_TRUE(app.run_until([&] { return at(P::kX + 5, P::kY + 5) != 0x00FF00u; }, 10s));
  std::vector<std::uint32_t> seen;
  std::jthread watching([&] {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    while (!done.load()) {
      const auto px = testing::server_pixels(c.get(), window, (P::kX + 5) * scale, (P::kY + 5) * scale, 1, 1);
      if (!px.empty()) seen.push_back(px[0] & 0xFFFFFF);
    }
  });
  for (int i = 0; i < 600; ++i) {
    const std::uint64_t painted = w->frames_painted();
    (void)handle.update(app, [&](PresentedPicture& v, gui::Window&, gui::Context<PresentedPicture>& cx) {
      v.backdrop = i % 2 ? 0x202020 : 0x303030;
      cx.notify();
    });
    ASSERT_TRUE(app.run_until([&] { return w->frames_painted() > painted; }, 10s));
  }
  done = true;
  feeder.join();
  watching.join();
  ASSERT_GT(seen.size(), 100u);
  std::uint32_t newest = 0;
  int older = 0;
  for (const std::uint32_t n : seen) {
    if (n < newest) ++older;
    newest = std::max(newest, n);
  }
  EXPECT_EQ(older, 0) << "reads of the window showed an older frame than one read before them, of " << seen.size()
                      << " reads up to frame " << newest;
}

}  // namespace
}  // namespace pivra::x11_win
