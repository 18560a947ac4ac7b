// The two bars at the bottom of the screen and the dropdown above them: the
// capture control bar while nothing records, the record bar while a
// recording is under way, neither while the user hid the idle bar or the
// editor has the stage (until a new recording is asked for over it).

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/diag.h"
#include "ui/bar_dropdown/chips.h"
#include "ui/bar_dropdown/bar_dropdown.h"
#include "ui/capture_bar/bar_windows.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/x11_win/bar_window.h"
#include "ui/record_bar/record_bar.h"
#include "ui/services/workers.h"
#include "ui/windows/app_windows.h"
#include "ui/windows/pickers.h"
#include "ui/windows/window_shapes.h"
#include "ui/x11_win/dialogs.h"

namespace pivra::windows {

namespace {

using Slots = state::AppState::WindowSlots;

// Where the capture bar stood as a take closed it (its frame, screen
// points): the bar that comes back, after the take or after a start that
// was refused, comes back there.
struct CaptureBarPlace {
  std::optional<gui::Bounds> frame;
};

void remember_capture_bar_place(const StateHandle& s, gui::App& app) {
  if (gui::Window* w = read_slot(s, &Slots::capture_bar, app).window(app))
    app.set_global(CaptureBarPlace{w->native_bounds()});
}

// The capture bar's window at its whole size (its notices and questions
// below the controls included, and its chips as they are now), so that it
// opens as it stays: a bar that opened as wide as the last one and fitted
// itself once drawn moved its chips under a click made meanwhile (600 to
// 543 points, 0.6 s after opening beside a CPU hog, once the source was no
// longer the display). At its last place when it had one: its bottom edge
// where it was, centred where it was.
gui::WindowOptions capture_bar_options(const state::AppState& st, gui::App& app) {
  using capture_bar::CaptureControlBarView;
  gui::WindowOptions o = CaptureControlBarView::window_options(capture_bar::bar_shape(st), CaptureControlBarView::pointer_display());
  o.size.height += capture_bar::rows_height(st);
  const CaptureBarPlace* place = app.try_global<CaptureBarPlace>();
  if (!place || !place->frame) return o;
  const gui::Bounds was = *place->frame;
  const gui::Point at{was.origin.x + (was.size.width - o.size.width) / 2, was.bottom() - o.size.height};
  for (const gui::DisplayInfo& d : gui::displays())
    if (d.bounds.contains({was.origin.x + was.size.width / 2, was.origin.y + was.size.height / 2})) {
      o.display = d.index;
      o.centered = false;
      o.origin = at - d.bounds.origin;
      break;
    }
  return o;
}

bool recording_under_way(const state::AppState& st) { return st.phase != state::RecordingPhase::Idle; }

// The close shape with retries: a window that cannot be removed now (gone
// from under its handle) is tried again on the next deferred cycles; after
// the last try the slot is emptied regardless.
void close_bar_slot(const StateHandle& s, Slot slot, std::uint8_t retries, gui::App& app) {
  const gui::WindowHandleSlot held = read_slot(s, slot, app);
  if (!held) return;
  gui::Window* w = live_window(app, held.id());
  if (w) app.close_window(*w);
  if (w || retries == 0) {
    // Only the handle tried: a bar opened meanwhile stays.
    (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) {
      if (st.window_slots.*slot == held) (st.window_slots.*slot).reset();
    });
    return;
  }
  app.defer([s, slot, retries](gui::App& a) { close_bar_slot(s, slot, static_cast<std::uint8_t>(retries - 1), a); });
}

// The speaker notes follow a bar until the recording is being saved.
void sync_speaker_notes(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  if (st->settings.recording.show_speaker_notes && st->phase < state::RecordingPhase::Saving)
    ops(app).open_speaker_notes(s, app);
  else
    ops(app).close_speaker_notes(s, app);
}

// The capture control bar in front and focused.
void front_capture_bar(gui::Window& w) {
  order_window_front(w);
  x11_win::force_window_front(w);
  w.activate();
}

// The recovery of a bar that vanished behind its slot: the window in front
// once more if it is there after all, else the slot emptied and, when the
// state still wants the bar, a new one.
using Spawn = void (*)(const StateHandle&, gui::App&);
using Wants = bool (*)(const state::AppState&);
using Raise = void (*)(gui::Window&);
void defer_bar_recovery(const StateHandle& s, Slot slot, Spawn spawn, Wants wants, gui::App& app) {
  app.defer([s, slot, spawn, wants](gui::App& a) {
    if (gui::Window* w = read_slot(s, slot, a).window(a)) {
      x11_win::promote_if_dialog(*w);
      x11_win::force_window_front(*w);
      w->activate();
      return;
    }
    write_slot(s, slot, {}, a);
    close_bar_dropdown(s, a);
    const state::AppState* st = s.read(a);
    if (st && wants(*st)) spawn(s, a);
  });
}

// A new bar for an empty slot, else the open one in front (or recovered).
void show_bar(const StateHandle& s, Slot slot, Spawn spawn, Wants wants, Raise raise, gui::App& app) {
  const gui::WindowHandleSlot held = read_slot(s, slot, app);
  if (!held) {
    spawn(s, app);
    return;
  }
  if (gui::Window* w = held.window(app)) raise(*w);
  else defer_bar_recovery(s, slot, spawn, wants, app);
}

bool wants_record_bar(const state::AppState& st) { return recording_under_way(st) && !st.bar_hidden; }
bool wants_capture_bar(const state::AppState& st) { return !recording_under_way(st) && !st.bar_hidden; }

// What the capture control bar asks of the orchestration: the dropdown chips
// and drops as the dropdown serves them, the rest from here.
class OrchestrationBarWindows final : public bar_dropdown::DropdownBarWindows {
 public:
  void switch_to_record_bar(const StateHandle& s, gui::App& app) override { windows::switch_to_record_bar(s, app); }
  void open_speaker_notes(const StateHandle& s, gui::App& app) override { ops(app).open_speaker_notes(s, app); }
  void close_speaker_notes(const StateHandle& s, gui::App& app) override { ops(app).close_speaker_notes(s, app); }
};

// The dropdown's popups opened and closed with the orchestration's slot and
// capture verdicts.
class OrchestrationDropdownWindows final : public bar_dropdown::DropdownWindows {
 public:
  void open_bar_dropdown(const StateHandle& s, state::BarDropdownKind kind, gui::Point origin, gui::Size size,
                         gui::App& app) override {
    windows::open_bar_dropdown(s, kind, origin, size, app);
  }
  void close_bar_dropdown(const StateHandle& s, gui::App& app) override { windows::close_bar_dropdown(s, app); }
};

}  // namespace

void install_bar_windows(gui::App& app) {
  capture_bar::set_bar_windows(app, std::make_shared<OrchestrationBarWindows>());
  bar_dropdown::set_dropdown_windows(app, std::make_shared<OrchestrationDropdownWindows>());
}

void open_record_bar(const StateHandle& s, gui::App& app) {
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>&) { st.bar_hidden = false; });
  const state::AppState* st = s.read(app);
  if (!st) return;
  if (recording_under_way(*st)) switch_to_record_bar(s, app);
  else switch_to_capture_control_bar(s, app);
  hide_home_window(s, 2, app);
}

void switch_to_record_bar(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const bool suppressed = st->bar_hidden;
  remember_capture_bar_place(s, app);
  close_capture_control_bar(s, 2, app);
  if (suppressed) return;
  close_bar_dropdown(s, app);
  show_bar(s, &Slots::record_bar, &spawn_record_bar, &wants_record_bar, &x11_win::raise_bar_window, app);
}

void switch_to_capture_control_bar(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  // Over an open editor too, when asked for (the new-recording chord, a
  // link, the tray): the editor stays. Only the record bar's hand-over after
  // a take leaves the editor that has the stage alone.
  if (!st || recording_under_way(*st) || st->bar_hidden) return;
  close_record_bar(s, 2, app);
  close_bar_dropdown(s, app);
  show_bar(s, &Slots::capture_bar, &spawn_capture_control_bar, &wants_capture_bar, &front_capture_bar, app);
}

void spawn_record_bar(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || read_slot(s, &Slots::record_bar, app)) return;
  diag::log("spawn_record_bar: hud");
  using record_bar::RecordBarView;
  // On the display being recorded.
  std::optional<gui::Point> recorded;
  if (const auto r = recorded_rect(*st, app)) recorded = gui::Point{float(r->x) + float(r->width) / 2, float(r->y) + float(r->height) / 2};
  auto opened = open_view<RecordBarView>(app, RecordBarView::window_options(app, st->settings.recording.bar_style, recorded),
                                         "Could not open the record bar: ",
                                         [&](gui::Context<RecordBarView>& cx) { return RecordBarView::create(s, cx); });
  if (!opened) return;
  diag::log("spawn_record_bar: window open");
  (void)s.update(app, [&](state::AppState& a, gui::Context<state::AppState>&) {
    a.window_slots.record_bar = *opened;
    a.bar_hidden = false;
  });
  sync_capture_exclusion(s, app);
  ops(app).sync_area_guide(s, app);
  sync_speaker_notes(s, app);
}

void spawn_capture_control_bar(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || st->bar_hidden || read_slot(s, &Slots::capture_bar, app)) return;
  // The device discovery warms up as the view is built, the screens' list here.
  if (st->permissions.screen_recording == capture::PermissionState::Granted) workers::warm_up_shareable_content();
  (void)s.update(app, [](state::AppState& a, gui::Context<state::AppState>&) {
    a.refresh_preflight_warnings();
    a.scan_incomplete_recordings();
  });
  diag::log("spawn_capture_control_bar: preflight done");
  st = s.read(app);
  if (!st) return;
  auto opened = open_view<capture_bar::CaptureControlBarView>(
      app, capture_bar_options(*st, app), "Could not open the capture bar: ",
      [&](gui::Context<capture_bar::CaptureControlBarView>& cx) {
        return capture_bar::CaptureControlBarView::create(s, cx);
      });
  if (!opened) return;
  diag::log("spawn_capture_control_bar: window open");
  const auto displays = static_cast<std::uint32_t>(std::max<std::size_t>(1, gui::displays().size()));
  (void)s.update(app, [&](state::AppState& a, gui::Context<state::AppState>&) {
    a.window_slots.capture_bar = *opened;
    a.bar_hidden = false;
    a.window_slots.display_count = displays;
  });
  sync_capture_exclusion(s, app);
  sync_speaker_notes(s, app);
  diag::log("spawn_capture_control_bar: guides synced");
}

void close_record_bar(const StateHandle& s, std::uint8_t retries, gui::App& app) {
  close_bar_slot(s, &Slots::record_bar, retries, app);
}

void close_capture_control_bar(const StateHandle& s, std::uint8_t retries, gui::App& app) {
  close_bar_slot(s, &Slots::capture_bar, retries, app);
}

void hide_idle_capture_bar(const StateHandle& s, gui::App& app) {
  close_bar_dropdown(s, app);
  close_capture_control_bar(s, 2, app);
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>&) {
    st.bar_hidden = true;
    st.window_slots.capture_bar.reset();
  });
}

void reopen_record_bar_if_idle(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st || recording_under_way(*st)) return;
  (void)s.update(app, [](state::AppState& a, gui::Context<state::AppState>&) {
    a.bar_hidden = false;
    a.editor_owns_stage = false;
  });
  open_record_bar(s, app);
}

void hide_record_bar_for_editor(const StateHandle& s, gui::App& app) {
  diag::log("hide_record_bar: start");
  ops(app).close_area_guide(s, app);
  close_bar_dropdown(s, app);
  const bool record_bar = static_cast<bool>(read_slot(s, &Slots::record_bar, app));
  const bool capture_bar = static_cast<bool>(read_slot(s, &Slots::capture_bar, app));
  close_record_bar(s, 2, app);
  close_capture_control_bar(s, 2, app);
  if (!record_bar && !capture_bar) {
    diag::log("hide_record_bar: bar already gone");
    return;
  }
  diag::log("hide_record_bar: closed bars");
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>&) { st.editor_owns_stage = true; });
}

void open_bar_dropdown(const StateHandle& s, state::BarDropdownKind kind, gui::Point origin, gui::Size size,
                       gui::App& app) {
  // The dropdown's own opening (its view, options and slot), then its capture verdict.
  bar_dropdown::DropdownWindows{}.open_bar_dropdown(s, kind, origin, size, app);
  if (read_slot(s, &Slots::bar_dropdown, app)) sync_capture_exclusion(s, app);
}

void close_bar_dropdown(const StateHandle& s, gui::App& app) { close_slot(s, &Slots::bar_dropdown, app); }

}  // namespace pivra::windows
