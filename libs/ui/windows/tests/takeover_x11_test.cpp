// The first-run takeover prompt over the screenshot area picker on the test
// X server with its window manager: the prompt stays above the picker's
// overlay however the overlay is pressed, and is left on its own once the
// picker closes.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "capture/x11/tests/x11_fixture.h"
#include "ui/pickers/tests/picker_fakes.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/shot_windows/takeover_view.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/shot_flows.h"
#include "ui/x11_win/native.h"

namespace pivra::windows {
namespace {

using namespace std::chrono_literals;
namespace ct = capture::testing;

struct Harness : pickers::fakes::Harness {
  // The server's own displays, windows and pointer; the prompt not yet answered.
  Harness() : pickers::fakes::Harness(std::make_shared<pickers::PickerSystem>()) {
    set_ops(app, std::make_shared<AppWindows>());
    update([](state::AppState& s, auto&) {
      s.settings.screenshot.takeover_prompted = false;
      s.settings.screenshot.picker_dwell_ms = 60'000;  // no dwell panel
    });
  }
  ~Harness() {
    close_shot_pickers(state, app);
    for (const auto& h : gui::windows_of<shot_windows::ShotTakeoverView>(app))
      if (gui::Window* w = h.window(app)) app.close_window(*w);
  }
  template <class V>
  gui::Window* first() {
    const auto handles = gui::windows_of<V>(app);
    return handles.empty() ? nullptr : handles.front().window(app);
  }
};

// The windows a property of the root window names (the window manager's).
std::vector<xcb_window_t> root_windows(std::string_view property) {
  auto conn = ct::test_connection();
  xcb_connection_t* c = conn->get();
  const xcb_intern_atom_cookie_t ask = xcb_intern_atom(c, 0, std::uint16_t(property.size()), property.data());
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(xcb_intern_atom_reply(c, ask, nullptr), &std::free);
  if (!atom) return {};
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> list(
      xcb_get_property_reply(c, xcb_get_property(c, 0, conn->root(), atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr),
      &std::free);
  if (!list || list->format != 32) return {};
  const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  return {ids, ids + xcb_get_property_value_length(list.get()) / 4};
}

// The managed windows, bottom first.
std::vector<xcb_window_t> stacking() { return root_windows("_NET_CLIENT_LIST_STACKING"); }

// The window with the focus, as the window manager says.
xcb_window_t active_window() {
  const auto active = root_windows("_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : active.front();
}

// Whether the manager stacks `upper` above `lower` (both listed).
bool stacked_above(xcb_window_t upper, xcb_window_t lower) {
  const auto order = stacking();
  const auto u = std::ranges::find(order, upper), l = std::ranges::find(order, lower);
  return u != order.end() && l != order.end() && u > l;
}

// A drag of 120 × 100 points on the overlay from row `y`, beside the
// prompt, with the server's own pointer.
void drag_beside(const gui::Bounds& prompt, std::int32_t y) {
  const std::int32_t x = prompt.left() > 400 ? 100 : std::int32_t(prompt.right()) + 100;
  ct::fake_motion(x, y);
  ct::fake_button(1, true);
  ct::fake_motion(x + 120, y + 100);
  ct::fake_button(1, false);
  ct::fake_sync();
}

TEST(TakeoverX11Test, ThePromptStaysAboveTheAreaPickerWhenThePickerIsPressed) {
  Harness h;
  dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
  ASSERT_TRUE(h.until(
      [&] {
        gui::Window* picker = h.first<shot_picker::ShotAreaPickerView>();
        gui::Window* prompt = h.first<shot_windows::ShotTakeoverView>();
        return picker && prompt && picker->exposed() && prompt->exposed();
      },
      10s));
  gui::Window& picker = *h.first<shot_picker::ShotAreaPickerView>();
  gui::Window& prompt = *h.first<shot_windows::ShotTakeoverView>();
  const xcb_window_t over = x11_win::native_window(picker), asked = x11_win::native_window(prompt);
  ASSERT_TRUE(h.until([&] { return stacked_above(asked, over); }, 10s)) << "the prompt comes up above the picker";
  EXPECT_EQ(x11_win::transient_for(asked), over);
  // Its own raise, shortly after the overlays', gives it the focus.
  ASSERT_TRUE(h.until([&] { return active_window() == asked; }, 10s));

  // A press and a drag on the overlay, away from the prompt: the manager
  // raises the overlay and gives it the focus, the prompt stays above it.
  drag_beside(prompt.native_bounds(), 600);
  ASSERT_TRUE(h.until([&] {
    const auto* v = gui::windows_of<shot_picker::ShotAreaPickerView>(h.app).front().root(h.app)->read(h.app);
    return v && v->selection_ready && active_window() == over;
  }, 10s));
  EXPECT_TRUE(stacked_above(asked, over)) << "the prompt under the picker it was opened over";

  // The picker closes: the prompt stays up, on its own.
  close_shot_pickers(h.state, h.app);
  ASSERT_TRUE(h.until([&] { return !h.first<shot_picker::ShotAreaPickerView>(); }));
  ASSERT_TRUE(h.first<shot_windows::ShotTakeoverView>());
  EXPECT_EQ(x11_win::transient_for(asked), 0u);
}

// Left unanswered, the prompt stays up while the user takes the shot; on
// the next chords it comes up above the new overlays again, answerable, as
// a window of its own (gone from the screen while the desktop was frozen,
// so that the overlay's still holds no dead copy of it), not mapped under
// them.
TEST(TakeoverX11Test, AnUnansweredPromptIsAboveThePickerOnEveryChord) {
  Harness h;
  xcb_window_t before = 0;
  for (int chord = 1; chord <= 3; ++chord) {
    h.settle(100ms);  // past the hotkeys' repeat filter
    dispatch_shot_hotkey(h.state, ShotHotkey::Area, h.app);
    ASSERT_TRUE(h.until(
        [&] {
          gui::Window* picker = h.first<shot_picker::ShotAreaPickerView>();
          gui::Window* prompt = h.first<shot_windows::ShotTakeoverView>();
          return picker && prompt && picker->exposed() && prompt->exposed() &&
                 stacked_above(x11_win::native_window(*prompt), x11_win::native_window(*picker));
        },
        10s))
        << "chord " << chord;
    EXPECT_EQ(gui::windows_of<shot_windows::ShotTakeoverView>(h.app).size(), 1u) << "chord " << chord;
    const xcb_window_t asked = x11_win::native_window(*h.first<shot_windows::ShotTakeoverView>());
    EXPECT_NE(asked, before) << "chord " << chord << ": opened again above the overlays";
    before = asked;
    // The shot: a selection dragged away from the prompt, then the pickers close.
    drag_beside(h.first<shot_windows::ShotTakeoverView>()->native_bounds(), 500);
    ASSERT_TRUE(h.until([&] {
      const auto pickers = gui::windows_of<shot_picker::ShotAreaPickerView>(h.app);
      const auto* v = pickers.empty() ? nullptr : pickers.front().root(h.app)->read(h.app);
      return v && v->selection_ready;
    }, 10s)) << "chord " << chord;
    close_shot_pickers(h.state, h.app);
    ASSERT_TRUE(h.until([&] { return !h.first<shot_picker::ShotAreaPickerView>(); })) << "chord " << chord;
    ASSERT_TRUE(h.first<shot_windows::ShotTakeoverView>()) << "chord " << chord << ": still waiting for an answer";
  }
}

}  // namespace
}  // namespace pivra::windows
