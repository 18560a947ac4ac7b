// The click handlers of the capture control bar, keyed by the element they
// serve. Each one reaches the state through the bar it holds weakly, changes
// it only through AppState and the window operations, and does nothing once
// the bar is gone. Window operations run after the click's update of the
// bar has ended, since they may close the bar itself.

#include "capture/permissions.h"
#include "ui/capture_bar/bar_windows.h"
#include "ui/capture_bar/parts.h"

namespace pivra::capture_bar {

namespace {

// The state handle of the bar that `bar` names, or nothing once it is gone.
std::optional<StateHandle> state_of(const WeakBar& bar, gui::App& app) {
  auto view = bar.upgrade();
  if (!view) return std::nullopt;
  const CaptureControlBarView* v = view->read(app);
  if (!v) return std::nullopt;
  return v->app_state;
}

template <class Body>
Click bar_click(WeakBar bar, Body body) {
  return [bar = std::move(bar), body = std::move(body)](const gui::ClickEvent&, gui::Window& w, gui::App& app) mutable {
    if (auto s = state_of(bar, app)) body(*s, w, app);
  };
}

void notify_bar(const WeakBar& bar, gui::App& app) {
  (void)bar.update(app, [](CaptureControlBarView&, gui::Context<CaptureControlBarView>& cx) { cx.notify(); });
}

template <class F>
void update_state(const StateHandle& s, gui::App& app, F&& fn) {
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>& cx) {
    fn(st, cx);
    cx.notify();
  });
}

}  // namespace

Click on_close(WeakBar bar) {
  return bar_click(std::move(bar), [](const StateHandle& s, gui::Window&, gui::App& app) {
    app.defer([s](gui::App& a) { windows::ops(a).hide_idle_capture_bar(s, a); });
  });
}

Click on_mode(WeakBar bar, bool records) {
  return bar_click(bar, [bar, records](const StateHandle& s, gui::Window&, gui::App& app) {
    const state::AppState* st = s.read(app);
    if (!st || st->capture_bar_records == records) return;
    bar_windows(app).close_bar_dropdown(s, app);
    update_state(s, app, [records](state::AppState& st, gui::Context<state::AppState>&) {
      st.capture_bar_records = records;
      st.bar_dropdown = state::BarDropdownKind::None;
    });
    notify_bar(bar, app);
  });
}

Click on_mic(WeakBar bar) {
  return bar_click(std::move(bar), [](const StateHandle& s, gui::Window&, gui::App& app) {
    const state::AppState* st = s.read(app);
    if (!st) return;
    if (state::permission_missing(st->permissions.microphone)) {
      // Asks instead of acting; the click after access was given toggles.
      capture::permissions::request(capture::PermissionKind::Microphone);
      capture::permissions::open_privacy_settings(capture::PermissionKind::Microphone);
      return;
    }
    update_state(s, app, [](state::AppState& st, gui::Context<state::AppState>& cx) { st.toggle_mic(cx); });
  });
}

Click on_shot(WeakBar bar, windows::ShotHotkey action) {
  return bar_click(std::move(bar), [action](const StateHandle& s, gui::Window&, gui::App& app) {
    bar_windows(app).close_bar_dropdown(s, app);
    windows::ops(app).dispatch_shot_hotkey(s, action, app);
  });
}

Click on_settings(WeakBar bar) {
  return bar_click(std::move(bar), [](const StateHandle& s, gui::Window& w, gui::App& app) {
    // No drag of the bar goes on under the settings window.
    w.end_drag();
    bar_windows(app).close_bar_dropdown(s, app);
    // The settings window takes the focus when it opens.
    app.defer([s](gui::App& a) { windows::ops(a).open_settings(s, a); });
  });
}

Click on_recovery(WeakBar bar, bool restore) {
  return bar_click(bar, [bar, restore](const StateHandle& s, gui::Window&, gui::App& app) {
    (void)bar.update(app, [](CaptureControlBarView& v, gui::Context<CaptureControlBarView>&) { v.asking_discard.reset(); });
    update_state(s, app, [restore](state::AppState& st, gui::Context<state::AppState>& cx) {
      if (restore) st.recover_incomplete(cx);
      else st.discard_incomplete();
    });
    notify_bar(bar, app);
  });
}

Click on_record_without_audio(WeakBar bar) {
  return bar_click(bar, [bar](const StateHandle& s, gui::Window&, gui::App& app) {
    update_state(s, app, [](state::AppState& st, gui::Context<state::AppState>& cx) { st.record_without_missing_audio(cx); });
    notify_bar(bar, app);
  });
}

Click on_recovery_ask(WeakBar bar, bool ask) {
  return bar_click(bar, [bar, ask](const StateHandle& s, gui::Window&, gui::App& app) {
    const state::AppState* st = s.read(app);
    std::optional<std::filesystem::path> asked;
    if (ask && st && st->incomplete) asked = st->incomplete->path;
    (void)bar.update(app, [&](CaptureControlBarView& v, gui::Context<CaptureControlBarView>& cx) {
      v.asking_discard = asked;
      cx.notify();
    });
  });
}

Click on_source(WeakBar bar, settings::CaptureSourceKind kind, windows::ShotHotkey shot) {
  return bar_click(std::move(bar), [kind, shot](const StateHandle& s, gui::Window&, gui::App& app) {
    const state::AppState* st = s.read(app);
    if (!st) return;
    windows::Windows& ops = windows::ops(app);
    if (!st->capture_bar_records) {
      bar_windows(app).close_bar_dropdown(s, app);
      ops.dispatch_shot_hotkey(s, shot, app);
      return;
    }
    switch (kind) {
      case settings::CaptureSourceKind::display: ops.open_display_picker(s, app); break;
      case settings::CaptureSourceKind::window: ops.open_window_picker(s, app); break;
      case settings::CaptureSourceKind::area: ops.open_area_picker(s, app); break;
      case settings::CaptureSourceKind::ios_device: break;  // no chip
    }
  });
}

Click on_dropdown(WeakBar bar, state::BarDropdownKind kind) {
  return bar_click(std::move(bar), [kind](const StateHandle& s, gui::Window& w, gui::App& app) {
    bar_windows(app).toggle_dropdown(s, kind, w, app);
  });
}

}  // namespace pivra::capture_bar
