// The X server's handling of what the application sent, learnt without
// waiting for it on the caller's thread.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/testing/wait_for.h"
#include "gui/app.h"
#include "ui/x11_win/display_sync.h"
#include "ui/x11_win/tests/server_pixels.h"

namespace pivra::x11_win {
namespace {

using namespace std::chrono_literals;
using Clock = DisplayHandled::Clock;

// While another client holds the server, a request of the application's
// drawn into a picture is not handled: ask() goes back to its caller at
// once and nothing is answered. Once the server is let go the round trip is
// answered, and by then the picture shows what was drawn before it, as any
// client reads it; in turn, for each of a few colours.
TEST(DisplayHandled, AnswersOffTheCallersThreadOnceWhatCameBeforeIsDrawn) {
  gui::App app;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* c = x11->connection();
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_pixmap_t picture = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, picture, screen->root, 8, 8);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  const std::uint32_t black = 0;
  xcb_create_gc(c, gc, picture, XCB_GC_FOREGROUND, &black);
  const xcb_rectangle_t all{0, 0, 8, 8};
  xcb_poly_fill_rectangle(c, picture, gc, 1, &all);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const auto pixel = [&] {
    const auto px = testing::server_pixels(other, picture, 4, 4, 1, 1);
    return px.empty() ? ~0u : px[0] & 0xFFFFFF;
  };
  ASSERT_EQ(pixel(), 0u);

  DisplayHandled handled;
  for (const std::uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
    SCOPED_TRACE(colour);
    xcb_grab_server(other);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
    xcb_poly_fill_rectangle(c, picture, gc, 1, &all);
    const Clock::time_point from = Clock::now();
    ASSERT_TRUE(handled.ask(from));
    EXPECT_LT(Clock::now() - from, 1s) << "ask() waited for the server";
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(handled.take().empty()) << "answered while another client held the server";
    EXPECT_NE(pixel(), colour) << "drawn while another client held the server";
    xcb_ungrab_server(other);
    xcb_flush(other);
    std::vector<std::pair<Clock::time_point, Clock::time_point>> answers;
    ASSERT_TRUE(pivra::testing::wait_for(
        [&] {
          for (const auto& a : handled.take()) answers.push_back(a);
          return !answers.empty();
        },
        20s));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, from);
    EXPECT_GE(answers[0].second, from + 100ms);
    EXPECT_EQ(pixel(), colour);
  }
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, picture);
  xcb_flush(c);
  xcb_disconnect(other);
}

}  // namespace
}  // namespace pivra::x11_win
