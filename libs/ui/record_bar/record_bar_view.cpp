// The record bar's state, window, size rule, placement and tick task.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "gui/placement.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "ui/capture_bar/bar_size.h"
#include "ui/capture_bar/capture_control_bar.h"
#include "ui/record_bar/record_bar.h"
#include "ui/x11_win/bar_window.h"

namespace pivra::record_bar {

using state::WindowStep;

bool recording_under_way(RecordingPhase p) {
  switch (p) {
    case RecordingPhase::Countdown:
    case RecordingPhase::Starting:
    case RecordingPhase::Recording:
    case RecordingPhase::Paused:
    case RecordingPhase::Saving: return true;
    case RecordingPhase::Idle: break;
  }
  return false;
}

bool active_stretch(RecordingPhase p) {
  return p == RecordingPhase::Starting || p == RecordingPhase::Recording || p == RecordingPhase::Paused;
}

// ---------------------------------------------------------------- size

namespace {

// Text width in tenths of a unit: 7 for a character below U+0080, 10 for any
// other (a lead byte starts a character; continuation bytes add nothing).
std::uint32_t width_tenths(std::string_view text) {
  std::uint32_t tenths = 0;
  for (unsigned char c : text) {
    if (c < 0x80) tenths += 7;
    else if ((c & 0xC0) != 0x80) tenths += 10;
  }
  return tenths;
}

float units(std::string_view text) { return float(width_tenths(text)) / 10.0f; }

}  // namespace

float labeled_button_width(BarButton button) {
  auto wider = [](const char* a, const char* b) {
    return std::max(capture_bar::message_estimate(a), capture_bar::message_estimate(b));
  };
  switch (button) {
    case BarButton::left: return wider("common-hide", "common-cancel");
    case BarButton::pause: return wider("common-pause", "common-continue");
    case BarButton::stop: return capture_bar::message_estimate("common-stop");
    case BarButton::rerecord: return capture_bar::message_estimate("record-rerecord");
    case BarButton::discard: return capture_bar::message_estimate("record-discard-project");
  }
  return capture_bar::kChipMinWidth;
}

gui::Size bar_size(std::string_view clock, bool warning_row, settings::BarStyle style) {
  const bool labeled = style == settings::BarStyle::labeled;
  const float figures = 115.8f;  // the size and frame-rate texts
  const float u = units(clock);
  const float clock_width = labeled ? std::max(20 * u, figures) + 20 : std::max(15 * u, 64.0f) + 16 + 8 + figures;
  const float preparing_width = 12 * units(manager::t("record-preparing")) + 32;
  // The left button and the four controls (8 apart) are 32 wide, or as wide
  // as their labels in the labeled style.
  float left = 32, controls = 4 * 32 + 3 * 8;
  if (labeled) {
    left = labeled_button_width(BarButton::left);
    controls = 3 * 8;
    for (BarButton b : {BarButton::pause, BarButton::stop, BarButton::rerecord, BarButton::discard})
      controls += labeled_button_width(b);
  }
  const float width = std::ceil(std::max(clock_width, preparing_width) + 82 + left + controls);
  const float height = (labeled ? 72.0f : 56.0f) + (warning_row ? kWarningRowHeight : 0.0f);
  return {width, height};
}

WholeSize whole_points(gui::Size size) {
  auto whole = [](float v) {
    if (!(v > 0)) return std::uint16_t{0};
    return std::uint16_t(std::min(v, 65535.0f));
  };
  return {whole(size.width), whole(size.height)};
}

// ---------------------------------------------------------------- placement

bool should_place(PlacementMemory& memory, WholeSize size, bool settled) {
  if (memory.placed_size != size) {
    memory.placed_size = size;
    memory.settle_attempts = settled ? 0 : 1;
    return true;
  }
  if (settled || memory.settle_attempts >= kMaxSettleAttempts) return false;
  ++memory.settle_attempts;
  return true;
}

namespace {

// Runs `fn` on the window at the next turn of the loop, if it is still open.
template <class F>
void on_next_turn(gui::Window& window, gui::Context<RecordBarView>& cx, F fn) {
  cx.app().foreground().post([async = cx.app().to_async(), id = window.id(), fn = std::move(fn)] {
    (void)async.update([&](gui::App& app) {
      if (gui::Window* w = app.window(id.index, id.version)) fn(*w);
    });
  });
}

gui::Task<void> settle_task(gui::WeakEntity<RecordBarView> self, gui::AsyncApp async) {
  auto wait = gui::sleep_for(kSettleDelay);
  co_await wait;
  (void)async.update(self, [](RecordBarView&, gui::Context<RecordBarView>& cx) { cx.notify(); });
}

}  // namespace

void RecordBarView::place(gui::Window& window, gui::Size size, RecordingPhase phase,
                          gui::Context<RecordBarView>& cx) {
  const WholeSize wanted = whole_points(size);
  const gui::Size viewport = window.viewport_size();
  const bool settled = whole_points(viewport) == whole_points(window.native_bounds().size);
  if (should_place(placement_, wanted, settled)) {
    diag::log(fmt::format("record_bar: place size={}x{} viewport={}x{} phase={} settled={}", size.width, size.height,
                          viewport.width, viewport.height, int(phase), settled));
    // The native calls wait for the next turn of the loop: the render runs
    // inside the window's paint.
    on_next_turn(window, cx, [size](gui::Window& w) { x11_win::fit_bar_window(w, size); });
    cx.spawn([](gui::WeakEntity<RecordBarView> self, gui::AsyncApp async) {
        return settle_task(std::move(self), std::move(async));
      }).detach();
  }
  if (active_stretch(phase)) {
    if (!raised_) {
      raised_ = true;
      on_next_turn(window, cx, [](gui::Window& w) { x11_win::raise_bar_window(w); });
    }
  } else {
    raised_ = false;
  }
}

// ---------------------------------------------------------------- tick

TickRound next_round(TickMemory& memory, RecordingPhase phase) {
  TickRound round;
  const std::uint32_t n = ++memory.tick_count;
  if (!recording_under_way(phase)) {
    round.hand_over = !memory.handed_over;
    memory.handed_over = true;
    return round;
  }
  memory.handed_over = false;
  const bool second = n % kRoundsPerSecond == 0;
  round.tick_recording = phase == RecordingPhase::Countdown || second;
  round.sync_area_guide = second;
  if (phase == RecordingPhase::Saving && !memory.saving_windows_closed) {
    memory.saving_windows_closed = true;
    round.close_saving_windows = true;
  }
  round.sync_companions = second;
  // The clock moves once a second; the countdown may step on any round.
  // Every other change of the state renders the bar through its observer.
  round.rerender = round.tick_recording;
  return round;
}

std::vector<WindowStep> companion_steps(const CompanionInputs& in) {
  std::vector<WindowStep> steps;
  const bool notes = in.show_speaker_notes && in.phase < RecordingPhase::Saving;
  steps.push_back(notes ? WindowStep::OpenSpeakerNotes : WindowStep::CloseSpeakerNotes);
  if (in.take_records_camera && state::capturing(in.phase) && !in.camera_pip_open && !in.hide_camera_preview)
    steps.push_back(WindowStep::OpenCameraPip);
  else if (in.camera_pip_open && in.hide_camera_preview)
    steps.push_back(WindowStep::CloseCameraPip);
  return steps;
}

namespace {

gui::Task<void> tick_task(gui::WeakEntity<RecordBarView> self, gui::AsyncApp async) {
  TickMemory memory;
  for (;;) {
    auto wait = gui::sleep_for(kTickPeriod);
    co_await wait;
    auto done = async.update(self, [&](RecordBarView& v, gui::Context<RecordBarView>& cx) { v.tick(memory, cx); });
    if (!done) co_return;
  }
}

}  // namespace

void RecordBarView::tick(TickMemory& memory, gui::Context<RecordBarView>& cx) {
  gui::App& app = cx.app();
  const state::AppState* s = state_.read(app);
  if (!s) return;  // in the middle of its own update: the next round reads it
  const RecordingPhase phase = s->phase;
  const TickRound round = next_round(memory, phase);
  if (round.hand_over) {
    cx.defer([state = state_](gui::App& a) { hand_over_to_capture_control_bar(state, a); });
    return;
  }
  if (round.tick_recording)
    (void)state_.update(app, [](state::AppState& st, gui::Context<state::AppState>& scx) { st.tick_recording(scx); });

  s = state_.read(app);
  if (!s) return;
  std::vector<WindowStep> steps;
  if (round.sync_area_guide) steps.push_back(WindowStep::SyncAreaGuide);
  if (round.close_saving_windows)
    steps.insert(steps.end(), {WindowStep::CloseAreaGuide, WindowStep::CloseCameraPip, WindowStep::CloseSpeakerNotes});
  if (round.sync_companions) {
    const auto& rec = s->settings.recording;
    const auto more = companion_steps({phase, rec.show_speaker_notes, s->camera_live,
                                       s->window_slots.camera_pip.is_open(app), rec.hide_camera_preview});
    steps.insert(steps.end(), more.begin(), more.end());
  }
  run_steps_later(state_, std::move(steps), app);
  if (round.rerender) cx.notify();
}

void run_steps_later(const StateHandle& state, std::vector<WindowStep> steps, gui::App& app) {
  if (steps.empty()) return;
  app.defer([state, steps = std::move(steps)](gui::App& a) {
    const state::AppState* s = state.read(a);
    if (!s) return;
    const auto windows = s->services().windows;
    for (WindowStep step : steps) windows->run(step, state, a);
  });
}

void hand_over_to_capture_control_bar(const StateHandle& state, gui::App& app) {
  const state::AppState* s = state.read(app);
  if (!s) return;
  // The editor that has the stage (or the front) keeps it after a take; a
  // bar asked for over it comes through the bars' own switch.
  if (s->editor_owns_stage || s->editor_front) {
    diag::log("hand_over_to_capture_control_bar: skipped, editor owns the stage");
    return;
  }
  diag::log("hand_over_to_capture_control_bar");
  s->services().windows->run(WindowStep::SwitchToCaptureControlBar, state, app);
}

// ---------------------------------------------------------------- window and creation

gui::WindowOptions RecordBarView::window_options(gui::App&, settings::BarStyle style, std::optional<gui::Point> recorded) {
  const gui::Size size = bar_size("00:00:00", false, style);
  gui::WindowOptions options;
  options.title = kRecordBarTitle;
  options.role = kRecordBarRole;
  options.kind = gui::WindowKind::PopUp;
  options.size = size;
  options.min_size = size;
  options.decorated = false;
  options.transparent = true;  // the rounded bar on a clear window
  options.focus = true;
  options.show = true;
  options.movable = true;
  options.resizable = false;
  options.minimizable = false;
  options.centered = true;  // without a display
  // At the foot of the display being recorded (whose picture the user
  // watches), else of the one the user works on, else the primary one.
  const auto displays = gui::displays();
  auto on = std::find_if(displays.begin(), displays.end(), [&](const gui::DisplayInfo& d) {
    return recorded && d.bounds.contains(*recorded);
  });
  if (on == displays.end())
    if (const auto working = gui::working_display(displays))
      on = std::find_if(displays.begin(), displays.end(), [&](const gui::DisplayInfo& d) { return d.index == working->index; });
  if (on == displays.end()) on = std::find_if(displays.begin(), displays.end(), [](const auto& d) { return d.primary; });
  if (on != displays.end()) {
    options.display = on->index;
    options.centered = false;
    // Relative to the display's top-left corner.
    options.origin = {(on->bounds.size.width - size.width) / 2, on->bounds.size.height - size.height - kBottomMargin};
  }
  return options;
}

RecordBarView RecordBarView::create(StateHandle state, gui::Context<RecordBarView>& cx) {
  cx.observe(state, [](RecordBarView&, gui::Entity<state::AppState>, gui::Context<RecordBarView>& vcx) {
      vcx.notify();
    }).detach();
  cx.spawn([](gui::WeakEntity<RecordBarView> self, gui::AsyncApp async) {
      return tick_task(std::move(self), std::move(async));
    }).detach();
  return RecordBarView(std::move(state));
}

std::expected<gui::WindowHandle<RecordBarView>, gui::OpenWindowError> open_record_bar_window(const StateHandle& state,
                                                                                             gui::App& app) {
  const state::AppState* s = state.read(app);
  const settings::BarStyle style = s ? s->settings.recording.bar_style : settings::BarStyle::compact;
  return gui::open_window<RecordBarView>(app, RecordBarView::window_options(app, style), [&](gui::Window&, gui::App& a) {
    return a.new_entity<RecordBarView>(
        [&](gui::Context<RecordBarView>& cx) { return RecordBarView::create(state, cx); });
  });
}

}  // namespace pivra::record_bar
