#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "capture/x11/accessibility.h"
#include "capture/x11/cursor_image.h"
#include "capture/x11/input_events.h"
#include "capture/x11/scroll_target.h"
#include "x11_fixture.h"

namespace pivra::capture {
namespace {

using namespace std::chrono_literals;

struct Clicks {
  std::mutex mutex;
  std::vector<Click> clicks;
};

// Input event threads that keep every click in `log`.
auto log_clicks(const std::shared_ptr<Clicks>& log) {
  return screen::EventThreads::start(MonoClock::now(),
                                     [log](CaptureEvent e) {
                                       if (auto* c = std::get_if<Click>(&e)) {
                                         std::lock_guard lock(log->mutex);
                                         log->clicks.push_back(*c);
                                       }
                                     },
                                     {});
}

TEST(ScrollTargetX11, ActivatesMovesAndClicksIntoTheWindowBelow) {
  testing::TestWindow target("Cobrune Scroll Target", 400, 300, 500, 400, 0x336699);
  testing::TestWindow other("Cobrune Other", 1200, 300, 300, 300, 0x996633);  // in front now
  const auto r = target.rect();
  const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
  auto log = std::make_shared<Clicks>();
  auto threads = log_clicks(log);

  // The own process is skipped when picking targets; stand in a foreign owner.
  auto prepared = prepare_scroll_target(
      ScrollTarget{target.id(), 1, double(r.x), double(r.y), 500, 400}, true, cx, cy);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(last_scroll_target_pid(), 1);
  auto conn = testing::test_connection();
  EXPECT_TRUE(testing::wait_for([&] { return x11::active_window(*conn) == target.id(); }));
  const auto pointer = sources::cursor_event_point();
  ASSERT_TRUE(pointer);
  EXPECT_EQ(pointer->first, std::floor(cx));
  threads->stop();
  // The point belongs to our own process, not to the stand-in target: no click.
  EXPECT_TRUE(log->clicks.empty());
  // Own windows are never picked by point.
  EXPECT_FALSE(prepare_scroll_target(std::nullopt, false, cx, cy) &&
               prepare_scroll_target(std::nullopt, false, cx, cy)->pid == ::getpid());
}

TEST(ScrollTargetX11, PicksAForeignWindowByPointAndClicksIntoIt) {
  testing::ForeignWindow foreign(700, 200, 400, 300);
  ASSERT_NE(foreign.id(), 0u);
  const auto r = *sources::window_bounds(foreign.id());
  const double cx = r.x + 200, cy = r.y + 150;
  // An overlay of ours over the point: only other processes' windows are targets.
  testing::TestWindow cover("Cobrune Cover", 0, 0, 100, 100, 0x445566);
  cover.move_to(std::int32_t(cx) - 50, std::int32_t(cy) - 50);
  auto log = std::make_shared<Clicks>();
  auto threads = log_clicks(log);
  auto prepared = prepare_scroll_target(std::nullopt, true, cx, cy);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->window, foreign.id());
  EXPECT_EQ(prepared->pid, foreign.pid());
  EXPECT_EQ(last_scroll_target_pid(), foreign.pid());
  auto conn = testing::test_connection();
  EXPECT_TRUE(testing::wait_for([&] { return x11::active_window(*conn) == foreign.id(); }));
  ASSERT_TRUE(testing::wait_for([&] {
    std::lock_guard lock(log->mutex);
    return !log->clicks.empty();
  }));
  threads->stop();
  EXPECT_EQ(log->clicks.size(), 1u);
  EXPECT_EQ(log->clicks[0].button, MouseButton::left);
  EXPECT_EQ(log->clicks[0].x, std::floor(cx));
}

TEST(ScrollTargetX11, RememberedZOrder) {
  forget_scroll_zorder();
  remember_scroll_zorder();
  const auto first = remembered_scroll_zorder();
  ASSERT_TRUE(first);
  testing::TestWindow later("Cobrune Later", 100, 100, 200, 200, 0x123456);
  auto lists = [&](const std::optional<std::vector<sources::CgWindowEntry>>& rows) {
    return rows &&
           std::ranges::any_of(*rows, [&](const auto& row) { return row.number == later.id(); });
  };
  remember_scroll_zorder_if_empty();
  EXPECT_FALSE(lists(remembered_scroll_zorder()));  // the first list stays
  forget_scroll_zorder();
  EXPECT_FALSE(remembered_scroll_zorder());
  remember_scroll_zorder_if_empty();
  EXPECT_TRUE(lists(remembered_scroll_zorder()));
  forget_scroll_zorder();
}

// The desktop shown now (_NET_CURRENT_DESKTOP); none without a window manager that says.
std::optional<std::uint32_t> current_desktop() {
  auto conn = testing::test_connection();
  const auto v = x11::cardinal_property(*conn, conn->root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL);
  if (v.empty()) return std::nullopt;
  return v.front();
}

// The wheel turns over another application's window under the pointer (as
// a scrolling session puts it there): over the bare desktop the window
// manager would take it to switch desktops, and leave another one current
// for the tests after this one. The steps are logged as no click: a click
// after them, which the server delivers later, is the only one.
TEST(ScrollTargetX11, WheelStepsReachTheServer) {
  testing::ForeignWindow page(500, 300, 400, 300);
  ASSERT_NE(page.id(), 0u);
  const auto r = *sources::window_bounds(page.id());
  const auto desktop = current_desktop();
  testing::fake_motion(std::int32_t(r.x + 200), std::int32_t(r.y + 150));
  testing::fake_sync();
  auto log = std::make_shared<Clicks>();
  auto threads = log_clicks(log);
  post_scroll_wheel(0, 0, false, false);  // one line, one event
  testing::fake_button(1, true);
  testing::fake_button(1, false);
  testing::fake_sync();
  ASSERT_TRUE(testing::wait_for([&] {
    std::lock_guard lock(log->mutex);
    return !log->clicks.empty();
  }));
  threads->stop();
  ASSERT_EQ(log->clicks.size(), 1u) << "wheel steps are never logged as clicks";
  EXPECT_EQ(log->clicks[0].button, MouseButton::left);
  EXPECT_EQ(current_desktop(), desktop) << "the wheel reached the window, not the desktop";
}

TEST(DesktopQueriesX11, PressedKeysCursorImageAndElementChain) {
  testing::fake_key(XK_Shift_L, true);
  testing::fake_key(XK_a, true);
  testing::fake_sync();
  EXPECT_TRUE(testing::wait_for(
      [] {
        return pressed_key_names() == std::vector<std::string>{"a", "shift"};
      }));
  testing::fake_key(XK_a, false);
  testing::fake_key(XK_Shift_L, false);
  testing::fake_sync();
  EXPECT_TRUE(testing::wait_for([] { return pressed_key_names().empty(); }));

  const auto cursor = sources::cursor_image();
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->bgra.size(), std::size_t(cursor->width) * cursor->height * 4);

  // A child window inside a window is an element of its chain.
  testing::TestWindow window("Cobrune Elements", 100, 600, 400, 300, 0x101010);
  auto conn = testing::test_connection();
  const xcb_window_t child = xcb_generate_id(conn->get());
  const std::uint32_t white = 0xffffff;
  xcb_create_window(conn->get(), XCB_COPY_FROM_PARENT, child, window.id(), 20, 30, 120, 40, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, conn->screen()->root_visual, XCB_CW_BACK_PIXEL,
                    &white);
  xcb_map_window(conn->get(), child);
  xcb_flush(conn->get());
  ASSERT_TRUE(testing::wait_for([&] { return x11::window_viewable(*conn, child); }));
  const auto r = window.rect();
  const CaptureRect wr{double(r.x), double(r.y), double(r.width), double(r.height)};
  auto chain = ui_element_chain_at(1, window.id(), wr, r.x + 50, r.y + 40);
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->first,
            (std::vector<CaptureRect>{{double(r.x + 20), double(r.y + 30), 120, 40}}));
  EXPECT_FALSE(
      ui_element_chain_at(1, window.id(), wr, r.x + 300, r.y + 200));  // only the window itself
}

}  // namespace
}  // namespace pivra::capture
