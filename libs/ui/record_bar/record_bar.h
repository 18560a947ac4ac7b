#pragma once
// The record bar: the small floating window that stands at the bottom of the
// screen from the moment a recording is asked for until it has been saved.
// It shows the countdown, "Preparing…", then the clock with the size and
// frame rate of the take, and carries the hide/cancel button and the pause,
// stop, record-again and discard controls, a disk-space warning row and a
// thin disk meter along its bottom edge.
//
// The view sizes its own window on every render, and its tick task (every
// 50 ms while the bar exists) steps the countdown, ticks the recording once a
// second, keeps the area guide, the speaker notes and the camera bubble in
// step, and hands back to the capture control bar once the recording is idle.
// Everything runs on the UI thread; the window operations go through the
// state's window steps, deferred to the end of the update cycle.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "ui/capture_bar/palette.h"
#include "ui/services/brand.h"
#include "ui/state/app_state.h"

namespace pivra::record_bar {

using capture_bar::BarPalette;
using state::RecordingPhase;
using StateHandle = gui::Entity<state::AppState>;

// The window's title, the product's name as window lists show it, and its
// role, by which screen capture leaves the bar out while the capture
// switches say so.
inline constexpr const char* kRecordBarTitle = brand::kProductName;
inline constexpr const char* kRecordBarRole = "Pivra Record Bar";

inline constexpr std::chrono::milliseconds kTickPeriod{50};
inline constexpr std::chrono::milliseconds kSettleDelay{16};
// Rounds of the tick task between the once-a-second steps.
inline constexpr std::uint32_t kRoundsPerSecond = 20;
// Placements for one size while the window has not taken it.
inline constexpr std::uint8_t kMaxSettleAttempts = 12;
// The warning row's extra height, and the bar's distance from the bottom of the display.
inline constexpr float kWarningRowHeight = 26;
inline constexpr float kBottomMargin = 28;

// Countdown to saving: the phases of a recording; any other value is idle.
bool recording_under_way(RecordingPhase p);
// Preparing, recording or paused: the stretch in which the bar is raised once.
bool active_stretch(RecordingPhase p);

// ---------------------------------------------------------------- size and figures

// The bar's size for a clock text, with or without the warning row: the
// clock (or the translated "Preparing…", whichever is wider) plus the
// buttons, rounded up to whole points.
gui::Size bar_size(std::string_view clock, bool warning_row, settings::BarStyle style);

// The buttons of the tray, left to right: what each may be labelled with
// (the texts of its phases), for its label in the labeled style and the
// width that takes. A button keeps its width across its phases.
enum class BarButton : std::uint8_t { left, pause, stop, rerecord, discard };
// The wider estimate of the button's labels (as the capture bar sizes its chips).
float labeled_button_width(BarButton button);

// The frame-rate text, "36 fps", and whether it shows as a warning (the
// rate before rounding is below 36); no text and no warning while the take
// has no measured rate yet.
struct FrameRateText {
  std::string text;
  bool warns = false;
};
FrameRateText frame_rate_text(std::optional<float> fps);

// The disk meter's fill: the share of the space for recording that the take
// has used so far, from its elapsed time and the minutes of recording that
// still fit; 0.15 when the free space is not known (no minutes). Never below
// 0.02 nor above 1.
float disk_fraction(std::uint64_t elapsed_ms, std::uint64_t minutes_left);
// Accent up to 0.8, warning up to 0.95, danger above.
gui::Rgba meter_color(float fraction, const BarPalette& palette);

// ---------------------------------------------------------------- tick and placement

// What the tick task keeps between its rounds.
struct TickMemory {
  std::uint32_t tick_count = 0;
  bool saving_windows_closed = false;
  bool handed_over = false;
};

// What one round does for the phase it read.
struct TickRound {
  bool tick_recording = false;        // AppState::tick_recording
  bool sync_area_guide = false;
  bool close_saving_windows = false;  // area guide, camera bubble, speaker notes: once
  bool sync_companions = false;       // speaker notes and camera bubble
  bool rerender = false;
  bool hand_over = false;             // back to the capture control bar
};
// Counts the round in `memory` and says what it does.
TickRound next_round(TickMemory& memory, RecordingPhase phase);

// The speaker notes and the camera bubble as a once-a-second round leaves them.
struct CompanionInputs {
  RecordingPhase phase = RecordingPhase::Idle;
  bool show_speaker_notes = false;
  bool take_records_camera = false;
  bool camera_pip_open = false;
  bool hide_camera_preview = false;
};
std::vector<state::WindowStep> companion_steps(const CompanionInputs& in);

// The bar size in whole points, as placements compare it.
using WholeSize = std::pair<std::uint16_t, std::uint16_t>;
WholeSize whole_points(gui::Size size);

// Whether a render places the window: on a new size, and again while the
// window has not taken it, at most 12 times for one size.
struct PlacementMemory {
  std::optional<WholeSize> placed_size;
  std::uint8_t settle_attempts = 0;
};
bool should_place(PlacementMemory& memory, WholeSize size, bool settled);

// ---------------------------------------------------------------- the view

class RecordBarView {
 public:
  // The bar's window: a pop-up without decorations, the size of a
  // "00:00:00" clock (also its minimum), centred 28 points above the bottom
  // of the primary display.
  // `recorded`: a point of what is recorded (global points), whose display
  // the bar opens on.
  static gui::WindowOptions window_options(gui::App& app, settings::BarStyle style,
                                           std::optional<gui::Point> recorded = std::nullopt);
  // Observes the state and starts the tick task.
  static RecordBarView create(StateHandle state, gui::Context<RecordBarView>& cx);

  gui::Element render(gui::Window& window, gui::Context<RecordBarView>& cx);
  // The controls right of the clock; `labeled`: each with its label under its icon.
  gui::Element render_controls(bool paused, bool starting, bool labeled, const BarPalette& palette,
                               gui::Context<RecordBarView>& cx);

  const StateHandle& state() const { return state_; }
  const PlacementMemory& placement() const { return placement_; }
  bool raised() const { return raised_; }
  // The bin asks before it throws the take away: while this is set the
  // controls are the question's Keep and Discard.
  bool confirming_discard = false;

  // One round of the tick task.
  void tick(TickMemory& memory, gui::Context<RecordBarView>& cx);

 private:
  explicit RecordBarView(StateHandle state) : state_(std::move(state)) {}
  void place(gui::Window& window, gui::Size size, RecordingPhase phase, gui::Context<RecordBarView>& cx);

  StateHandle state_;
  PlacementMemory placement_;
  bool raised_ = false;
};

// The state's window steps, run in order once the current update has ended.
void run_steps_later(const StateHandle& state, std::vector<state::WindowStep> steps, gui::App& app);

// Opens the bar window with its options and a new view (what the window
// orchestration does when a recording starts).
std::expected<gui::WindowHandle<RecordBarView>, gui::OpenWindowError> open_record_bar_window(const StateHandle& state,
                                                                                             gui::App& app);

// The deferred hand-over of an idle bar: nothing while the editor owns the
// stage, else the switch to the capture control bar.
void hand_over_to_capture_control_bar(const StateHandle& state, gui::App& app);

}  // namespace pivra::record_bar
