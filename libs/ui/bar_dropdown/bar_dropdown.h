#pragma once
// The dropdown popup above the capture control bar: one window per open
// dropdown, whose root view shows one kind (camera, system audio, clean
// desktop, home) for its whole life. The view sizes its window to what its
// panel is made of, loads its list in the background, draws its panel and
// closes on Escape, on losing activation and on a chosen item. Which dropdown is open lives in
// AppState::bar_dropdown; every way of closing it clears that.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/camera/camera_capturer.h"
#include "capture/x11/sources.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "model/library/library.h"
#include "model/screenshot/records.h"
#include "ui/capture_bar/palette.h"
#include "ui/state/app_state.h"

class QObject;

namespace pivra::bar_dropdown {

using StateHandle = gui::Entity<state::AppState>;
using state::BarDropdownKind;
using Image = std::shared_ptr<const gui::RenderImage>;

// The element ids of the popup, for the handlers and the tests.
namespace ids {
inline constexpr std::string_view kRoot = "bar-dropdown-root";
inline constexpr std::string_view kCameraPanel = "bar-dd-cam";
inline constexpr std::string_view kSysPanel = "bar-dd-sys";
inline constexpr std::string_view kCleanPanel = "bar-dd-clean";
inline constexpr std::string_view kHomePanel = "bar-dd-home";
inline constexpr std::string_view kShotHomePanel = "bar-dd-shot-home";
inline constexpr std::string_view kCameraMenu = "camera-menu";
inline constexpr std::string_view kCameraHidePreview = "cam-hide-preview";
inline constexpr std::string_view kCameraOff = "cam-off";
inline constexpr std::string_view kCameraRowPrefix = "cam-";
inline constexpr std::string_view kCleanMenu = "clean-desktop-menu";
inline constexpr std::string_view kCleanNoteSuffix = "-note";  // after the row's id
inline constexpr std::string_view kSysMenu = "sys-audio-menu";
inline constexpr std::string_view kSysMain = "sys-audio-main";
inline constexpr std::string_view kSysAll = "sys-all";
inline constexpr std::string_view kSysApp = "sys-app";
inline constexpr std::string_view kSysOff = "sys-off";
inline constexpr std::string_view kSysFlyout = "sys-audio-flyout";
inline constexpr std::string_view kSysFlyoutList = "sys-audio-flyout-list";
inline constexpr std::string_view kAppRowPrefix = "app-";
inline constexpr std::string_view kHomeMenu = "home-menu";
inline constexpr std::string_view kHomeOpenPage = "home-open-page";
inline constexpr std::string_view kRecentRowPrefix = "home-recent-";
inline constexpr std::string_view kShotHomeMenu = "shot-home-menu";
inline constexpr std::string_view kShotHomeList = "shot-home-list";
inline constexpr std::string_view kShotOpenHistory = "shot-open-history";
inline constexpr std::string_view kShotHomePreview = "shot-home-preview";
inline constexpr std::string_view kShotRowPrefix = "shot-recent-";
inline constexpr std::string_view kOcrText = "ocr-text";
inline constexpr std::string_view kOcrTranslate = "ocr-translate";
}  // namespace ids

// One row of the recent-screenshot list: the history entry, its 96 x 60
// thumbnail and its 272 x 180 preview once loaded.
struct ShotQuickRow {
  screenshot::ShotEntry entry;
  Image thumbnail;
  Image preview;
};

// The popup's size for a kind and what the view knows (width, height).
struct ListState {
  std::optional<std::size_t> cameras{};     // loaded camera count
  std::optional<std::size_t> recordings{};  // loaded recent recordings
  std::optional<std::size_t> shots{};       // loaded screenshot rows
  bool hovered_shot = false;
};
// Each as high as its panel's parts add up to (its card ends where the window does).
gui::Size dropdown_size(BarDropdownKind kind, const state::AppState& st, const ListState& lists);
gui::Size camera_size(std::optional<std::size_t> cameras);
gui::Size sys_audio_size(bool one_app);
gui::Size home_size(bool records, const ListState& lists);
// The boxes of its cards in the window: one that fills it, or the
// system-audio menu beside its one-app flyout, the screenshot list beside
// the hovered shot's preview (the gap between them shows what lies beneath).
std::vector<gui::Bounds> dropdown_cards(BarDropdownKind kind, const state::AppState& st, const ListState& lists);
std::vector<gui::Bounds> sys_audio_cards(bool one_app);
std::vector<gui::Bounds> home_cards(bool records, const ListState& lists);
// The system-audio menu's width: 320, or wider when one of its rows'
// labels (in the language of now) would not show whole; the one-app
// flyout (248) goes 6 to its right.
float sys_audio_main_width();
float sys_audio_menu_width(bool one_app);

// Where the chip toggle opens a popup of `size` for a click at `click_x`
// (in the bar window) on a bar whose frame is `bar`: 16 px left of the click,
// 6 px above the bar's top edge, never nearer than 8 to the left or top.
// A popup of the bar (Wayland: where the bar is, is the compositor's to
// know, and it keeps the popup on the screen) is not held off the edges:
// its place is only its offset from the bar.
enum class DropdownPlace : std::uint8_t { OnScreen, AgainstBar };
gui::Point dropdown_origin(gui::Bounds bar, float click_x, gui::Size size,
                           DropdownPlace place = DropdownPlace::OnScreen);

// The fit guard's memory: the size last asked and how often it was asked
// again while the window had not taken it.
struct FitGuard {
  std::optional<std::pair<std::uint16_t, std::uint16_t>> last_fit;
  std::uint8_t fit_repeats = 0;
  // Whether to fit now for `want`, given the window's content size.
  bool should_fit(gui::Size want, gui::Size have);
};

struct BarDropdownView {
  std::optional<std::vector<capture::CameraDevice>> cameras;
  std::optional<std::vector<capture::sources::AppInfo>> apps;
  std::optional<std::vector<library::RecordingSummary>> recent_recordings;
  std::optional<std::vector<ShotQuickRow>> shots;
  std::optional<std::filesystem::path> hovered_shot;
  gui::FocusHandle focus_handle;
  StateHandle app_state;
  std::set<std::filesystem::path> thumbnails;  // previews being loaded
  std::uint64_t shots_generation = 0;
  FitGuard fit;
  bool armed = false;
  // The window manager gives a new window the focus when it gets to it: only
  // a popup that has been active can lose its activation.
  bool was_active = false;
  BarDropdownKind kind = BarDropdownKind::None;
  // Hears the window's activation changes; dropped with the view.
  std::shared_ptr<QObject> activation_watch;

  // Builds the view inside the window being opened: observes the state and
  // the window's activation, starts the list load and the arm task.
  static BarDropdownView create(StateHandle state, BarDropdownKind kind, gui::Window& window,
                                gui::Context<BarDropdownView>& cx);
  // A pop-up at (x, y) of (width, height), focused, fixed, transparent.
  static gui::WindowOptions window_options(gui::Point origin, gui::Size size);

  // AppState says no dropdown is open any more (the caller removes the window).
  void dismiss(gui::App& app);
  // Starts the load of the list this kind shows (once per view).
  void load_data(gui::Context<BarDropdownView>& cx);
  // The size the render asks of the window now.
  gui::Size content_size(const state::AppState& st) const;
  ListState lists_now() const;

  gui::Element render(gui::Window& window, gui::Context<BarDropdownView>& cx);
};

using WeakView = gui::WeakEntity<BarDropdownView>;

// Dismisses the popup and removes its window: the end of every chosen item.
void close_popup(BarDropdownView& view, gui::Window& window, gui::Context<BarDropdownView>& cx);

// ---- panels (one builder per kind; they read the state while building)
gui::Element camera_menu(const capture_bar::BarPalette& p, const state::AppState& st,
                         const std::optional<std::vector<capture::CameraDevice>>& cameras,
                         gui::Context<BarDropdownView>& cx);
gui::Element clean_desktop_menu(const capture_bar::BarPalette& p, const state::AppState& st,
                                gui::Context<BarDropdownView>& cx);
// The clean-desktop popup's size: its rows, and the notes under those whose
// switch this desktop cannot carry out.
gui::Size clean_desktop_size(const state::AppState& st);
gui::Element sys_audio_menu(const capture_bar::BarPalette& p, const state::AppState& st,
                            const std::optional<std::vector<capture::sources::AppInfo>>& apps,
                            gui::Context<BarDropdownView>& cx);
gui::Element recent_recordings_card(const capture_bar::BarPalette& p, const BarDropdownView& view,
                                    gui::Context<BarDropdownView>& cx);
gui::Element recent_shots_panel(const capture_bar::BarPalette& p, const BarDropdownView& view,
                                gui::Context<BarDropdownView>& cx);

// One muted line: the loading and empty hints.
gui::Element hint_row(std::string text, const capture_bar::BarPalette& p);
// The localised name of a screenshot's capture mode.
std::string shot_mode_label(screenshot::ShotCaptureMode mode);

// The hover of a screenshot row: selects it for the preview pane and loads
// its preview once.
void on_shot_hover(BarDropdownView& view, const std::filesystem::path& path, bool entered,
                   gui::Context<BarDropdownView>& cx);

}  // namespace pivra::bar_dropdown
