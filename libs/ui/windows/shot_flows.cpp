// The screenshot flows: hotkey dispatch and takeover prompt, pickers and
// capture runs, the screenshot UI's pump, presentation, toast and overlays.

#include "ui/windows/shot_flows.h"

#include <QCursor>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "base/diag.h"
#include "capture/backends/backend.h"
#include "capture/x11/accessibility.h"
#include "gui/clipboard.h"
#include "gui/placement.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/annotation/text_layer.h"
#include "model/screenshot/image.h"
#include "model/screenshot/library.h"
#include "record/stage/shot_staging.h"
#include "render/annotate/annotate.h"
#include "recognize/vision_ocr.h"
#include "render/shot/image_overlay.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/stand_in_windows.h"
#include "ui/bar_dropdown/shot_files.h"
#include "ui/pickers/picker_common.h"
#include "ui/pickers/picker_system.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_windows/overlay_view.h"
#include "ui/shot_windows/takeover_view.h"
#include "ui/shot_windows/toast_view.h"
#include "ui/state/window_titles.h"
#include "ui/state/capture_consent.h"
#include "ui/windows/mechanics.h"
#include "ui/shot_windows/countdown_view.h"
#include "ui/shot_windows/history_view.h"
#include "ui/pickers/area_frame_view.h"
#include "ui/windows/window_shapes.h"
#include "ui/windows/app_windows.h"
#include "ui/x11_win/dialogs.h"
#include "ui/x11_win/dock.h"
#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/monitors.h"
#include "ui/x11_win/native.h"
#include "ui/x11_win/overlays.h"

namespace pivra::windows {

namespace {

using namespace std::chrono_literals;
using Slots = state::AppState::WindowSlots;
using shot_annotate::ShotAnnotateView;
using shot_picker::ShotAreaPickerView;
using shot_windows::ShotCountdownView;
using shot_windows::ShotHistoryView;
using shot_windows::ShotOverlayView;
using shot_windows::ShotTakeoverView;
using shot_windows::ShotToastView;

struct ShotServicesSlot {
  ShotServices services;
};

// What the flows keep between calls (UI thread only): screenshot pickers
// up or opening, the pump scheduled or running, capture runs on their way
// (a pending takeover prompt waits for them).
struct ShotFlowFlags {
  bool pickers_active = false;
  bool pump_running = false;
  int captures_running = 0;
};
ShotFlowFlags& flow_flags(gui::App& app) {
  if (!app.try_global<ShotFlowFlags>()) app.set_global(ShotFlowFlags{});
  return *app.try_global<ShotFlowFlags>();
}
constexpr std::chrono::milliseconds kPromptAfterOverlays{120};


template <class F>
void edit_state(const StateHandle& s, gui::App& app, F fn) {
  (void)s.update(app, [&](state::AppState& st, gui::Context<state::AppState>&) { fn(st); });
}

std::optional<settings::Settings> settings_snapshot(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return std::nullopt;
  return st->settings;
}

}  // namespace

// What the user is told when auto-save wrote no file: why, and where the
// setting that moves the folder is.
std::string unsaved_notice(const settings::Settings& settings, const screenshot::ScreenshotError& error) {
  const std::error_code io = error.io_error();
  return manager::translate("shot-not-saved", {{"folder", settings.screenshot.screenshot_dir().string()},
                                               {"reason", io ? io.message() : error.message()}});
}

void keep_unsaved_shot(const ShotRecord& shot, const settings::Settings& settings, const screenshot::ScreenshotError& error,
                       gui::App& app) {
  ShotRecord copy = state::clone_shot_record(shot);
  copy.unsaved_notice = unsaved_notice(settings, error);
  spawn_shot_task(std::move(copy), true, app);
}

ShotRecord record_of(capture::StillImage still, std::optional<capture::PointerLocation> cursor,
                     std::optional<std::filesystem::path> path, screenshot::ShotCaptureMode mode) {
  ShotRecord shot;
  shot.cursor = cursor;
  shot.path = std::move(path);
  shot.capture_rect = still.rect;
  shot.width = still.width;
  shot.height = still.height;
  shot.mode = mode;
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(still.pixels));
  return shot;
}

namespace {

std::string debug_rect(const ShotTarget& target) {
  if (const auto* a = std::get_if<capture::AreaSource>(&target))
    return fmt::format("Some(({}, {}, {}, {}))", a->x, a->y, a->width, a->height);
  return "None";
}

const char* mode_name(screenshot::ShotCaptureMode mode) {
  switch (mode) {
    case screenshot::ShotCaptureMode::display: return "display";
    case screenshot::ShotCaptureMode::window: return "window";
    case screenshot::ShotCaptureMode::area: return "area";
    case screenshot::ShotCaptureMode::scrolling: return "scrolling";
  }
  return "display";
}

}  // namespace

gui::Point pointer_now(gui::App& app) {
  if (auto p = pickers::picker_system(app).pointer()) return *p;
  const QPoint q = QCursor::pos();
  return {float(q.x()), float(q.y())};
}

namespace {

// ---- the repeat filter of the hotkeys: one process-wide record

struct LastHotkey {
  std::mutex mutex;
  std::optional<ShotHotkey> kind;
  std::optional<std::chrono::steady_clock::time_point> at;
};
LastHotkey& last_hotkey() {
  static LastHotkey last;
  return last;
}

// True when the press passes: not the same hotkey within the repeat time.
bool passes_repeat_filter(ShotHotkey kind) {
  const auto now = std::chrono::steady_clock::now();
  auto& last = last_hotkey();
  std::lock_guard lock(last.mutex);
  if (last.kind == kind && last.at && (now < *last.at || now - *last.at < kShotHotkeyRepeat)) return false;
  last.kind = kind;
  last.at = now;
  return true;
}

// ---- pickers

bool picker_open_in(const state::AppState& st, ShotPickerMode mode) {
  return (!st.window_slots.shot_area_pickers.empty() || st.shot_picker_opening) &&
         st.shot_picker_mode == static_cast<std::uint8_t>(mode);
}

// The desktop staging of a screenshot: with "clean_desktop" the recording
// stage's choices and the desktop icons; a scrolled application stays.
settings::StageOptions shot_stage_options(const settings::Settings& s, bool scrolling) {
  settings::StageOptions o;
  if (s.screenshot.clean_desktop) {
    o = s.recording.stage_options();
    o.hide_desktop_icons = true;
  }
  if (scrolling) o.hide_other_apps = false;
  return o;
}

// The takeover prompt a hotkey asked for, now that no still can show it.
void open_pending_takeover_prompt(const StateHandle& s, gui::App& app) {
  bool pending = false;
  edit_state(s, app, [&](state::AppState& st) { pending = std::exchange(st.takeover_prompt_pending, false); });
  if (pending) open_shot_takeover_prompt(s, app);
}

// An unanswered takeover prompt from an earlier chord goes as a picking
// begins, before the desktop is frozen (no still shows it), and opens again
// once the overlays are up, as on the first chord: mapped before them, the
// window manager keeps it under them however it is raised, and their
// frozen picture shows a dead copy of it. Where it was, for the freeze to
// wait until that is painted again.
std::optional<x11_win::VacatedWindow> park_takeover_prompt(const StateHandle& s, gui::App& app) {
  auto prompt = live_handle<ShotTakeoverView>(s, &Slots::takeover_prompt, app);
  gui::Window* w = prompt ? prompt->window(app) : nullptr;
  if (!w) return std::nullopt;
  std::optional<x11_win::VacatedWindow> was;
  if (is_window_visible(*w)) was = x11_win::VacatedWindow{w->native_window_id(), w->native_bounds()};
  x11_win::hide_native_window(*w);
  close_slot(s, &Slots::takeover_prompt, app);
  edit_state(s, app, [](state::AppState& st) { st.takeover_prompt_pending = true; });
  return was;
}

// The takeover prompt belongs to the picker overlay it stands over (the one
// of the display holding its centre), so that the window manager keeps it
// above however the overlay is raised: a press on a managed overlay raises
// it, and the prompt would stay under it for the rest of the picking. With
// no picker up the prompt belongs to none.
void hold_prompt_over_pickers(const StateHandle& s, gui::App& app) {
  auto prompt = live_handle<ShotTakeoverView>(s, &Slots::takeover_prompt, app);
  gui::Window* w = prompt ? prompt->window(app) : nullptr;
  if (!w) return;
  const state::AppState* st = s.read(app);
  gui::Window* over = nullptr;
  const gui::Point centre = w->native_bounds().center();
  for (const auto& slot : st ? st->window_slots.shot_area_pickers : gui::WindowHandleList{})
    if (gui::Window* picker = live_window(app, slot.id())) {
      const bool holds_prompt = picker->native_bounds().contains(centre);
      if (!over || holds_prompt) over = picker;
      if (holds_prompt) break;
    }
  x11_win::set_transient_for(x11_win::native_window(*w), over ? x11_win::native_window(*over) : 0);
}

// The takeover prompt the hotkey asked for (or put off, park_takeover_prompt)
// opens now that the desktop is frozen, and stands above the overlays to be
// answered.
void open_prompt_over_pickers(const StateHandle& s, gui::App& app) {
  open_pending_takeover_prompt(s, app);
  if (auto prompt = live_handle<ShotTakeoverView>(s, &Slots::takeover_prompt, app)) {
    if (gui::Window* w = prompt->window(app)) w->show();
    hold_prompt_over_pickers(s, app);
    // Raised once the overlays' own raise (and its repeat 50 ms later) is done.
    app.foreground().post_after(kPromptAfterOverlays, [async = app.to_async(), s, id = prompt->id()] {
      (void)async.update([&](gui::App& a) {
        if (gui::Window* w = a.window(id.index, id.version)) x11_win::raise_to_status_level(*w);
        hold_prompt_over_pickers(s, a);
      });
    });
  }
}

void arm_shot_pickers(const StateHandle& s, gui::App& app) {
  hide_home_for_shot(s, app);
  x11_win::prepare_overlay_windows(app);
  if (const state::AppState* st = s.read(app))
    x11_win::set_picker_bindings(st->settings.shortcuts.screenshot.dwell_ocr_copy,
                                 st->settings.shortcuts.screenshot.dwell_pin);
  x11_win::install_picker_monitors(app);
  shot_picker::picker_flags().monitors_active.store(true, std::memory_order_release);
  open_prompt_over_pickers(s, app);
  defer_close_shot_ui(s, app);
}

void clear_picker_flags(gui::App& app) {
  flow_flags(app).pickers_active = false;
  (void)x11_win::take_reveal_request();
}

// After a picker opening: with overlays up they are armed, with none the
// flags are dropped and the takeover prompt may open.
void arm_opened_shot_pickers(const StateHandle& s, const char* kind, std::size_t count, gui::App& app) {
  diag::log(fmt::format("shot {} picker: opened {} overlay(s)", kind, count));
  if (count > 0) {
    arm_shot_pickers(s, app);
  } else {
    clear_picker_flags(app);
    open_pending_takeover_prompt(s, app);
  }
}

// The pickers' windows, one per display, over the frozen stills.
void open_area_pickers(const StateHandle& s, ShotPickerMode mode, std::optional<shot_picker::PendingArea> initial,
                       const std::vector<pickers::PickerDisplay>& displays,
                       std::vector<std::optional<x11_win::FrozenScreen>> frozen, gui::App& app) {
  gui::WindowHandleList opened;
  const state::AppState* st = s.read(app);
  const bool with_prompt = st && (st->takeover_prompt_pending || st->window_slots.takeover_prompt.is_open(app));
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const pickers::PickerDisplay& d = displays[i];
    auto still = i < frozen.size() ? std::move(frozen[i]) : std::nullopt;
    gui::WindowOptions options = pickers::display_overlay_options(d);
    options.show = false;
    auto handle = gui::open_window<ShotAreaPickerView>(
        app, options, [&](gui::Window&, gui::App& a) {
          return a.new_entity<ShotAreaPickerView>([&](gui::Context<ShotAreaPickerView>& cx) {
            return ShotAreaPickerView(s, mode, d.id, initial.value_or(shot_picker::PendingArea{}), std::move(still),
                                      d.bounds.origin, cx);
          });
        });
    if (handle) {
      opened.push_back(*handle);
      // Past the window manager: mapped and painted without its round trip.
      // Not while the takeover prompt is to show: that stays above the picker.
      if (gui::Window* w = handle->window(app)) {
        if (!with_prompt) x11_win::set_window_flags(w->qt_widget(), Qt::X11BypassWindowManagerHint);
        w->show();
        x11_win::place_on_display(*w, d.bounds);
      }
    } else {
      std::fprintf(stderr, "打开截图框选失败：%s\n", handle.error().message().c_str());
    }
  }
  const std::size_t count = opened.size();
  edit_state(s, app, [&](state::AppState& st) {
    st.window_slots.shot_area_pickers = std::move(opened);
    st.shot_picker_opening = false;
  });
  arm_opened_shot_pickers(s, "area", count, app);
}

gui::Task<void> open_pickers_task(gui::AsyncApp async, StateHandle s, ShotPickerMode mode,
                                  std::optional<shot_picker::PendingArea> initial,
                                  std::vector<pickers::PickerDisplay> displays, std::uint64_t generation,
                                  std::shared_ptr<capture::StillCapturer> capturer, std::chrono::milliseconds wait,
                                  std::vector<x11_win::VacatedWindow> vacated, capture::StillOptions options) {
  std::vector<capture::CaptureRect> rects;
  for (const auto& d : displays)
    rects.push_back({d.bounds.origin.x, d.bounds.origin.y, d.bounds.size.width, d.bounds.size.height});
  if (wait.count() > 0) {
    auto settle = gui::sleep_for(wait);
    co_await settle;
  }
  auto grab = async.background().run([capturer, rects = std::move(rects), vacated = std::move(vacated), options] {
    x11_win::wait_until_vacated(vacated);
    return capturer ? x11_win::grab_frozen_desktop(*capturer, rects, options, shot_picker::kPickerDim)
                    : std::vector<std::optional<x11_win::FrozenScreen>>(rects.size());
  });
  auto frozen = co_await grab;
  (void)async.update([&](gui::App& app) {
    const state::AppState* st = s.read(app);
    // Closed, or replaced by another opening, while the desktop was grabbed.
    if (!st || st->shot_picker_generation != generation || !st->shot_picker_opening) return;
    open_area_pickers(s, mode, initial, displays, std::move(frozen), app);
  });
}

// ---- capture runs

struct CaptureOutcome {
  screenshot::ShotResult<screenshot::CapturedShot> shot;
  screenshot::ShotCaptureMode mode;
};

gui::Task<void> capture_task(gui::AsyncApp async, StateHandle s, ShotTarget target, std::optional<FrozenImage> image,
                             settings::Settings snapshot, ShotServices services,
                             std::vector<x11_win::VacatedWindow> vacated) {
  const auto mode = screenshot::mode_of(target);
  const auto* area_target = std::get_if<capture::AreaSource>(&target);
  const bool from_image = image && image->pixels && area_target;
  if (!from_image) co_await until_screen_vacated(async, std::move(vacated), target);
  auto run = async.background().run([target, image = std::move(image), snapshot, services, mode] {
    screenshot::ScreenshotPipeline pipeline(*services.capturer, *services.staging, services.settle);
    // The shot's windows show every captured pixel; the file is reduced where the settings say.
    constexpr bool keep_every_pixel = true;
    screenshot::ShotResult<screenshot::CapturedShot> result = std::unexpected(screenshot::ScreenshotError::encode("no image"));
    const auto* area = std::get_if<capture::AreaSource>(&target);
    if (image && area && image->pixels) {
      // The picker's frozen pixels: no new still, no wait.
      capture::StillImage still{*image->pixels,
                                {double(area->x), double(area->y), double(area->width), double(area->height)},
                                image->width, image->height};
      result = pipeline.finish_capture(std::move(still), mode, snapshot, keep_every_pixel);
    } else {
      result = pipeline.capture(target, snapshot, keep_every_pixel);
    }
    return CaptureOutcome{std::move(result), mode};
  });
  CaptureOutcome outcome = co_await run;
  (void)async.update([&](gui::App& app) {
    --flow_flags(app).captures_running;
    restore_windows_after_shot(s, app);
    open_pending_takeover_prompt(s, app);
    // A capture that asked the desktop's screen-sharing dialog leaves its answer.
    (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>& cx) { st.refresh_permissions(cx); });
    if (!outcome.shot) {
      const auto& error = outcome.shot.error();
      diag::log("shot capture: err=" + error.message());
      // A capture the user called off is no failure to report.
      if (error.kind() == screenshot::ScreenshotError::Kind::Cancelled) return;
      // Told at its moment, in the toast; its raw reason is for the log only.
      open_shot_toast(s, manager::t("shot-failed"), app);
      return;
    }
    auto& captured = *outcome.shot;
    ShotRecord record = record_of(std::move(captured.still), captured.cursor, captured.saved_path, outcome.mode);
    if (captured.save_error) {
      diag::log("shot save: err=" + captured.save_error->message());
      record.unsaved_notice = unsaved_notice(snapshot, *captured.save_error);
    }
    present_shot(s, std::move(record), app);
  });
}

// The auto-save of a shot that goes straight to the annotate window.
gui::Task<void> autosave_task(gui::AsyncApp async, StateHandle s, ShotRecord shot, settings::Settings snapshot) {
  auto save = async.background().run([shot, snapshot] {
    return screenshot::ScreenshotPipeline::save(*shot.pixels, shot.width, shot.height, screenshot::ShotCaptureMode::area,
                                                shot.capture_rect, snapshot);
  });
  auto saved = co_await save;
  (void)async.update([&](gui::App& app) {
    if (!saved) {
      diag::log("shot save: err=" + saved.error().message());
      // The annotate window holds the shot; the clipboard takes it too.
      keep_unsaved_shot(shot, snapshot, saved.error(), app);
      return;
    }
    // Every window that shows this capture without a file of its own takes the new one.
    edit_state(s, app, [&](state::AppState& st) {
      if (st.last_shot && st.last_shot->pixels == shot.pixels && !st.last_shot->path) st.last_shot->path = *saved;
    });
    for (const auto& handle : gui::windows_of<ShotAnnotateView>(app))
      (void)handle.update(app, [&](ShotAnnotateView& v, gui::Window&, gui::Context<ShotAnnotateView>&) {
        if (v.shot.pixels == shot.pixels && !v.shot.path) v.shot.path = *saved;
      });
    reload_shot_history_windows(s, app);
  });
}

}  // namespace

std::vector<x11_win::VacatedWindow> vacated_over(std::vector<x11_win::VacatedWindow> vacated, const ShotTarget& target) {
  const auto* area = std::get_if<capture::AreaSource>(&target);
  if (!area) return vacated;
  const gui::Bounds rect{{float(area->x), float(area->y)}, {float(area->width), float(area->height)}};
  std::erase_if(vacated, [&](const x11_win::VacatedWindow& w) {
    const gui::Bounds& b = w.bounds;
    return b.right() <= rect.left() || b.left() >= rect.right() || b.bottom() <= rect.top() || b.top() >= rect.bottom();
  });
  return vacated;
}

gui::Task<void> until_screen_vacated(gui::AsyncApp async, std::vector<x11_win::VacatedWindow> vacated,
                                     ShotTarget target) {
  vacated = vacated_over(std::move(vacated), target);
  if (vacated.empty()) co_return;
  auto painted = async.background().run([vacated = std::move(vacated)] { x11_win::wait_until_vacated(vacated); });
  co_await painted;
}

ShotServices& shot_services(gui::App& app) {
  auto* slot = app.try_global<ShotServicesSlot>();
  if (!slot) {
    ShotServices system;
    system.capturer = capture::backend::current().make_still();
    // The process's own staging, never freed: held without an owner.
    system.staging = std::shared_ptr<screenshot::DesktopStaging>(std::shared_ptr<void>(),
                                                                  &recording_stage::screenshot_staging());
    app.set_global(ShotServicesSlot{std::move(system)});
    slot = app.try_global<ShotServicesSlot>();
  }
  return slot->services;
}

void set_shot_services(gui::App& app, ShotServices services) { app.set_global(ShotServicesSlot{std::move(services)}); }

// ---------------------------------------------------------------- hotkeys

namespace {
void start_shot_flow(const StateHandle& s, ShotHotkey kind, gui::App& app);
}

const char* shot_hotkey_name(ShotHotkey kind) {
  switch (kind) {
    case ShotHotkey::Area: return "Area";
    case ShotHotkey::Fullscreen: return "Fullscreen";
    case ShotHotkey::Window: return "Window";
    case ShotHotkey::PreviousArea: return "PreviousArea";
    case ShotHotkey::Scrolling: return "Scrolling";
    case ShotHotkey::Ocr: return "Ocr";
    case ShotHotkey::Translate: return "Translate";
  }
  return "?";
}

namespace {
// The prompt comes with a flow: raised now when it is open, else opened
// once the pickers are up or the capture is done, so that no still shows it.
// Every path asks by the one rule: not where no key can be grabbed.
void ask_takeover_with_flow(const StateHandle& s, gui::App& app) {
  if (!lib::shot_takeover_to_offer(s, app)) return;
  if (const state::AppState* st = s.read(app); st && !st->settings.screenshot.takeover_prompted) {
    if (live_handle<ShotTakeoverView>(s, &Slots::takeover_prompt, app)) open_shot_takeover_prompt(s, app);
    else edit_state(s, app, [](state::AppState& a) { a.takeover_prompt_pending = true; });
  }
}
// A flow that opened no picker and took no still: the prompt now.
// One still under way (a scrolling capture's bar up, a countdown) opens it
// when it ends (restore_windows_after_shot).
void settle_takeover_after_flow(const StateHandle& s, gui::App& app) {
  if (!shot_under_way(s, app)) open_pending_takeover_prompt(s, app);
}
}  // namespace

void offer_shot_takeover_with(const StateHandle& s, const std::function<void()>& flow, gui::App& app) {
  ask_takeover_with_flow(s, app);
  flow();
  settle_takeover_after_flow(s, app);
}

void dispatch_shot_hotkey(const StateHandle& s, ShotHotkey kind, gui::App& app) {
  diag::log(fmt::format("shot hotkey {}", shot_hotkey_name(kind)));
  ask_takeover_with_flow(s, app);

  // Handles of pickers whose windows are gone.
  const state::AppState* st = s.read(app);
  if (!st) return;
  gui::WindowHandleList area = st->window_slots.shot_area_pickers, window = st->window_slots.shot_window_pickers;
  const std::size_t before = area.size() + window.size();
  gui::prune_closed(area, app);
  gui::prune_closed(window, app);
  if (area.size() + window.size() != before) {
    diag::log("shot: dropping picker handles whose windows are gone");
    const bool none_left = area.empty() && window.empty();
    edit_state(s, app, [&](state::AppState& a) {
      a.window_slots.shot_area_pickers = area;
      a.window_slots.shot_window_pickers = window;
    });
    if (none_left && !st->shot_picker_opening) {
      x11_win::remove_picker_monitors();
      clear_picker_flags(app);
    }
  }

  if (!passes_repeat_filter(kind)) {
    open_pending_takeover_prompt(s, app);
    return;
  }
  start_shot_flow(s, kind, app);
  settle_takeover_after_flow(s, app);
}

namespace {
void start_shot_flow(const StateHandle& s, ShotHotkey kind, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  auto ignored = [&] { diag::log(fmt::format("shot hotkey {}: picker already open, ignored", shot_hotkey_name(kind))); };
  switch (kind) {
    case ShotHotkey::Area:
      if (picker_open_in(*st, ShotPickerMode::Area)) return ignored();
      open_shot_area_picker_with(s, ShotPickerMode::Area, std::nullopt, app);
      break;
    case ShotHotkey::Fullscreen: capture_fullscreen_on(s, std::nullopt, app); break;
    case ShotHotkey::Window:
      if (!st->window_slots.shot_window_pickers.empty()) return ignored();
      ops(app).open_shot_window_picker(s, app);
      break;
    case ShotHotkey::PreviousArea: shot_previous_area(s, app); break;
    case ShotHotkey::Scrolling:
      if (picker_open_in(*st, ShotPickerMode::Scrolling)) return ignored();
      open_shot_area_picker_with(s, ShotPickerMode::Scrolling, std::nullopt, app);
      break;
    case ShotHotkey::Ocr:
      if (picker_open_in(*st, ShotPickerMode::Ocr)) return ignored();
      open_shot_area_picker_with(s, ShotPickerMode::Ocr, std::nullopt, app);
      break;
    case ShotHotkey::Translate:
      if (picker_open_in(*st, ShotPickerMode::Translate)) return ignored();
      start_shot_translate(s, app);
      break;
  }
}
}  // namespace

void open_shot_takeover_prompt(const StateHandle& s, gui::App& app) {
  if (auto open = live_handle<ShotTakeoverView>(s, &Slots::takeover_prompt, app)) {
    if (gui::Window* w = open->window(app)) raise_dialog(*w);
    return;
  }
  auto opened = gui::open_window<ShotTakeoverView>(app, ShotTakeoverView::window_options(), [&](gui::Window&, gui::App& a) {
    return a.new_entity<ShotTakeoverView>([&](gui::Context<ShotTakeoverView>& cx) { return ShotTakeoverView(s, cx); });
  });
  if (!opened) {
    report_open_failure("打开截图快捷键引导失败：", opened.error());
    return;
  }
  state::keep_title_translated(app, opened->id(), "shot-takeover-title");
  if (gui::Window* w = opened->window(app)) {
    x11_win::register_dialog_window(*w);
    w->activate();
  }
  write_slot(s, &Slots::takeover_prompt, *opened, app);
}

void maybe_shot_takeover_prompt(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (st && !st->settings.screenshot.takeover_prompted) open_shot_takeover_prompt(s, app);
}

// ---------------------------------------------------------------- pickers and capture runs

bool ensure_capture_permission(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  // Granted, or the capture itself asks (the desktop's screen-sharing dialog).
  if (st && state::screen_capture_may_start(*st)) return true;
  // Nothing to ask the X server for; the permissions window says what to check.
  ops(app).open_permissions(s, false, app);
  return false;
}

bool shot_pickers_active(gui::App& app) { return flow_flags(app).pickers_active; }

bool begin_shot_window_picking(const StateHandle& s, gui::App& app) {
  if (!ensure_capture_permission(s, app)) return false;
  close_shot_pickers(s, app);
  flow_flags(app).pickers_active = true;
  (void)x11_win::take_reveal_request();
  hide_home_for_shot(s, app, ShotHiding::all_own);
  (void)park_takeover_prompt(s, app);
  return true;
}

void arm_shot_window_pickers(const StateHandle& s, gui::WindowHandleList opened, gui::App& app) {
  const std::size_t count = opened.size();
  edit_state(s, app, [&](state::AppState& st) { st.window_slots.shot_window_pickers = std::move(opened); });
  arm_opened_shot_pickers(s, "window", count, app);
}

void open_shot_area_picker_with(const StateHandle& s, ShotPickerMode mode,
                                std::optional<shot_picker::PendingArea> initial, gui::App& app) {
  if (!ensure_capture_permission(s, app)) return;
  close_shot_pickers(s, app);
  flow_flags(app).pickers_active = true;
  (void)x11_win::take_reveal_request();
  capture::remember_scroll_zorder();
  std::vector<x11_win::VacatedWindow> vacated = hide_home_for_shot(s, app, ShotHiding::all_own);
  if (const auto prompt = park_takeover_prompt(s, app)) vacated.push_back(*prompt);
  auto snapshot = settings_snapshot(s, app);
  if (!snapshot) return;
  std::uint64_t generation = 0;
  edit_state(s, app, [&](state::AppState& st) {
    st.shot_picker_mode = static_cast<std::uint8_t>(mode);
    st.shot_picker_opening = true;
    generation = ++st.shot_picker_generation;
  });
  ShotServices& services = shot_services(app);
  bool staged = false;
  const bool recognising = mode == ShotPickerMode::Ocr || mode == ShotPickerMode::TextToClipboard ||
                           mode == ShotPickerMode::Translate || mode == ShotPickerMode::Barcodes;
  // The engines load while the user drags, not after Return.
  if (recognising) app.background().post([] { recognize::vision_ocr::warm_up(); });
  if (!recognising && services.staging)
    staged = services.staging->apply_for_screenshot(shot_stage_options(*snapshot, mode == ShotPickerMode::Scrolling));
  // The desktop is frozen before the overlays map, so it never shows them;
  // it waits for a staging to settle, and the grab for our hidden windows
  // to leave (until what lay under them is repainted).
  const std::chrono::milliseconds wait = staged ? services.settle : 0ms;
  const capture::StillOptions options{snapshot->recording.include_menu_bar, !snapshot->screenshot.include_pivra, true};
  app.foreground()
      .spawn(open_pickers_task(app.to_async(), s, mode, std::move(initial), pickers::picker_displays(app), generation,
                               services.capturer, wait, std::move(vacated), options))
      .detach();
}

void capture_fullscreen_on(const StateHandle& s, std::optional<std::uint32_t> display, gui::App& app) {
  if (!ensure_capture_permission(s, app)) return;
  const auto displays = pickers::picker_displays(app);
  std::uint32_t target = 0;
  if (display && *display >= 1 && *display <= displays.size()) {
    target = displays[*display - 1].id;
  } else if (!displays.empty()) {
    target = displays.front().id;
    const gui::Point p = pointer_now(app);
    for (const auto& d : displays) {
      const gui::Bounds& b = d.bounds;
      if (p.x >= b.left() && p.x <= b.right() && p.y >= b.top() && p.y <= b.bottom()) {
        target = d.id;
        break;
      }
    }
  }
  run_shot_capture_from(s, capture::DisplaySource{target}, std::nullopt, app);
}

void run_shot_capture_from(const StateHandle& s, ShotTarget target, std::optional<FrozenImage> image, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const auto* area = std::get_if<capture::AreaSource>(&target);
  if (st->pending_shot_action == ShotAction::annotate && image && image->pixels && area) {
    // Straight to the annotate window with the picker's pixels.
    ShotRecord shot;
    shot.pixels = image->pixels;
    shot.width = image->width;
    shot.height = image->height;
    shot.capture_rect = {double(area->x), double(area->y), double(area->width), double(area->height)};
    shot.mode = screenshot::ShotCaptureMode::area;
    const settings::Settings snapshot = st->settings;
    // The copy and the file carry what was drawn in the picker; the annotate
    // window gets the layers themselves, to go on editing.
    ShotRecord drawn = st->pending_picker_annotations
                           ? burn_layers_into(state::clone_shot_record(shot), st->pending_picker_annotations->layers)
                           : state::clone_shot_record(shot);
    edit_state(s, app, [&](state::AppState& a) {
      a.pending_shot_action.reset();
      a.last_shot = state::clone_shot_record(shot);
    });
    if (snapshot.screenshot.auto_copy_to_clipboard) spawn_shot_task(state::clone_shot_record(drawn), false, app);
    if (snapshot.screenshot.auto_save_to_file)
      app.foreground().spawn(autosave_task(app.to_async(), s, std::move(drawn), snapshot)).detach();
    restore_windows_after_shot(s, app);
    open_shot_annotate(s, std::move(shot), app);
    return;
  }
  if (!ensure_capture_permission(s, app)) return;
  // A still read from the screen now is read once our windows have left it
  // (capture_task waits for them); the picker's frozen pixels never had them.
  std::vector<x11_win::VacatedWindow> vacated;
  if (!(image && image->pixels && area)) vacated = hide_home_for_shot(s, app, ShotHiding::all_own);
  apply_include_pivra(s, app);
  st = s.read(app);
  if (!st) return;
  settings::Settings snapshot = st->settings;
  diag::log(fmt::format("window mode of shot is mode={}, rect={}", mode_name(screenshot::mode_of(target)),
                        debug_rect(target)));
  const ShotServices& services = shot_services(app);
  if (!services.capturer || !services.staging) return;
  ++flow_flags(app).captures_running;
  app.foreground()
      .spawn(capture_task(app.to_async(), s, std::move(target), std::move(image), std::move(snapshot), services,
                          std::move(vacated)))
      .detach();
}

void shot_previous_area(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  if (const auto a = state::area_on_a_display(st->settings.screenshot.last_area, gui::displays()))
    run_shot_capture_from(s, capture::AreaSource{a->x, a->y, a->width, a->height}, std::nullopt, app);
  else
    open_shot_area_picker_with(s, ShotPickerMode::Area, std::nullopt, app);
}

void start_shot_translate(const StateHandle& s, gui::App& app) {
  edit_state(s, app, [](state::AppState& st) { st.translate_target = 5; });
  open_shot_area_picker_with(s, ShotPickerMode::Translate, std::nullopt, app);
}

void set_shot_pickers_capturing(const StateHandle& s, bool capturing, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  // The takeover prompt stands above the pickers to be answered, over the
  // very area a scrolling capture reads: off the screen for the capture
  // (before its first frame, and back with the other windows after it),
  // above the pickers again when the capture ends with the bar still up.
  if (auto prompt = live_handle<ShotTakeoverView>(s, &Slots::takeover_prompt, app))
    if (gui::Window* w = prompt->window(app)) {
      if (capturing) {
        hide_window_for_shot(*w, app);
      } else {
        w->show();
        x11_win::raise_to_status_level(*w);
        hold_prompt_over_pickers(s, app);
      }
    }
  const gui::WindowHandleList pickers = st->window_slots.shot_area_pickers;
  for (const auto& slot : pickers)
    if (auto handle = slot.as<ShotAreaPickerView>())
      (void)handle->update(app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
        v.set_capturing(capturing, w, cx);
      });
}

void run_shot_pick(const StateHandle& s, ShotPickerMode mode, const capture::AreaSource& area,
                   std::optional<FrozenImage> image, gui::App& app) {
  if (mode != ShotPickerMode::Scrolling) close_shot_pickers(s, app);
  switch (mode) {
    case ShotPickerMode::Area: run_shot_capture_from(s, area, std::move(image), app); break;
    case ShotPickerMode::Scrolling:
      ops(app).open_shot_scroller(s, settings::CaptureArea{area.x, area.y, area.width, area.height}, false, false, app);
      break;
    case ShotPickerMode::Ocr:
    case ShotPickerMode::TextToClipboard:
    case ShotPickerMode::Barcodes:
      spawn_shot_ocr(s, area, std::move(image), mode == ShotPickerMode::Barcodes,
                     mode == ShotPickerMode::TextToClipboard, app);
      break;
    case ShotPickerMode::Translate: run_shot_translate(s, area, std::move(image), app); break;
    case ShotPickerMode::AnnotateAppend: run_append_capture_from(s, area, std::move(image), app); break;
  }
}

// ---------------------------------------------------------------- the screenshot UI

void close_shot_pickers(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  // The region mini window stands in for the pickers: it goes with them.
  shot_picker::close_region_minis(app);
  const gui::WindowHandleList area = st->window_slots.shot_area_pickers;
  const gui::WindowHandleList window = st->window_slots.shot_window_pickers;
  // The prompt outlives the overlays it belonged to.
  if (auto prompt = live_handle<ShotTakeoverView>(s, &Slots::takeover_prompt, app))
    if (gui::Window* w = prompt->window(app)) x11_win::set_transient_for(x11_win::native_window(*w), 0);
  std::vector<x11_win::VacatedWindow> vacated;
  for (const auto& list : {area, window})
    for (const auto& slot : list)
      if (gui::Window* w = live_window(app, slot.id())) {
        if (is_window_visible(*w)) vacated.push_back({w->native_window_id(), w->native_bounds()});
        x11_win::hide_native_window(*w);
        app.close_window(*w);
      }
  // A still read from the screen next (the frozen desktop failed) waits for them to leave it.
  note_vacated_for_shot(std::move(vacated), app);
  edit_state(s, app, [](state::AppState& a) {
    a.window_slots.shot_area_pickers.clear();
    a.window_slots.shot_window_pickers.clear();
    a.region_playback_active = false;
    // An opening still waiting for its frozen desktop opens nothing.
    a.shot_picker_opening = false;
    ++a.shot_picker_generation;
  });
  x11_win::remove_picker_monitors();
  x11_win::set_activation_watch(false);
  shot_picker::picker_flags().monitors_active.store(false, std::memory_order_release);
  shot_picker::picker_flags().input_suspended.store(false, std::memory_order_release);
  clear_picker_flags(app);
  capture::forget_scroll_zorder();
}

bool close_all_shot_ui(const StateHandle& s, gui::App& app) {
  auto& mailbox = x11_win::picker_mailbox();
  if (mailbox.cancel_requested.exchange(false, std::memory_order_acq_rel) ||
      shot_picker::picker_flags().escape_requested.exchange(false, std::memory_order_acq_rel)) {
    diag::log("shot ui: cancel");
    ops(app).close_source_pickers(s, app);
    close_shot_scroller_bar(s, app);
    close_shot_pickers(s, app);
    cancel_timed_shot(s, app);
    edit_state(s, app, [](state::AppState& st) {
      st.pending_shot_action.reset();
      st.pending_picker_annotations.reset();
    });
    // An append called off: the window that asked comes back.
    cancel_annotate_append(s, app);
    if (ShotServices& services = shot_services(app); services.staging) services.staging->restore_if_shot_owned();
    restore_windows_after_shot(s, app);
  }
  // The dwell chords and letters go to the picker whose dwell panel is up
  // (the others drop them); taken either way, so that none waits for a later picker.
  const std::uint32_t chord = mailbox.matched_hotkey.exchange(0, std::memory_order_acq_rel);
  const std::uint32_t letter = mailbox.dwell_letter.exchange(0, std::memory_order_acq_rel);
  (void)mailbox.menu_key.exchange(0, std::memory_order_acq_rel);
  if ((chord || letter) && !mailbox.paused.load(std::memory_order_acquire)) {
    const state::AppState* st = s.read(app);
    const gui::WindowHandleList pickers = st ? st->window_slots.shot_area_pickers : gui::WindowHandleList{};
    for (const auto& slot : pickers)
      if (auto handle = slot.as<ShotAreaPickerView>())
        (void)handle->update(app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
          v.dwell_monitor_input(char32_t(letter), chord, w, cx);
        });
  }
  if (const std::uint32_t key = mailbox.navigation_key.exchange(0, std::memory_order_acq_rel)) {
    const state::AppState* st = s.read(app);
    const gui::WindowHandleList pickers = st ? st->window_slots.shot_area_pickers : gui::WindowHandleList{};
    for (const auto& slot : pickers)
      if (auto handle = slot.as<ShotAreaPickerView>())
        (void)handle->update(app, [&](ShotAreaPickerView& v, gui::Window& w, gui::Context<ShotAreaPickerView>& cx) {
          v.handle_edit_key(static_cast<shot_picker::EditKey>(key & 0xFF), (key & shot_picker::kEditKeyShift) != 0, w,
                            cx);
        });
  }
  const state::AppState* st = s.read(app);
  if (!st) return true;
  const Slots& w = st->window_slots;
  const bool done = w.window_picker_windows.empty() && w.display_picker_windows.empty() && w.shot_area_pickers.empty() &&
                    w.shot_window_pickers.empty() && w.area_picker_windows.empty() && !w.shot_countdown &&
                    !shot_under_way(s, app);
  if (done) restore_windows_after_shot(s, app);
  return done;
}

bool shot_under_way(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return false;
  const Slots& w = st->window_slots;
  // Live windows only: one the user closed behind the flow's back ends nothing.
  const auto any_open = [&](const gui::WindowHandleList& list) {
    return std::ranges::any_of(list, [&](const gui::WindowHandleSlot& slot) { return slot.is_open(app); });
  };
  return flow_flags(app).captures_running > 0 || st->shot_picker_opening || any_open(w.shot_area_pickers) ||
         any_open(w.shot_window_pickers) || w.shot_countdown.is_open(app) || w.shot_scroller.is_open(app);
}

void set_takeover_prompt_aside(const StateHandle& s, bool aside, gui::App& app) {
  if (aside) {
    (void)park_takeover_prompt(s, app);
    return;
  }
  // Back over the pickers only while they are up for the user to pick, not
  // while a scrolling capture or a still takes the screen: then it opens
  // when the shot is over (restore_windows_after_shot).
  const state::AppState* st = s.read(app);
  if (!st || !st->takeover_prompt_pending || flow_flags(app).captures_running > 0 ||
      st->window_slots.shot_scroller.is_open(app) ||
      std::ranges::none_of(st->window_slots.shot_area_pickers,
                           [&](const gui::WindowHandleSlot& slot) { return slot.is_open(app); }))
    return;
  open_prompt_over_pickers(s, app);
}

void restore_windows_after_shot(const StateHandle& s, gui::App& app) {
  if (shot_under_way(s, app)) return;
  if (windows_hidden_for_shot(app)) {
    diag::log("shot: the windows hidden for it come back");
    show_windows_hidden_for_shot(app);
  }
  // A takeover prompt asked for during the shot, now that no frame shows it.
  open_pending_takeover_prompt(s, app);
}

void note_shot_task_started(gui::App& app) { ++flow_flags(app).captures_running; }

void note_shot_task_ended(const StateHandle& s, gui::App& app) {
  --flow_flags(app).captures_running;
  restore_windows_after_shot(s, app);
}

namespace {
gui::Task<void> shot_ui_pump(gui::AsyncApp async, StateHandle s) {
  for (;;) {
    auto tick = gui::sleep_for(kShotUiPumpEvery);
    co_await tick;
    bool done = true;
    if (!async.update([&](gui::App& app) { done = close_all_shot_ui(s, app); })) break;
    if (done) break;
  }
  (void)async.update([](gui::App& app) { flow_flags(app).pump_running = false; });
}
}  // namespace

void defer_close_shot_ui(const StateHandle& s, gui::App& app) {
  if (std::exchange(flow_flags(app).pump_running, true)) return;
  app.foreground().spawn(shot_ui_pump(app.to_async(), s)).detach();
}

// ---------------------------------------------------------------- timed shots

void start_timed_shot_target(const StateHandle& s, std::uint32_t delay, std::optional<capture::AreaSource> area,
                             std::optional<ShotAction> action, gui::App& app) {
  if (!ensure_capture_permission(s, app)) return;
  const std::uint32_t seconds = shot_windows::clamp_timed_delay(delay);
  std::uint64_t generation = 0;
  edit_state(s, app, [&](state::AppState& st) { generation = ++st.timed_shot_generation; });
  close_shot_toast(s, app);
  close_shot_countdown(s, app);
  const ShotCountdownView::Shot shot{area, action};
  auto countdown = open_view<ShotCountdownView>(
      app, ShotCountdownView::window_options(pointer_now(app), gui::displays()), "打开定时截图倒计时失败：",
      [&](gui::Context<ShotCountdownView>& cx) { return ShotCountdownView(s, seconds, generation, shot, cx); });
  if (countdown) {
    write_slot(s, &Slots::shot_countdown, *countdown, app);
    if (gui::Window* w = countdown->window(app)) w->activate();
  }
  if (area) {
    // The area the shot will take, framed while the countdown runs.
    const settings::CaptureArea rect{area->x, area->y, area->width, area->height};
    auto frame = gui::open_window<pickers::AreaFrameView>(
        app, pickers::AreaFrameView::window_options(app, rect, false, false), [&](gui::Window&, gui::App& a) {
          return a.new_entity<pickers::AreaFrameView>([&] { return pickers::AreaFrameView(s, rect.width, rect.height); });
        });
    if (!frame) {
      report_open_failure("打开定时截图高亮失败：", frame.error());
    } else {
      write_slot(s, &Slots::shot_target_frame, *frame, app);
      if (gui::Window* w = frame->window(app)) pickers::show_guide_window(*w);
    }
  }
  // Escape reaches the monitors wherever the focus is; the pump serves them.
  x11_win::install_picker_monitors(app);
  defer_close_shot_ui(s, app);
}

void cancel_timed_shot(const StateHandle& s, gui::App& app) {
  edit_state(s, app, [](state::AppState& st) { ++st.timed_shot_generation; });
  close_shot_countdown(s, app);
  if (ShotServices& services = shot_services(app); services.staging) services.staging->restore_if_shot_owned();
}

void close_shot_countdown(const StateHandle& s, gui::App& app) {
  const bool counting = static_cast<bool>(read_slot(s, &Slots::shot_countdown, app));
  close_slot(s, &Slots::shot_countdown, app);
  close_shot_highlight(s, app);
  // The monitors the countdown installed go with it, unless a picker uses them.
  const state::AppState* st = s.read(app);
  if (counting && st) {
    const Slots& w = st->window_slots;
    if (w.shot_area_pickers.empty() && w.shot_window_pickers.empty() && w.window_picker_windows.empty() &&
        w.display_picker_windows.empty() && w.area_picker_windows.empty() && !st->shot_picker_opening)
      x11_win::remove_picker_monitors();
  }
}

void close_shot_highlight(const StateHandle& s, gui::App& app) {
  if (!read_slot(s, &Slots::shot_target_frame, app)) return;
  close_slot(s, &Slots::shot_target_frame, app);
  // No frame stays on screen, even one whose window did not close; a
  // recording's area guide is left alone when no timed shot was framed.
  pickers::hide_guide_windows(app);
}

// ---------------------------------------------------------------- presentation

void present_shot(const StateHandle& s, ShotRecord shot, gui::App& app) { compose_then_present(s, std::move(shot), app); }

void present_shot_action(const StateHandle& s, ShotRecord shot, gui::App& app) {
  std::optional<ShotAction> action;
  bool overlay = false, auto_copy = false;
  edit_state(s, app, [&](state::AppState& st) {
    action = std::exchange(st.pending_shot_action, std::nullopt);
    overlay = st.settings.screenshot.overlay_enabled;
    auto_copy = st.settings.screenshot.auto_copy_to_clipboard;
    st.last_shot = state::clone_shot_record(shot);
  });
  reload_shot_history_windows(s, app);
  // A shot no file holds goes to the clipboard whatever the setting says.
  auto_copy = auto_copy || shot.unsaved_notice;
  if (!action) {
    shot = burn_picker_annotations(s, std::move(shot), app);
    if (auto_copy) spawn_shot_task(state::clone_shot_record(shot), !overlay || shot.unsaved_notice, app);
    if (overlay) open_shot_overlay(s, std::move(shot), app);
    return;
  }
  switch (*action) {
    case ShotAction::copy: spawn_shot_task(burn_picker_annotations(s, std::move(shot), app), true, app); break;
    case ShotAction::save:
      persist_shot(s, burn_picker_annotations(s, std::move(shot), app),
                   [s](std::optional<std::filesystem::path> path, gui::App& a) {
                     if (path) open_shot_toast(s, manager::t("shot-saved"), a);
                   },
                   app);
      break;
    case ShotAction::annotate:
      // The picker's annotations stay for the annotate window.
      if (auto_copy) spawn_shot_task(state::clone_shot_record(shot), shot.unsaved_notice.has_value(), app);
      open_shot_annotate(s, std::move(shot), app);
      break;
    case ShotAction::pin: {
      ShotRecord burned = burn_picker_annotations(s, std::move(shot), app);
      if (auto_copy) spawn_shot_task(state::clone_shot_record(burned), burned.unsaved_notice.has_value(), app);
      ops(app).open_shot_pin_session(s, std::move(burned), app);
      break;
    }
  }
}

void persist_shot(const StateHandle& s, ShotRecord shot, Windows::PathDone done, gui::App& app) {
  if (shot.path) {
    done(shot.path, app);
    return;
  }
  auto snapshot = settings_snapshot(s, app);
  if (!snapshot || !shot.pixels) {
    done(std::nullopt, app);
    return;
  }
  struct Task {
    static gui::Task<void> run(gui::AsyncApp async, StateHandle s, ShotRecord shot, settings::Settings snapshot,
                               Windows::PathDone done) {
      auto job = async.background().run([shot, snapshot] {
        auto saved = screenshot::ScreenshotPipeline::save(*shot.pixels, shot.width, shot.height, shot.mode,
                                                          shot.capture_rect, snapshot);
        if (saved && shot.baked) {
          const std::uint32_t days = std::max(snapshot.screenshot.history_retention_days, 1u);
          std::lock_guard lock(screenshot::ScreenshotLibrary::process_mutex());
          auto library = screenshot::ScreenshotLibrary::read(snapshot.screenshot.screenshot_dir(), days);
          library.prune();
          library.update_entry(*saved, shot.width, shot.height, true);
        }
        return saved;
      });
      auto saved = co_await job;
      (void)async.update([&](gui::App& app) {
        if (!saved) {
          diag::log("shot persist: err=" + saved.error().message());
          keep_unsaved_shot(shot, snapshot, saved.error(), app);
          done(std::nullopt, app);
          return;
        }
        // The latest shot is this capture when it holds the same pixels.
        edit_state(s, app, [&](state::AppState& st) {
          if (st.last_shot && !st.last_shot->path && st.last_shot->pixels == shot.pixels) st.last_shot->path = *saved;
        });
        reload_shot_history_windows(s, app);
        done(*saved, app);
      });
    }
  };
  app.foreground().spawn(Task::run(app.to_async(), s, std::move(shot), std::move(*snapshot), std::move(done))).detach();
}

std::optional<std::string> shot_copy_png(const ShotRecord& shot, const settings::Settings& snapshot) {
  if (!shot.pixels) return std::nullopt;
  return screenshot::copy_png_bytes(*shot.pixels, shot.width, shot.height, shot.capture_rect.width,
                                    snapshot.screenshot.retina_1x);
}

void spawn_shot_task(ShotRecord shot, bool announce, gui::App& app) {
  const StateHandle s = state::app_state(app);
  auto snapshot = settings_snapshot(s, app);
  if (!snapshot) return;
  struct Task {
    static gui::Task<void> run(gui::AsyncApp async, StateHandle s, ShotRecord shot, settings::Settings snapshot,
                               bool announce) {
      auto job = async.background().run([shot, snapshot] { return shot_copy_png(shot, snapshot); });
      auto png = co_await job;
      (void)async.update([&](gui::App& app) {
        if (!png) return;
        gui::write_clipboard({gui::ClipboardEntry::png(std::move(*png))});
        if (announce) open_shot_toast(s, shot.unsaved_notice.value_or(manager::t("shot-copied")), app);
      });
    }
  };
  app.foreground().spawn(Task::run(app.to_async(), s, std::move(shot), std::move(*snapshot), announce)).detach();
}

ShotRecord burn_picker_annotations(const StateHandle& s, ShotRecord shot, gui::App& app) {
  std::optional<state::PickerAnnotations> taken;
  edit_state(s, app, [&](state::AppState& st) { taken = std::exchange(st.pending_picker_annotations, std::nullopt); });
  if (!taken) return shot;
  return burn_layers_into(std::move(shot), taken->layers);
}

ShotRecord burn_layers_into(ShotRecord shot, const shot_annotate::LayerList& picker_layers) {
  if (picker_layers.empty() || !shot.pixels) return shot;
  shot_annotate::LayerList layers = picker_layers;
  shot_annotate::refit_text_layers(layers, float(std::max(shot.width, 1u)), float(std::max(shot.height, 1u)));
  annotate::SpotlightCache cache;
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(annotate::burn_in_scaled(
      *shot.pixels, shot.width, shot.height, layers, cache, float(shot.width), float(shot.height), float(shot.width)));
  return shot;
}

void reload_shot_history_windows(const StateHandle& s, gui::App& app) {
  if (auto handle = read_slot(s, &Slots::shot_history, app).as<ShotHistoryView>())
    (void)handle->update(app, [](ShotHistoryView& v, gui::Window&, gui::Context<ShotHistoryView>& cx) { v.reload(cx); });
}

void open_shot_toast(const StateHandle& s, std::string text, gui::App& app) {
  close_shot_toast(s, app);
  close_shot_countdown(s, app);
  const gui::WindowOptions options = ShotToastView::window_options(pointer_now(app), gui::displays(), ShotToastView::text_width(text));
  auto opened = open_view<ShotToastView>(app, options, "打开截图提示失败：",
                                         [&](gui::Context<ShotToastView>& cx) { return ShotToastView(s, std::move(text), cx); });
  if (opened) write_slot(s, &Slots::shot_toast, *opened, app);
}

void close_shot_toast(const StateHandle& s, gui::App& app) { close_slot(s, &Slots::shot_toast, app); }

void AppWindows::region_playback_app_active(bool active, gui::App& app) {
  shot_picker::region_playback_app_active(active, app);
}

std::optional<ShotRecord> latest_shot_record(const std::filesystem::path& folder, std::uint32_t days) {
  std::optional<screenshot::ShotEntry> latest;
  {
    std::lock_guard lock(screenshot::ScreenshotLibrary::process_mutex());
    auto library = screenshot::ScreenshotLibrary::read(folder, days);
    latest = library.restore_latest();
  }
  if (!latest) return std::nullopt;
  // A saved annotation is a package: the card shows its flattened image, as
  // the history's overlay does.
  auto still = bar_dropdown::load_shot_image(latest->path, latest->mode, latest->capture_rect, latest->baked);
  if (!still) return std::nullopt;
  return shot_windows::history_shot_record(still->path, std::move(still->image.pixels), still->image.width,
                                           still->image.height, still->source, still->mode, still->baked);
}

void restore_latest_shot(const StateHandle& s, gui::App& app) {
  auto snapshot = settings_snapshot(s, app);
  if (!snapshot) return;
  struct Task {
    static gui::Task<void> run(gui::AsyncApp async, StateHandle s, std::filesystem::path folder, std::uint32_t days) {
      auto job = async.background().run([folder, days] { return latest_shot_record(folder, days); });
      auto shot = co_await job;
      (void)async.update([&](gui::App& app) {
        if (shot) present_shot(s, std::move(*shot), app);
        else open_shot_toast(s, manager::t("shot-failed"), app);
      });
    }
  };
  app.foreground()
      .spawn(Task::run(app.to_async(), s, snapshot->screenshot.screenshot_dir(),
                       std::max(snapshot->screenshot.history_retention_days, 1u)))
      .detach();
}

// ---------------------------------------------------------------- overlays

namespace {
// The quick-export cards up: the shots' thumbnails stack beside them.
std::vector<gui::Bounds> quick_export_frames(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  return st ? card_frames(st->window_slots.quick_exports, app) : std::vector<gui::Bounds>{};
}
}  // namespace

void open_shot_overlay(const StateHandle& s, ShotRecord shot, gui::App& app) {
  prune_shot_overlays(s, app);
  std::uint64_t id = 0;
  settings::ShotOverlayCorner corner = settings::ShotOverlayCorner::bottom_right;
  edit_state(s, app, [&](state::AppState& st) {
    if (st.shot_overlay_counter < UINT64_MAX) ++st.shot_overlay_counter;
    id = st.shot_overlay_counter;
    corner = st.settings.screenshot.overlay_corner;
  });
  const capture::CaptureRect& r = shot.uncomposed ? shot.uncomposed->capture_rect : shot.capture_rect;
  const gui::Point centre{float(r.x + r.width / 2), float(r.y + r.height / 2)};
  const std::vector<gui::Bounds> cards = quick_export_frames(s, app);
  const gui::WindowOptions options = ShotOverlayView::window_options(centre, 0, shot.width, shot.height, corner,
                                                                     gui::displays(), foot_bar_frame(s, app), cards);
  x11_win::keep_from_keyboard(options.title);  // the keys stay with the window the user works in
  auto opened = open_view<ShotOverlayView>(app, options, "打开截图浮层失败：", [&](gui::Context<ShotOverlayView>& cx) {
    return ShotOverlayView(s, std::move(shot), id, cx);
  });
  if (!opened) return;
  edit_state(s, app, [&](state::AppState& st) { st.window_slots.shot_overlays.push_back(*opened); });
  restack_shot_overlays(s, app);
}

void prune_shot_overlays(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const gui::WindowHandleList list = st->window_slots.shot_overlays;
  gui::WindowHandleList kept;
  for (const auto& slot : list) {
    auto handle = slot.as<ShotOverlayView>();
    if (!handle) continue;
    bool dismissed = false;
    auto alive = handle->update(app, [&](ShotOverlayView& v, gui::Window& w, gui::Context<ShotOverlayView>&) {
      dismissed = v.dismissed;
      if (dismissed) x11_win::hide_native_window(w);
    });
    if (!alive && alive.error() == gui::UpdateError::WindowNotFound) continue;
    if (dismissed) {
      if (gui::Window* w = live_window(app, slot.id())) app.close_window(*w);
      continue;
    }
    kept.push_back(slot);
  }
  edit_state(s, app, [&](state::AppState& a) { a.window_slots.shot_overlays = std::move(kept); });
}

void restack_shot_overlays(const StateHandle& s, gui::App& app) {
  prune_shot_overlays(s, app);
  const state::AppState* st = s.read(app);
  if (!st || st->window_slots.shot_overlays.empty()) return;
  const auto corner = st->settings.screenshot.overlay_corner;
  const gui::WindowHandleList list = st->window_slots.shot_overlays;
  const auto displays = gui::displays();
  const std::optional<gui::Bounds> bar = foot_bar_frame(s, app);
  const std::vector<gui::Bounds> cards = quick_export_frames(s, app);
  float offset = 0;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    auto handle = it->as<ShotOverlayView>();
    if (!handle) continue;
    (void)handle->update(app, [&](ShotOverlayView& v, gui::Window& w, gui::Context<ShotOverlayView>& cx) {
      if (v.dismissed) {
        x11_win::hide_native_window(w);
        return;
      }
      v.stack_offset = offset;
      const capture::CaptureRect& r = v.shot.uncomposed ? v.shot.uncomposed->capture_rect : v.shot.capture_rect;
      const gui::Point centre{float(r.x + r.width / 2), float(r.y + r.height / 2)};
      const gui::Point at = shot_windows::overlay_place(centre, shot_windows::overlay_card_height(v.shot.width, v.shot.height),
                                                        offset, corner, displays, bar, cards)
                                .origin;
      w.move_to(at);
      x11_win::place_at(w, at);  // the corner Settings names, on sway too
      offset += shot_windows::overlay_stack_step(v.shot.width, v.shot.height);
      cx.notify();
    });
  }
}

void close_shot_overlay_window(const StateHandle& s, std::uint64_t id, std::uint8_t retries, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const gui::WindowHandleList list = st->window_slots.shot_overlays;
  gui::WindowHandleList kept;
  bool retry = false;
  for (const auto& slot : list) {
    auto handle = slot.as<ShotOverlayView>();
    if (!handle) continue;
    std::optional<std::uint64_t> seen;
    auto read = handle->update(app, [&](ShotOverlayView& v, gui::Window&, gui::Context<ShotOverlayView>&) { seen = v.id; });
    if (!read) {
      if (read.error() == gui::UpdateError::WindowNotFound) continue;
      kept.push_back(slot);  // busy in its own update: read again on the next call
      continue;
    }
    if (*seen != id) {
      kept.push_back(slot);
      continue;
    }
    auto hidden = handle->update(app, [](ShotOverlayView&, gui::Window& w, gui::Context<ShotOverlayView>&) {
      x11_win::hide_native_window(w);
    });
    if (hidden) {
      if (gui::Window* w = live_window(app, slot.id())) app.close_window(*w);
    } else if (retries > 0) {
      kept.push_back(slot);
      retry = true;
    }
  }
  edit_state(s, app, [&](state::AppState& a) { a.window_slots.shot_overlays = std::move(kept); });
  if (retry) {
    app.defer([s, id, retries](gui::App& a) { close_shot_overlay_window(s, id, std::uint8_t(retries - 1), a); });
    return;
  }
  restack_shot_overlays(s, app);
}

}  // namespace pivra::windows
