// The pickers set aside around a take in playback: minimised (the picker
// windows hidden and the region mini window of
// libs/ui/shot_windows/mini_recorder_view.* standing in for them until
// "Back to recording" brings them back or its close ends the region
// session; the mini reaches the pickers through the host made here), and
// while the application is in the background (the picker monitors then
// leave the keys typed into other applications alone).

#include "base/diag.h"
#include "ui/pickers/picker_system.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/shot_windows/mini_recorder_view.h"
#include "ui/x11_win/dock.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/monitors.h"

namespace pivra::shot_picker {

namespace {

using Phase = RegionRecordState::Phase;
using shot_windows::RegionPlayMiniView;

// Each picker window the state lists that is still open, with its view.
template <class F>
void for_each_picker(const StateHandle& s, gui::App& app, F&& fn) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const gui::WindowHandleList pickers = st->window_slots.shot_area_pickers;
  for (const gui::WindowHandleSlot& slot : pickers)
    if (auto handle = slot.as<ShotAreaPickerView>())
      (void)handle->update(app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
        fn(v, w, cx);
      });
}

shot_windows::RegionMiniHost mini_host(const StateHandle& s) {
  shot_windows::RegionMiniHost host;
  host.save_percent = [s](gui::App& app) { return region_save_percent(s, app); };
  host.restore = [s](gui::App& app) { restore_picker_windows(s, app); };
  host.cancel_saves = [s](gui::App& app) { cancel_region_saves(s, app); };
  return host;
}

}  // namespace

void open_region_mini(const StateHandle& s, gui::App& app) {
  bool found = false;
  for_each_picker(s, app, [&](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>&) {
    if (found || !v.region || v.region->phase != Phase::Playback) return;
    found = true;
    RegionRecordState& r = *v.region;
    r.minimised = true;
    // What was half done on the bar does not wait behind the hidden picker.
    r.open_menu = 0;
    r.save_dialog_open = false;
    r.box_moving = false;
    v.drag_target = 3;
    v.was_playing = false;
    v.dragging = v.moving = false;
  });
  if (!found) return;
  hide_picker_windows(s, app);
  // Keys typed elsewhere meanwhile are not the hidden pickers'.
  x11_win::picker_mailbox().paused.store(true, std::memory_order_release);
  x11_win::picker_mailbox().clear_input();
  close_region_minis(app);
  pickers::PickerSystem& system = pickers::picker_system(app);
  const gui::WindowOptions options = RegionPlayMiniView::window_options(system.pointer(), system.ui_displays());
  auto opened = gui::open_window<RegionPlayMiniView>(app, options, [&](gui::Window&, gui::App& a) {
    return a.new_entity<RegionPlayMiniView>(
        [&](gui::Context<RegionPlayMiniView>& cx) { return RegionPlayMiniView(s, mini_host(s), cx); });
  });
  if (!opened) diag::log("region mini: " + opened.error().message());
  for_each_picker(s, app, [](ShotAreaPickerView&, gui::Window&, gui::Context<ShotAreaPickerView>& cx) { cx.notify(); });
}

void hide_picker_windows(const StateHandle& s, gui::App& app) {
  for_each_picker(s, app, [](ShotAreaPickerView&, gui::Window& w, gui::Context<ShotAreaPickerView>&) { w.hide_native(); });
}

void restore_picker_windows(const StateHandle& s, gui::App& app) {
  x11_win::picker_mailbox().paused.store(false, std::memory_order_release);
  for_each_picker(s, app, [](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
    if (v.region) {
      v.region->minimised = false;
      // The playhead goes on from where it stood, not by the time away.
      v.region->play_anchor = std::chrono::steady_clock::now();
    }
    // The other displays' pickers stay off the screen while one is the playback panel.
    if (v.hidden_by_panel) return cx.notify();
    w.show();
    // The playback panel is an ordinary window, not one above the others.
    if (!v.panel_mode) x11_win::set_window_level(w);
    x11_win::force_window_front(w);
    cx.notify();
  });
}

void close_region_minis(gui::App& app) {
  for (const auto& handle : gui::windows_of<RegionPlayMiniView>(app))
    if (gui::Window* w = handle.window(app)) app.close_window(*w);
}

void cancel_region_saves(const StateHandle& s, gui::App& app) {
  for_each_picker(s, app, [](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
    if (!v.region || !v.region->exporting || !v.region->export_cancel) return;
    v.region->export_cancel->store(true, std::memory_order_release);
    cx.notify();
  });
}

std::optional<std::uint8_t> region_save_percent(const StateHandle& s, const gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return std::nullopt;
  for (const gui::WindowHandleSlot& slot : st->window_slots.shot_area_pickers) {
    const auto handle = slot.as<ShotAreaPickerView>();
    const auto view = handle ? handle->root(app) : std::nullopt;
    const ShotAreaPickerView* v = view ? view->read(app) : nullptr;
    if (v && v->region && v->region->exporting) return v->region->export_percent;
  }
  return std::nullopt;
}

void ShotAreaPickerView::sync_playback_presence(gui::Context<ShotAreaPickerView>& cx) {
  const bool playing_back = region && region->phase == Phase::Playback;
  // Only this picker's own changes: another display's picker never had a take.
  if (playing_back == playback_presence_sent) return;
  playback_presence_sent = playing_back;
  cx.defer([s = app_state, playing_back](gui::App& app) {
    (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
      st.region_playback_active = playing_back;
    });
    x11_win::set_activation_watch(playing_back);
  });
}

void region_playback_app_active(bool active, gui::App& app) {
  const StateHandle s = state::app_state(app);
  const state::AppState* st = s.read(app);
  if (!st || !st->region_playback_active) return;
  bool set_aside = false, minimised = false;
  for_each_picker(s, app, [&](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>&) {
    set_aside = set_aside || v.suspended;
    minimised = minimised || (v.region && v.region->minimised);
  });
  auto& mailbox = x11_win::picker_mailbox();
  if (!active) {
    if (set_aside) return;
    picker_flags().input_suspended.store(true, std::memory_order_release);
    mailbox.paused.store(true, std::memory_order_release);
    x11_win::picker_mailbox().clear_input();
    for_each_picker(s, app, [](ShotAreaPickerView& v, gui::Window&, gui::Context<ShotAreaPickerView>& cx) {
      v.suspended = true;
      if (v.region) v.region->open_menu = 0;
      cx.notify();
    });
    return;
  }
  if (!set_aside) return;
  for_each_picker(s, app, [](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
    v.suspended = false;
    // Back in front of what the user went to meanwhile, unless put aside for the mini.
    if (!(v.region && v.region->minimised) && !v.hidden_by_panel) x11_win::raise_window(w);
    cx.notify();
  });
  picker_flags().input_suspended.store(false, std::memory_order_release);
  // A minimised picker keeps its monitors quiet until it is restored.
  if (!minimised) mailbox.paused.store(false, std::memory_order_release);
}

}  // namespace pivra::shot_picker
