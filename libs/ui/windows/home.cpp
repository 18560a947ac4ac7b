// The home window (hidden from the start, brought back on demand), the
// taskbar entry's reveal and the permissions window.

#include "ui/app/tray.h"
#include "ui/services/brand.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/mechanics.h"
#include "ui/companion/permissions_view.h"
#include "ui/home/home_view.h"
#include "ui/windows/window_shapes.h"

namespace pivra::windows {

namespace {

using Slots = state::AppState::WindowSlots;
using home::HomeView;

constexpr DialogSpec kHome{brand::kProductName, {1040, 640}, {880, 520}, "Could not open the home window: ", true, false, false, false};
constexpr DialogSpec kPermissions{"common-permissions-settings", {640, 640}, {360, 360}, "Could not open Privacy Settings: "};

std::optional<gui::WindowHandle<HomeView>> open_home_window(const StateHandle& s, bool shown, gui::App& app) {
  gui::WindowOptions options = dialog_options(kHome);
  options.focus = options.show = shown;
  // A hidden home window that cannot open says nothing.
  auto opened = gui::open_window<HomeView>(
      app, options, [&](gui::Window&, gui::App& a) { return a.new_entity<HomeView>([&](gui::Context<HomeView>& cx) { return HomeView::create(s, cx); }); });
  if (!opened) {
    if (shown) report_open_failure(kHome.failure, opened.error());
    return std::nullopt;
  }
  write_slot(s, &Slots::home, *opened, app);
  return *opened;
}

bool any_filled(const state::AppState::WindowSlots& w, std::initializer_list<Slot> slots,
                std::initializer_list<gui::WindowHandleList state::AppState::WindowSlots::*> lists) {
  for (Slot slot : slots)
    if (w.*slot) return true;
  for (auto list : lists)
    if (!(w.*list).empty()) return true;
  return false;
}

// A screenshot or recording source picker, which nothing may cover.
bool capture_tool_up(const state::AppState::WindowSlots& w) {
  // Slots are taken as stored: a window the user closed still counts.
  return any_filled(w, {&Slots::shot_scroller, &Slots::shot_countdown},
                    {&Slots::area_picker_windows, &Slots::shot_area_pickers, &Slots::shot_window_pickers, &Slots::window_picker_windows,
                     &Slots::display_picker_windows});
}

}  // namespace

void ensure_hidden_home(const StateHandle& s, gui::App& app) {
  if (read_slot(s, &Slots::home, app)) return;  // not looked behind
  (void)open_home_window(s, false, app);
}

void open_home(const StateHandle& s, gui::App& app) {
  if (auto open = live_handle<HomeView>(s, &Slots::home, app)) {
    // One home window: one busy in its own update is not doubled.
    (void)open->update(app, [](HomeView&, gui::Window& w, gui::Context<HomeView>&) {
      center_on_working_display(w);  // the hidden one built at start lies on the display of the start
      order_window_front(w);
      x11_win::force_window_front(w);
      w.activate();
    });
    return;
  }
  auto opened = open_home_window(s, true, app);
  if (!opened) return;
  (void)opened->update(app, [](HomeView&, gui::Window& w, gui::Context<HomeView>&) {
    accept_focus(w);
    x11_win::force_window_front(w);
    w.activate();
  });
}

void open_permissions(const StateHandle& s, bool at_launch, gui::App& app) {
  using companion::PermissionsView;
  (void)open_slotted_dialog<PermissionsView>(
      s, &Slots::permissions, kPermissions, app,
      [&](gui::Context<PermissionsView>& cx) { return PermissionsView(s, at_launch, cx); });
}

void reveal_from_dock(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const auto& w = st->window_slots;
  if (capture_tool_up(w)) return;
  for (gui::Window* window : app.windows()) {
    if (is_window_visible(*window)) {
      x11_win::order_dialogs_front(app);
      return;
    }
  }
  if (any_filled(w, {&Slots::shot_menu, &Slots::record_bar, &Slots::capture_bar},
                 {&Slots::shot_overlays, &Slots::shot_annotates}))
    return;
  open_home(s, app);
}

void bring_forward(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || capture_tool_up(st->window_slots)) return;
  std::vector<gui::Window*> shown;
  for (gui::Window* window : app.windows())
    if (is_window_visible(*window)) shown.push_back(window);
  if (shown.empty()) {
    open_record_bar(s, app);  // as the tray's "show the bar"
    return;
  }
  for (gui::Window* window : shown) x11_win::force_window_front(*window);
  // Asked before the bar comes back, which puts Home away.
  bool home_shown = false;
  if (auto home = live_handle<HomeView>(s, &Slots::home, app))
    (void)home->update(app, [&](HomeView&, gui::Window& w, gui::Context<HomeView>&) { home_shown = is_window_visible(w); });
  // A new start asks for the application: beside an Annotate window (already
  // in front, so fronting it shows nothing new) the bar comes up, whether that
  // window put it away (it then no longer waits for the close) or the user
  // had closed it before the shot.
  bool took = false;
  bool annotating = false;
  (void)s.update(app, [&](state::AppState& a, gui::Context<state::AppState>&) {
    took = std::exchange(a.annotate_took_bar, false);
    annotating = !a.window_slots.shot_annotates.empty();
  });
  // Without a tray icon (no tray host on many Wayland desktops, or the
  // icon turned off) a new start is the one way back to a bar the user closed.
  const bool bar_wanted = took || annotating || !lib::tray_reachable(app);
  if (bar_wanted && !read_slot(s, &Slots::capture_bar, app).is_open(app)) reopen_record_bar_if_idle(s, app);
  if (home_shown) open_home(s, app);  // last, so that it keeps the focus
}

}  // namespace pivra::windows
