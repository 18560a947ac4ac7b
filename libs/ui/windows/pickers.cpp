#include "ui/windows/pickers.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "base/diag.h"
#include "capture/iphone/ios_device.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "ui/pickers/area_frame_view.h"
#include "ui/pickers/area_picker_view.h"
#include "ui/pickers/display_picker_view.h"
#include "ui/pickers/picker_system.h"
#include "ui/pickers/window_picker_view.h"
#include "ui/x11_win/capture_exclusion.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/overlays.h"
#include "ui/windows/per_display.h"

namespace pivra::windows {

namespace {

using namespace std::chrono_literals;
using Slots = state::AppState::WindowSlots;
using settings::CaptureSourceKind;
using pickers::PickerDisplay;
using pickers::picker_displays;
using pickers::display_overlay_options;

// ---- the slots, read and written in one place

Slots slots_of(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  return st ? st->window_slots : Slots{};
}

template <class F>
void edit_slots(const StateHandle& s, gui::App& app, F fn) {
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) { fn(st.window_slots); });
}

bool any_picker_open(const Slots& slots) {
  return !slots.area_picker_windows.empty() || !slots.window_picker_windows.empty() || !slots.display_picker_windows.empty();
}

// Closing a window already gone is no error.
bool close_window_id(gui::App& app, gui::WindowId id) {
  gui::Window* w = app.window(id.index, id.version);
  if (!w) return false;
  app.close_window(*w);
  return true;
}

// The bar's notice that no phone or tablet can be recorded, as it was put
// up: it answers the choice of that source, so choosing another one (what
// it asks for) takes it down. Other notices stay until a take starts.
struct NoDeviceNotice {
  std::string text;
};

// The settings step of an opener: the source kind stored and saved; the
// notification moves the bar's selection to the chosen chip.
void store_source(const StateHandle& s, CaptureSourceKind kind, gui::App& app) {
  const auto* no_device = app.try_global<NoDeviceNotice>();
  const std::string answered = no_device ? no_device->text : std::string();
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>& cx) {
    if (!answered.empty() && st.notice == answered) st.notice.reset();
    st.settings.last_source = kind;
    st.persist_settings(cx);
    cx.notify();
  });
}

// ---- the cancel watch: what the monitors caught, every 32 ms while a picker is up

struct CancelWatch {
  bool running = false;
};

gui::Task<void> cancel_watch_task(StateHandle s, gui::AsyncApp async) {
  while (true) {
    auto tick = gui::sleep_for(32ms);
    co_await tick;
    bool open = false;
    auto alive = async.update([&](gui::App& app) {
      if (x11_win::picker_mailbox().cancel_requested.exchange(false)) {
        diag::log("picker cancel: close source pickers");
        ops(app).close_source_pickers(s, app);
      }
      open = any_picker_open(slots_of(s, app));
      if (!open) app.set_global(CancelWatch{false});
    });
    if (!alive || !open) co_return;
  }
}

void start_cancel_watch(const StateHandle& s, gui::App& app) {
  if (auto* w = app.try_global<CancelWatch>(); w && w->running) return;
  app.set_global(CancelWatch{true});
  app.foreground().spawn(cancel_watch_task(s, app.to_async())).detach();
}

// The common tail of the openers.
void arm_pickers(const StateHandle& s, gui::App& app) {
  x11_win::exclude_windows_from_capture(app);
  x11_win::prepare_overlay_windows(app);
  x11_win::install_picker_monitors(app);
  start_cancel_watch(s, app);
}

// What the recording of display `index` covers, in global points: the
// capture layer's bounds, else the framework's; the first display when the
// index is past the end.
std::optional<settings::CaptureArea> display_rect(std::uint32_t index, gui::App& app) {
  const auto displays = picker_displays(app);
  if (displays.empty()) return std::nullopt;
  const PickerDisplay* d = &displays.front();
  for (const auto& each : displays)
    if (each.id == index) d = &each;
  return settings::CaptureArea{std::int32_t(std::floor(d->bounds.origin.x)), std::int32_t(std::floor(d->bounds.origin.y)),
                               pickers::whole_points(d->bounds.size.width), pickers::whole_points(d->bounds.size.height)};
}

}  // namespace

namespace {

// What every picker opener does first: no guide, no other picker, the source kind stored.
// A screenshot's pickers go too (a link may open a recording's over them):
// left up, they shared the monitors' Escape with this one, and the first
// to read it closed only its own, the other then deaf to the key.
void begin_picking(const StateHandle& s, CaptureSourceKind kind, gui::App& app) {
  Windows& w = ops(app);
  w.close_area_guide(s, app);
  w.close_shot_pickers(s, app);
  w.close_source_pickers(s, app);
  if (kind == CaptureSourceKind::window) x11_win::exclude_windows_from_capture(app);
  store_source(s, kind, app);
}

}  // namespace

// ---------------------------------------------------------------- the pickers

void close_source_pickers(const StateHandle& s, gui::App& app) {
  x11_win::remove_picker_monitors();
  const Slots slots = slots_of(s, app);
  for (const gui::WindowHandleSlot& w : slots.window_picker_windows) (void)close_window_id(app, w.id());
  for (const gui::WindowHandleSlot& w : slots.display_picker_windows) (void)close_window_id(app, w.id());
  for (const gui::WindowHandleSlot& w : slots.area_picker_windows) (void)close_window_id(app, w.id());
  edit_slots(s, app, [](Slots& sl) {
    sl.window_picker_windows.clear();
    sl.display_picker_windows.clear();
    sl.area_picker_windows.clear();
  });
}

void open_area_picker(const StateHandle& s, gui::App& app) {
  begin_picking(s, CaptureSourceKind::area, app);
  auto ids = open_per_display<pickers::AreaPickerView>(
      picker_displays(app), "Could not open the area picker: ", app,
      [&](const PickerDisplay& d, gui::Context<pickers::AreaPickerView>&) {
        return pickers::AreaPickerView(s, d.bounds.origin);
      });
  if (ids) edit_slots(s, app, [&](Slots& sl) { sl.area_picker_windows = *ids; });
  arm_pickers(s, app);
}

void open_window_picker(const StateHandle& s, gui::App& app) {
  const capture::backend::WindowChoice choice = pickers::picker_system(app).window_choice();
  switch (choice) {
    case capture::backend::WindowChoice::Listed:
    case capture::backend::WindowChoice::DisplaysOnly:
      break;
    case capture::backend::WindowChoice::DesktopChooser:
      // The desktop's own dialog lists its windows as the take's stream
      // opens: no picker of ours, the take starts at once.
      begin_picking(s, CaptureSourceKind::window, app);
      pickers::store_choice(s, app, [](state::AppState& st) {
        st.settings.last_window = capture::backend::kDesktopChosenWindow;
        st.settings.last_source = CaptureSourceKind::window;
      });
      (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>& cx) { st.start_or_countdown(cx); });
      return;
  }
  begin_picking(s, CaptureSourceKind::window, app);
  auto ids = open_per_display<pickers::WindowPickerView>(
      picker_displays(app), "Could not open the window picker: ", app,
      [&](const PickerDisplay& d, gui::Context<pickers::WindowPickerView>& cx) {
        return pickers::WindowPickerView(s, d.bounds.origin, cx, choice);
      });
  if (!ids) return;
  edit_slots(s, app, [&](Slots& sl) { sl.window_picker_windows = *ids; });
  arm_pickers(s, app);
}

void open_display_picker(const StateHandle& s, gui::App& app) {
  begin_picking(s, CaptureSourceKind::display, app);
  const auto displays = picker_displays(app);
  auto ids = open_per_display<pickers::DisplayPickerView>(
      displays, "Could not open the display picker: ", app, [&](const PickerDisplay& d, gui::Context<pickers::DisplayPickerView>&) {
        const std::uint32_t index = d.id;
        auto confirm = [s, index](gui::Window& picker, gui::App& a) { save_picked_display(s, index, picker, a); };
        return pickers::DisplayPickerView(s, index, d.width, d.height, confirm);
      });
  if (!ids) return;
  const auto count = std::uint32_t(displays.size());
  edit_slots(s, app, [&](Slots& sl) {
    sl.display_picker_windows = *ids;
    sl.display_count = count;
  });
  arm_pickers(s, app);
}

void save_picked_display(const StateHandle& s, std::uint32_t index, gui::Window& picker, gui::App& app) {
  pickers::store_choice(s, app, [index](state::AppState& st) {
    st.settings.last_display = index;
    st.settings.last_source = CaptureSourceKind::display;
  });
  pickers::hand_over_to_recording(s, picker.id(), app);
}

// ---------------------------------------------------------------- the guide

void close_area_guide(const StateHandle& s, gui::App& app) {
  if (const gui::WindowHandleSlot guide = slots_of(s, app).area_guide_window) {
    const bool removed = close_window_id(app, guide.id());
    diag::log(fmt::format("close_area_guide: ok={}", removed ? "true" : "false"));
    edit_slots(s, app, [](Slots& sl) {
      sl.area_guide_window.reset();
      sl.area_guide_frame.reset();
    });
  }
  pickers::hide_guide_windows(app);
}

std::optional<settings::CaptureArea> recorded_rect(const state::AppState& st, gui::App& app) {
  switch (st.settings.last_source) {
    case CaptureSourceKind::display: return display_rect(st.settings.last_display, app);
    case CaptureSourceKind::area: return st.settings.last_area;
    case CaptureSourceKind::window:
    case CaptureSourceKind::ios_device: return std::nullopt;
  }
  return std::nullopt;
}

void sync_area_guide(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  Windows& w = ops(app);
  if (!pickers::guide_wanted(*st)) {
    w.close_area_guide(s, app);
    return;
  }
  // The area is stored in global points and framed as such.
  const bool whole_display = st->settings.last_source == CaptureSourceKind::display;
  const std::optional<settings::CaptureArea> rect = recorded_rect(*st, app);
  if (!rect) {
    w.close_area_guide(s, app);
    return;
  }
  const Slots slots = st->window_slots;
  if (slots.area_guide_window) {
    if (slots.area_guide_frame == rect && slots.area_guide_window.is_open(app)) return;
    w.close_area_guide(s, app);
  }
  // An area's size badge goes outside it, where its display has the room.
  const pickers::BadgeSide badge =
      whole_display ? pickers::BadgeSide::none : pickers::badge_side(*rect, pickers::picker_system(app).ui_displays());
  auto opened = gui::open_window<pickers::AreaFrameView>(
      app, pickers::AreaFrameView::window_options(app, *rect, false, whole_display, badge),
      [&](gui::Window&, gui::App& a) {
        return a.new_entity<pickers::AreaFrameView>([&](gui::Context<pickers::AreaFrameView>& cx) {
          return pickers::AreaFrameView(s, whole_display, rect->width, rect->height, cx, badge);
        });
      });
  if (!opened) {
    std::fprintf(stderr, "Could not open the area guide: %s\n", opened.error().message().c_str());
    return;
  }
  if (gui::Window* guide = opened->window(app)) pickers::show_guide_window(*guide);
  edit_slots(s, app, [&](Slots& sl) {
    sl.area_guide_window = *opened;
    sl.area_guide_frame = rect;
  });
  const state::AppState* now = s.read(app);
  if (now && !now->bar_hidden) w.open_record_bar(s, app);
}

// ---------------------------------------------------------------- phones

void start_record_mobile(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const bool camera_missing = state::permission_missing(st->permissions.camera);
  const bool choosing = st->phase == state::RecordingPhase::Idle || st->phase == state::RecordingPhase::Countdown;
  Windows& w = ops(app);
  // Without a device to record, the source stays what it was and the bar
  // says why; this desktop lists none (there is no way to their screens).
  const auto devices = capture::ios_device::list_ios_devices();
  if (!devices || devices->empty()) {
    diag::log("record mobile: no device");
    if (choosing) {
      std::string text = manager::t("error-no-ios-device");
      (void)s.update(app, [&](state::AppState& a, gui::Context<state::AppState>& cx) {
        a.notice = text;
        cx.notify();
      });
      app.set_global(NoDeviceNotice{std::move(text)});
    }
    w.open_record_bar(s, app);
    return;
  }
  if (choosing) {
    store_source(s, CaptureSourceKind::ios_device, app);
    pivra_ios_allow_screen_capture_devices();
    pivra_ios_warmup_devices();
    capture::ios_device::warmup_ios_devices();
  }
  w.open_record_bar(s, app);
  if (camera_missing) w.open_permissions(s, false, app);
}

}  // namespace pivra::windows
