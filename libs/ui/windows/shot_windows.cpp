// The screenshot menu with its close watcher, the text-recognition window
// and the screenshot history window.

#include <chrono>

#include "gui/task.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/mechanics.h"
#include "ui/shot_windows/history_view.h"
#include "ui/shot_windows/menu_view.h"
#include "ui/shot_windows/ocr_view.h"
#include "ui/windows/window_shapes.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/monitors.h"

namespace pivra::windows {

namespace {

using namespace std::chrono_literals;
using Slots = state::AppState::WindowSlots;
using shot_windows::ShotHistoryView;
using shot_windows::ShotMenuView;

constexpr DialogSpec kShotHistory{"shot-menu-history", {680, 560}, {360, 360}, "Could not open Screenshot History: ",
                                  true, false, true};

// Every 60 ms while the menu is open: a close that a monitor asked for is
// carried out. Ends with the menu, however it was closed.
gui::Task<void> shot_menu_watcher(gui::AsyncApp async, StateHandle s) {
  for (;;) {
    auto wait = gui::sleep_for(kShotMenuWatchEvery);
    co_await wait;
    auto open = async.update([&](gui::App& app) {
      if (x11_win::shot_menu_flags().dismiss_requested.exchange(false)) close_shot_menu(s, app);
      return static_cast<bool>(read_slot(s, &Slots::shot_menu, app));
    });
    if (!open || !*open) co_return;
  }
}

}  // namespace

void open_shot_menu(const StateHandle& s, gui::App& app) {
  close_shot_menu(s, app);
  auto opened = open_view<ShotMenuView>(app, ShotMenuView::window_options(pointer_now(app), gui::displays()),
                                        "Could not open the screenshot menu: ",
                                        [&](gui::Context<ShotMenuView>& cx) { return ShotMenuView(s, cx); });
  if (!opened) return;
  write_slot(s, &Slots::shot_menu, *opened, app);
  x11_win::remove_shot_menu_monitor();
  x11_win::install_shot_menu_monitors(app);
  app.foreground().spawn(shot_menu_watcher(app.to_async(), s)).detach();
}

void close_shot_menu(const StateHandle& s, gui::App& app) {
  close_slot(s, &Slots::shot_menu, app);
  x11_win::remove_shot_menu_monitor();
}

namespace {

// One text-recognition window at a time: the old one closes, the right-click
// and key monitors are the window's, the shot becomes the latest one.
template <class Make>
void open_ocr_window(const StateHandle& s, const state::ShotRecord& shot, Make make, gui::App& app) {
  using shot_windows::ShotOcrView;
  // The capture rule and the window's own set-up read the current setting.
  apply_include_pivra(s, app);
  close_shot_ocr(s, app);
  x11_win::remove_picker_monitors();
  x11_win::install_ocr_key_monitor(app);
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
    st.last_shot = state::clone_shot_record(shot);
  });
  const gui::WindowOptions options = ShotOcrView::window_options(shot, gui::displays());
  auto opened = open_view<ShotOcrView>(app, options, "Could not open the text recognition window: ", make);
  if (!opened) return;
  write_slot(s, &Slots::shot_ocr, *opened, app);
  x11_win::exclude_windows_from_capture(app);  // the new window's verdict
}

}  // namespace

void open_shot_ocr(const StateHandle& s, state::ShotRecord shot, recognize::OcrLayout lines, gui::App& app) {
  open_ocr_window(s, shot, [&] { return shot_windows::ShotOcrView(s, state::clone_shot_record(shot), std::move(lines)); },
                  app);
}

void open_shot_translate(const StateHandle& s, state::ShotRecord shot, settings::TranslateLang target, gui::App& app) {
  open_ocr_window(s, shot, [&] { return shot_windows::ShotOcrView::new_translate(s, state::clone_shot_record(shot), target); },
                  app);
}

void close_shot_ocr(const StateHandle& s, gui::App& app) { close_slot(s, &Slots::shot_ocr, app); }

void open_shot_history(const StateHandle& s, gui::App& app) {
  (void)open_slotted_dialog<ShotHistoryView>(
      s, &Slots::shot_history, kShotHistory, app,
      [&](gui::Context<ShotHistoryView>& cx) { return ShotHistoryView(s, cx); },
      [&](const gui::WindowHandle<ShotHistoryView>& open, gui::Window& w) {
        (void)open.update(app, [](ShotHistoryView& v, gui::Window&, gui::Context<ShotHistoryView>& cx) { v.reload(cx); });
        // Shown again too, should a screenshot have hidden it.
        w.show();
        raise_dialog(w);
      });
}

}  // namespace pivra::windows
