#pragma once
// The capture control bar: the floating bar at the bottom of the screen
// while nothing records. In recording mode its chips choose the source, the
// camera, the microphone, the system audio and the desktop clean-up, and it
// offers an interrupted recording for recovery; in screenshot mode the same
// source chips take screenshots and two more chips take a previous-area or
// a scrolling screenshot. It hands over to the record bar once a recording
// starts.
//
// The view keeps only the fitting of its window; everything it shows is
// derived from the AppState on every render.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/window.h"
#include "ui/capture_bar/bar_size.h"
#include "ui/capture_bar/palette.h"
#include "ui/state/app_state.h"

namespace pivra::capture_bar {

using StateHandle = gui::Entity<state::AppState>;

// The element ids of the bar, for the handlers and the tests.
namespace ids {
inline constexpr std::string_view kRoot = "capture-control-bar-root";
inline constexpr std::string_view kTray = "capture-control-bar-tray";
inline constexpr std::string_view kClose = "bar-close";
inline constexpr std::string_view kModeRecord = "cap-rec";
inline constexpr std::string_view kModeShot = "cap-shot";
inline constexpr std::string_view kSrcDisplay = "src-display";
inline constexpr std::string_view kSrcWindow = "src-window";
inline constexpr std::string_view kSrcArea = "src-area";
inline constexpr std::string_view kSysAudio = "media-sys";
inline constexpr std::string_view kMic = "media-mic";
inline constexpr std::string_view kCamera = "media-cam";
inline constexpr std::string_view kShotPrevious = "shot-previous";
inline constexpr std::string_view kShotScroll = "shot-scroll";
inline constexpr std::string_view kCleanDesktop = "clean-desktop";
inline constexpr std::string_view kSettings = "bar-settings";
inline constexpr std::string_view kHome = "bar-home";
inline constexpr std::string_view kCrashRecovery = "crash-recovery";
inline constexpr std::string_view kRecoveryDiscard = "recovery-discard";
inline constexpr std::string_view kRecoveryRestore = "recovery-restore";
inline constexpr std::string_view kCrashTitle = "crash-recovery-title";
inline constexpr std::string_view kRecoveryKeep = "recovery-keep";
inline constexpr std::string_view kRecoveryDiscardConfirm = "recovery-discard-confirm";
inline constexpr std::string_view kDiskWarning = "disk-warn";
inline constexpr std::string_view kBluetoothWarning = "bt-mic-warn";
inline constexpr std::string_view kMissingAudio = "missing-audio";
inline constexpr std::string_view kMissingAudioText = "missing-audio-text";
inline constexpr std::string_view kRecordWithoutAudio = "record-without-audio";
inline constexpr std::string_view kOwnWindowsWarning = "own-windows-warn";
inline constexpr std::string_view kLastError = "bar-last-error";
}  // namespace ids

// What the rows under the tray add to the window's height.
inline constexpr float kCrashBannerHeight = 116;
inline constexpr float kWarningRowHeight = 26;
inline constexpr float kMissingAudioHeight = 64;  // the warning and its button
inline constexpr float kErrorRowHeight = 28;
// The bar stands this far above the bottom edge of its display.
inline constexpr float kBottomMargin = 28;

// Whether a press with these element ids under it is on the bar's body (the
// root and the tray between the controls), where it moves the bar.
bool on_body(const std::vector<std::string>& ids_under_pointer);

// The bar's shape as the state asks for it.
BarShape bar_shape(const state::AppState& st);
// The window's height with the rows under the tray that the state shows.
float rows_height(const state::AppState& st);

// The bar window's role (its title is the product's name).
inline constexpr std::string_view kBarWindowName = "Pivra Capture Bar";

struct CaptureControlBarView {
  StateHandle app_state;
  // The window size the render last asked for, and how many renders in a row
  // asked it again while the window had not taken it.
  std::optional<std::pair<std::uint16_t, std::uint16_t>> last_fit;
  std::uint8_t fit_repeats = 0;
  // The hand-over to the record bar asked for this recording already.
  bool handed_over = false;
  // The speaker notes as last opened or closed in recording mode; none while
  // that is not the bar's business (a recording, screenshot mode).
  std::optional<bool> notes_shown{};
  // The interrupted recording whose Discard was pressed: the banner asks
  // before it deletes it.
  std::optional<std::filesystem::path> asking_discard{};

  // Follows the state (hand-over, speaker notes), probes missing permissions
  // and warms up device discovery.
  static CaptureControlBarView create(StateHandle state, gui::Context<CaptureControlBarView>& cx);
  // A pop-up bar `bar_size(shape)` large, centred at the bottom of `display`
  // (the framework's choice when none is given).
  static gui::WindowOptions window_options(const BarShape& shape, std::optional<gui::DisplayInfo> display);
  // The display under the pointer, else the primary one.
  static std::optional<gui::DisplayInfo> pointer_display();

  gui::Element render(gui::Window& window, gui::Context<CaptureControlBarView>& cx);
};

// The window fitting a render runs before it builds its tree: whether to fit
// the window to `want` now, given the window's size and viewport. Counts the
// attempts for one size and gives up after 12.
inline constexpr std::uint8_t kMaxFitRepeats = 12;
bool needs_fit(CaptureControlBarView& view, std::pair<std::uint16_t, std::uint16_t> want,
               std::pair<std::uint16_t, std::uint16_t> bounds, std::pair<std::uint16_t, std::uint16_t> viewport);

}  // namespace pivra::capture_bar
