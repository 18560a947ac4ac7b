// The wait for a compositing manager's repaint on the test X server under
// xcompmgr: where the place a window left never goes quiet (something keeps
// drawing there), the wait ends at its limit all the same, so a grab is
// never held by a manager painting without end.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/child_process.h"
#include "capture/x11/x11.h"
#include "ui/x11_win/compositor_repaint.h"
#include "ui/x11_win/frozen_desktop.h"

namespace pivra::x11_win {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(CompositorRepaint, APlaceThatNeverGoesQuietHoldsTheWaitNoLongerThanItsLimit) {
  auto compositor = base::ChildProcess::spawn({"xcompmgr", "-c", "-f"});
  ASSERT_TRUE(compositor) << "xcompmgr: " << compositor.error().message();
  const auto deadline = Clock::now() + 10s;
  while (!compositor_running() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(compositor_running());

  // Another client's window, drawn over and over in two colours.
  auto opened = capture::x11::Connection::open();
  ASSERT_TRUE(opened);
  capture::x11::Connection& c = **opened;
  const xcb_window_t window = xcb_generate_id(c.get());
  const std::uint32_t override_redirect = 1;
  xcb_create_window(c.get(), XCB_COPY_FROM_PARENT, window, c.root(), 100, 100, 300, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &override_redirect);
  xcb_map_window(c.get(), window);
  const xcb_gcontext_t gc = xcb_generate_id(c.get());
  xcb_create_gc(c.get(), gc, window, 0, nullptr);
  std::atomic<bool> drawing{true};
  std::thread painter([&] {
    for (std::uint32_t i = 0; drawing.load(); ++i) {
      const std::uint32_t colour = i % 2 ? 0xF2F2F2 : 0x2A6F97;
      xcb_change_gc(c.get(), gc, XCB_GC_FOREGROUND, &colour);
      const xcb_rectangle_t all{0, 0, 300, 200};
      xcb_poly_fill_rectangle(c.get(), window, gc, 1, &all);
      xcb_flush(c.get());
      std::this_thread::sleep_for(5ms);
    }
  });

  // A window of ours that was where the drawing is, gone already (no X window).
  const VacatedWindow vacated[] = {{0, {{120, 120}, {200, 100}}}};
  const auto start = Clock::now();
  wait_until_vacated(vacated, 600ms, 50ms);
  const auto waited = Clock::now() - start;
  drawing.store(false);
  painter.join();
  xcb_destroy_window(c.get(), window);
  xcb_flush(c.get());
  // It waited for the place to go quiet, and gave up at the limit.
  EXPECT_GE(waited, 600ms);
  EXPECT_LT(waited, 10s);
}

}  // namespace
}  // namespace pivra::x11_win
