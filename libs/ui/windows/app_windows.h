#pragma once
// The window orchestration: the free functions that open, raise, hand over
// and close the application's windows, and `AppWindows`, the filled-in
// window operations that the action handlers call. Operations whose window
// has not been built yet go to the stand-in.
//
// Everything runs on the UI thread outside any update of the state. A window
// flow that must wait spawns a detached task on the UI executor whose waits
// are UI timers; the task ends quietly once its window, view or the
// application has gone. Progress goes to the diagnostic log, prefixed with
// the flow's name ("open_editor: queue").

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gui/app.h"
#include "gui/window.h"
#include "recognize/ocr_layout.h"
#include "ui/app/stand_in_windows.h"
#include "ui/app/windows.h"
#include "ui/state/shot_record.h"
#include "ui/windows/mechanics.h"
#include "ui/windows/pickers.h"
#include "ui/settings/settings_view.h"
#include "ui/windows/shot_flows.h"
#include "ui/transcribe_setup/view.h"
#include "ui/x11_win/dock.h"
#include "ui/updater/updater_view.h"

namespace pivra::windows {

using settings_window::SettingsPage;
using settings_window::SettingsView;
using settings_window::ShortcutSection;
using settings_window::settings_page_from_tab;
using transcribe_setup::TranscribeSetupView;

// ---------------------------------------------------------------- dialogs

// Opens the About window, or brings the open one to the front.
void open_about(const StateHandle& s, gui::App& app);
// The same for the Recents window (its handle kept in the state).
void open_recents(const StateHandle& s, gui::App& app);
// The same for the Software Update window; `initial_check` (the version the
// start-up check found) goes to a new window only and is dropped otherwise.
// `initial`: the update the start-up check found, shown without a check of
// its own; dropped when the window is open already.
void open_updater(const StateHandle& s, std::optional<update::UpdateCheck> initial, gui::App& app);
void close_recents_window(const StateHandle& s, gui::App& app);

// ---------------------------------------------------------------- bars

// The bar that fits the recording phase (the hidden idle bar shown again),
// and the home window hidden.
void open_record_bar(const StateHandle& s, gui::App& app);
// The capture control bar closed, then, unless the user hid the bars, the
// record bar opened or brought to the front.
void switch_to_record_bar(const StateHandle& s, gui::App& app);
// While nothing records, the bars are not hidden and the editor does not
// have the stage: the record bar closed, the capture control bar opened or
// brought to the front.
void switch_to_capture_control_bar(const StateHandle& s, gui::App& app);
// Open the bar's window unless one is open (the capture control bar also
// not while the bars are hidden); the companions follow.
void spawn_record_bar(const StateHandle& s, gui::App& app);
void spawn_capture_control_bar(const StateHandle& s, gui::App& app);
// The close shape, tried again on the next `retries` deferred cycles while
// the window cannot be removed; the slot is emptied after the last try.
void close_record_bar(const StateHandle& s, std::uint8_t retries, gui::App& app);
void close_capture_control_bar(const StateHandle& s, std::uint8_t retries, gui::App& app);
// The user hides the idle bar: no bar opens until one is asked for again.
void hide_idle_capture_bar(const StateHandle& s, gui::App& app);
// A bar back after the editor or the last annotate window closed, unless a
// recording is under way.
void reopen_record_bar_if_idle(const StateHandle& s, gui::App& app);
// The bars, the area guide and the dropdown off the screen; the editor has
// the stage once a bar was closed.
void hide_record_bar_for_editor(const StateHandle& s, gui::App& app);

// The dropdown popup of a bar chip at `origin`, replacing the open one (the
// chip's toggle in libs/ui/bar_dropdown places and sizes it).
void open_bar_dropdown(const StateHandle& s, state::BarDropdownKind kind, gui::Point origin, gui::Size size,
                       gui::App& app);
void close_bar_dropdown(const StateHandle& s, gui::App& app);
// The capture control bar's requests (dropdowns, drops, hand-over, speaker
// notes) served by the dropdown's chips and the functions above.
void install_bar_windows(gui::App& app);
// Qt's dialogs (file choosers, questions) in the application's theme, as
// the theme setting and the desktop's appearance choose it when each opens.
void install_dialog_colors(gui::App& app);

// ---------------------------------------------------------------- editor

// Makes sure the editor window exists (a hidden one is built when none is).
void ensure_editor_window(const StateHandle& s, gui::App& app);
// Shows the editor in its opening state at once, then hides the recording
// overlays and presents the project of `last_project_path`.
void open_editor(const StateHandle& s, gui::App& app);
// Loads the project of `last_project_path` into the editor and shows it.
void present_editor(const StateHandle& s, gui::App& app);
// While a stopped recording is saved: the overlays off, the editor fronted.
void reveal_editor_loading(const StateHandle& s, gui::App& app);
// The quick-export widget for the saved take of `last_project_path`, at the
// bottom right of the primary display, in place of any still up.
void open_quick_export(const StateHandle& s, gui::App& app);
// Closes the quick-export widgets up; an export under way goes on without
// its card and writes its file, the project kept.
void close_quick_exports(const StateHandle& s, gui::App& app);
// Records whether the editor is in front and applies the taskbar rule.
void set_editor_front(const StateHandle& s, bool front, gui::App& app);
// A save that produced no recording: the loading editor closed, the stage
// given back, a fresh editor prewarmed.
void abandon_editor_loading(const StateHandle& s, gui::App& app);
// After the editor closed: the application idle again (a recording under
// way goes on), a bar back, a fresh editor prewarmed.
void return_from_editor(const StateHandle& s, gui::App& app);

// ---------------------------------------------------------------- projects

// The bundle of a chosen path: the path itself when it holds "session.json",
// the folder of a chosen file when that folder holds one; only one level.
std::optional<std::filesystem::path> find_session_root(const std::filesystem::path& chosen);
// The project as the editor is to open it next: `last_project_path` and the
// settings' `last_bundle`, saved (a failed save is told and kept).
void record_project(state::AppState& st, const std::filesystem::path& bundle, gui::Context<state::AppState>& cx);
void prompt_open_project(const StateHandle& s, gui::App& app);
// The project of `path` (its bundle, or a file directly inside it) opened;
// any other path is told to the user.
void open_project_path(const StateHandle& s, const std::filesystem::path& path, gui::App& app);
// A new empty project in the recordings folder, opened in the editor; a
// failed creation is kept for the home window.
void new_blank_project(const StateHandle& s, gui::App& app);
// The editor's project, else the last one, shown in the file manager when
// it is still on disk.
void reveal_project(const StateHandle& s, gui::App& app);
// How a path is shown in the file manager, waiting for it off the UI thread:
// whether one took it (an App global; tests record it).
struct FileManager {
  std::function<bool(const std::filesystem::path&)> show;
  static FileManager desktop();
};
FileManager& file_manager(gui::App& app);
// The path shown in the file manager in the background; where none opens, a
// toast says so and names the folder that holds it, so every reveal tells.
void reveal_file(const StateHandle& s, const std::filesystem::path& path, gui::App& app);
// Renames the editor's bundle through the save panel (refused when the name
// is taken) and brings every remembered path up to date.
void prompt_rename_project(const StateHandle& s, gui::App& app);
// What the rename answer does with a chosen path; returns the toast id shown
// when it was refused ("" when it was done or nothing was to do).
std::string rename_project(const StateHandle& s, const std::filesystem::path& current,
                           const std::filesystem::path& chosen, gui::App& app);

// ---------------------------------------------------------------- settings, permissions, home

// Opens the settings window or brings it back, raised to the status level;
// the bar's dropdown closes first. An open window keeps its page.
void open_settings(const StateHandle& s, gui::App& app);
// The same, then on `page` (the screenshot page also picks the screenshot
// group of the shortcuts page).
void open_settings_page(const StateHandle& s, SettingsPage page, gui::App& app);
// The page a tab name gives; without one, or with a name of no page, the
// window as it is.
void open_settings_tab(const StateHandle& s, const std::optional<std::string>& tab, gui::App& app);
void open_transcribe_setup(const StateHandle& s, gui::App& app);
// `at_launch` goes to a new window only.
void open_permissions(const StateHandle& s, bool at_launch, gui::App& app);
// At start-up: the home window, built hidden unless its slot holds one.
void ensure_hidden_home(const StateHandle& s, gui::App& app);
// The home window in front, built anew when it has gone.
void open_home(const StateHandle& s, gui::App& app);
void reveal_from_dock(const StateHandle& s, gui::App& app);
void bring_forward(const StateHandle& s, gui::App& app);

// ---------------------------------------------------------------- companions, screenshot windows

void open_camera_pip(const StateHandle& s, gui::App& app);
void close_camera_pip(const StateHandle& s, gui::App& app);
void open_speaker_notes(const StateHandle& s, gui::App& app);
void close_speaker_notes(const StateHandle& s, gui::App& app);

// How often the screenshot menu looks for a close its monitors asked for.
inline constexpr std::chrono::milliseconds kShotMenuWatchEvery{60};
void open_shot_menu(const StateHandle& s, gui::App& app);
void close_shot_menu(const StateHandle& s, gui::App& app);
// Replaces the open text-recognition window by one for this shot; the shot
// becomes the state's `last_shot`.
void open_shot_ocr(const StateHandle& s, state::ShotRecord shot, recognize::OcrLayout lines, gui::App& app);
// The same window in translation mode: the capture while the service works,
// then the translated picture.
void open_shot_translate(const StateHandle& s, state::ShotRecord shot, settings::TranslateLang target, gui::App& app);
void close_shot_ocr(const StateHandle& s, gui::App& app);
// Reads the open history window's list again and fronts it, or opens one.
void open_shot_history(const StateHandle& s, gui::App& app);
// ---------------------------------------------------------------- fixed-size presets (fixed_size_windows.cpp)

// The preset manager window, or the open one fronted.
void open_fixed_size_manager(const StateHandle& s, gui::App& app);
// The name dialog for a preset of the area picker's editor (an older one
// closes unsaved); the pickers stand back behind it until it closes.
void open_fixed_size_name(const StateHandle& s, const settings::FixedSizePreset& pending, gui::App& app);
// ---------------------------------------------------------------- pins and the UI-snapshot mode (shot_pins.cpp)

// Forgets pins whose windows are gone.
void prune_shot_pins(const StateHandle& s, gui::App& app);
// The shot in a new pin window (the list pruned first); a shot whose buffer
// is short of its size opens nothing.
void open_shot_pin_session(const StateHandle& s, state::ShotRecord shot, gui::App& app);
// The same for a shot from an annotate window: the pin's Edit runs
// `reopen_document` once (the annotate window's pin command hands over a
// closure that reopens its document whole) instead of a new annotate window.
void open_shot_pin_session(const StateHandle& s, state::ShotRecord shot, std::function<void(gui::App&)> reopen_document,
                           gui::App& app);
// An image file read off the UI thread as a shot of its own, then handed to
// `then` on the UI thread ("Screenshot failed" when it does not read).
using ShotFileThen = std::function<void(const StateHandle&, state::ShotRecord, gui::App&)>;
void with_shot_file(const StateHandle& s, std::filesystem::path path, ShotFileThen then, gui::App& app);
// An image file pinned.
void open_shot_pin_file(const StateHandle& s, const std::filesystem::path& path, gui::App& app);
// Badges over the application's visible windows, or the mode ended when on.
void ui_shot_toggle(gui::App& app);
void ui_shot_stop(gui::App& app);
// Ends the mode, then writes the picture of the window badge n (from 1)
// stands for to the desktop folder; the file written, or none.
std::optional<std::filesystem::path> ui_shot_capture_window(std::uint8_t badge, gui::App& app);

// The "Get Started" of the permissions window: remembered in the settings,
// the recording controls up, the permissions window closed.
void mark_permissions_prompted(const StateHandle& s, gui::Window& permissions_window, gui::App& app);

// ---------------------------------------------------------------- the operations

class AppWindows final : public Windows {
 public:
  void open_record_bar(const StateHandle& s, gui::App& app) override { windows::open_record_bar(s, app); }
  void hide_idle_capture_bar(const StateHandle& s, gui::App& app) override { windows::hide_idle_capture_bar(s, app); }
  bool close_record_bar_window(gui::App& app) override;
  void close_bar_dropdown(const StateHandle& s, gui::App& app) override { windows::close_bar_dropdown(s, app); }
  void open_area_picker(const StateHandle& s, gui::App& app) override { windows::open_area_picker(s, app); }
  void open_window_picker(const StateHandle& s, gui::App& app) override { windows::open_window_picker(s, app); }
  void open_display_picker(const StateHandle& s, gui::App& app) override { windows::open_display_picker(s, app); }
  void close_source_pickers(const StateHandle& s, gui::App& app) override { windows::close_source_pickers(s, app); }
  void sync_area_guide(const StateHandle& s, gui::App& app) override { windows::sync_area_guide(s, app); }
  void sync_capture_exclusion(const StateHandle& s, gui::App& app) override { windows::sync_capture_exclusion(s, app); }
  void clear_capture_exclusion(gui::App& app) override { windows::clear_capture_exclusion(app); }
  void start_record_mobile(const StateHandle& s, gui::App& app) override { windows::start_record_mobile(s, app); }
  void close_area_guide(const StateHandle& s, gui::App& app) override { windows::close_area_guide(s, app); }
  void open_camera_pip(const StateHandle& s, gui::App& app) override { windows::open_camera_pip(s, app); }
  void close_camera_pip(const StateHandle& s, gui::App& app) override { windows::close_camera_pip(s, app); }
  void open_speaker_notes(const StateHandle& s, gui::App& app) override { windows::open_speaker_notes(s, app); }
  void close_speaker_notes(const StateHandle& s, gui::App& app) override { windows::close_speaker_notes(s, app); }
  void ensure_hidden_home(const StateHandle& s, gui::App& app) override { windows::ensure_hidden_home(s, app); }
  void open_home(const StateHandle& s, gui::App& app) override { windows::open_home(s, app); }
  void open_settings(const StateHandle& s, gui::App& app) override { windows::open_settings(s, app); }
  void open_settings_tab(const StateHandle& s, std::optional<std::string> tab, gui::App& app) override {
    windows::open_settings_tab(s, tab, app);
  }
  void open_settings_page(const StateHandle& s, std::uint8_t page, gui::App& app) override {
    windows::open_settings_page(s, static_cast<SettingsPage>(page), app);
  }
  void open_transcribe_setup(const StateHandle& s, gui::App& app) override {
    windows::open_transcribe_setup(s, app);
  }
  void reveal_from_dock(const StateHandle& s, gui::App& app) override { windows::reveal_from_dock(s, app); }
  void bring_forward(const StateHandle& s, gui::App& app) override { windows::bring_forward(s, app); }
  void switch_to_capture_control_bar(const StateHandle& s, gui::App& app) override {
    windows::switch_to_capture_control_bar(s, app);
  }
  void capture_fullscreen_on(const StateHandle& s, std::optional<std::uint32_t> display, gui::App& app) override {
    windows::capture_fullscreen_on(s, display, app);
  }
  // The whole screen after the delay, with the after-capture action a URL asked for.
  void start_timed_shot(const StateHandle& s, std::uint32_t delay_s, gui::App& app) override;
  void start_timed_shot_target(const StateHandle& s, std::uint32_t delay_s, const capture::AreaSource& area,
                               gui::App& app) override {
    windows::start_timed_shot_target(s, delay_s, area, std::nullopt, app);
  }
  void cancel_timed_shot(const StateHandle& s, gui::App& app) override { windows::cancel_timed_shot(s, app); }
  void close_shot_countdown(const StateHandle& s, gui::App& app) override { windows::close_shot_countdown(s, app); }
  void present_shot(const StateHandle& s, state::ShotRecord shot, gui::App& app) override {
    windows::present_shot(s, std::move(shot), app);
  }
  void open_shot_scroller(const StateHandle& s, const settings::CaptureArea& area, bool start, bool autoscroll,
                          gui::App& app) override {
    windows::open_shot_scroller_ex(s, area, start, autoscroll, app);
  }
  void open_shot_scroll_preview(const StateHandle& s, const settings::CaptureArea& area,
                                std::shared_ptr<screenshot::ScrollPreviewSlot> frame, bool horizontal,
                                gui::App& app) override {
    windows::open_shot_scroll_preview(s, area, std::move(frame), horizontal, app);
  }
  void close_shot_scroll_preview(const StateHandle& s, gui::App& app) override {
    windows::close_shot_scroll_preview(s, app);
  }
  void close_shot_scroller(const StateHandle& s, gui::App& app) override { windows::close_shot_scroller(s, app); }
  void set_shot_pickers_capturing(const StateHandle& s, bool capturing, gui::App& app) override {
    windows::set_shot_pickers_capturing(s, capturing, app);
  }
  void set_takeover_prompt_aside(const StateHandle& s, bool aside, gui::App& app) override {
    windows::set_takeover_prompt_aside(s, aside, app);
  }
  void hide_home_for_shot(const StateHandle& s, gui::App& app) override { windows::hide_home_for_shot(s, app); }
  void restore_windows_after_shot(const StateHandle& s, gui::App& app) override {
    windows::restore_windows_after_shot(s, app);
  }
  void region_playback_app_active(bool active, gui::App& app) override;
  void run_shot_ocr_area(const StateHandle& s, const settings::CaptureArea& area, gui::App& app) override;
  void open_shot_file(const StateHandle& s, ShotFileUse use, std::filesystem::path path, gui::App& app) override;
  void open_clipboard_image(const StateHandle& s, gui::App& app) override { windows::open_clipboard_image(s, app); }
  void open_shot_toast(const StateHandle& s, std::string text, gui::App& app) override {
    windows::open_shot_toast(s, std::move(text), app);
  }
  void open_permissions(const StateHandle& s, bool at_launch, gui::App& app) override {
    windows::open_permissions(s, at_launch, app);
  }
  void open_recents(const StateHandle& s, gui::App& app) override { windows::open_recents(s, app); }
  void open_about(const StateHandle& s, gui::App& app) override { windows::open_about(s, app); }
  void open_updater(const StateHandle& s, gui::App& app) override {
    windows::open_updater(s, take_startup_update(app), app);
  }
  void dispatch_shot_hotkey(const StateHandle& s, ShotHotkey kind, gui::App& app) override {
    windows::dispatch_shot_hotkey(s, kind, app);
  }
  void open_shot_takeover_prompt(const StateHandle& s, gui::App& app) override {
    windows::open_shot_takeover_prompt(s, app);
  }
  void offer_shot_takeover_with(const StateHandle& s, const std::function<void()>& flow, gui::App& app) override {
    windows::offer_shot_takeover_with(s, flow, app);
  }
  void run_shot_capture_area(const StateHandle& s, const settings::CaptureArea& area, gui::App& app) override {
    windows::run_shot_capture_from(s, capture::AreaSource{area.x, area.y, area.width, area.height}, std::nullopt, app);
  }
  void open_shot_area_picker(const StateHandle& s, ShotPickerMode mode, gui::App& app) override {
    // An annotate window asking for one more capture has named itself as the target.
    const state::AppState* st = s.read(app);
    if (mode == ShotPickerMode::AnnotateAppend && st && st->append_target)
      windows::start_annotate_append(s, *st->append_target, app);
    else
      windows::open_shot_area_picker_with(s, mode, std::nullopt, app);
  }
  void start_shot_translate(const StateHandle& s, gui::App& app) override { windows::start_shot_translate(s, app); }
  void restore_latest_shot(const StateHandle& s, gui::App& app) override { windows::restore_latest_shot(s, app); }
  void keep_open_annotations(const StateHandle& s, gui::App& app) override { windows::keep_open_annotations(s, app); }
  void run_shot_pick(const StateHandle& s, ShotPickerMode mode, const capture::AreaSource& area,
                     std::optional<state::FrozenImage> image, gui::App& app) override {
    windows::run_shot_pick(s, mode, area, std::move(image), app);
  }
  void close_shot_pickers(const StateHandle& s, gui::App& app) override { windows::close_shot_pickers(s, app); }
  void run_shot_capture_from(const StateHandle& s, capture::CaptureTarget target, gui::App& app) override {
    windows::run_shot_capture_from(s, std::move(target), std::nullopt, app);
  }
  void open_shot_window_picker(const StateHandle& s, gui::App& app) override;
  void open_shot_annotate(const StateHandle& s, state::ShotRecord shot, gui::App& app) override {
    windows::open_shot_annotate(s, std::move(shot), app);
  }
  void open_shot_pin_session(const StateHandle& s, state::ShotRecord shot, gui::App& app) override;
  void open_shot_pin_of_annotation(const StateHandle& s, state::ShotRecord shot, std::function<void(gui::App&)> reopen,
                                  gui::App& app) override {
    windows::open_shot_pin_session(s, std::move(shot), std::move(reopen), app);
  }
  void open_shot_annotate_document(const StateHandle& s, state::ShotRecord shot,
                                   shot_package::LoadedShotPackage document, gui::App& app) override {
    windows::open_shot_annotate_document(s, std::move(shot), std::move(document), app);
  }
  void open_shot_ocr(const StateHandle& s, state::ShotRecord shot, const recognize::OcrLayout& lines,
                     gui::App& app) override {
    windows::open_shot_ocr(s, std::move(shot), lines, app);
  }
  void persist_shot(const StateHandle& s, state::ShotRecord shot, PathDone done, gui::App& app) override {
    windows::persist_shot(s, std::move(shot), std::move(done), app);
  }
  void spawn_shot_task(state::ShotRecord shot, bool announce, gui::App& app) override {
    windows::spawn_shot_task(std::move(shot), announce, app);
  }
  void reveal_file(const StateHandle& s, const std::filesystem::path& path, gui::App& app) override {
    windows::reveal_file(s, path, app);
  }
  void close_shot_toast(const StateHandle& s, gui::App& app) override { windows::close_shot_toast(s, app); }
  void close_shot_overlay_window(const StateHandle& s, std::uint64_t id, std::uint8_t retries, gui::App& app) override {
    windows::close_shot_overlay_window(s, id, retries, app);
  }
  void close_shot_annotate_window(const StateHandle& s, std::uint64_t serial, std::uint8_t retries,
                                  gui::App& app) override {
    windows::close_shot_annotate_window(s, serial, retries, app);
  }
  void unregister_shot_annotate(const StateHandle& s, std::uint64_t serial, gui::App& app) override {
    windows::unregister_shot_annotate(s, serial, app);
  }
  void shot_takeover_answered(const StateHandle& s, gui::App& app) override;
  void open_shot_history(const StateHandle& s, gui::App& app) override { windows::open_shot_history(s, app); }
  void open_fixed_size_manager(const StateHandle& s, gui::App& app) override {
    windows::open_fixed_size_manager(s, app);
  }
  void open_fixed_size_name(const StateHandle& s, const settings::FixedSizePreset& pending, gui::App& app) override {
    windows::open_fixed_size_name(s, pending, app);
  }
  void open_shot_menu(const StateHandle& s, gui::App& app) override { windows::open_shot_menu(s, app); }
  void close_shot_menu(const StateHandle& s, gui::App& app) override { windows::close_shot_menu(s, app); }
  void ui_shot_toggle(gui::App& app) override;
  void ui_shot_capture_window(std::uint8_t badge, gui::App& app) override;
  void ui_shot_stop(gui::App& app) override;
  void new_blank_project(const StateHandle& s, gui::App& app) override { windows::new_blank_project(s, app); }
  void prompt_open_project(const StateHandle& s, gui::App& app) override { windows::prompt_open_project(s, app); }
  void open_project_path(const StateHandle& s, std::filesystem::path path, gui::App& app) override {
    windows::open_project_path(s, path, app);
  }
  void prompt_rename_project(const StateHandle& s, gui::App& app) override {
    windows::prompt_rename_project(s, app);
  }
  void reveal_project(const StateHandle& s, gui::App& app) override { windows::reveal_project(s, app); }
  void open_editor(const StateHandle& s, gui::App& app) override { windows::open_editor(s, app); }
  void present_editor(const StateHandle& s, gui::App& app) override { windows::present_editor(s, app); }
  void reveal_editor_loading(const StateHandle& s, gui::App& app) override {
    windows::reveal_editor_loading(s, app);
  }
  void open_quick_export(const StateHandle& s, gui::App& app) override { windows::open_quick_export(s, app); }
  void close_quick_exports(const StateHandle& s, gui::App& app) override { windows::close_quick_exports(s, app); }
  void abandon_editor_loading(const StateHandle& s, gui::App& app) override {
    windows::abandon_editor_loading(s, app);
  }
  // The open editor window's view (the prewarmed one too: it has no project).
  Editor* editor(gui::App& app) override;
  void after_editor_closed(const StateHandle& s, gui::App& app) override { windows::return_from_editor(s, app); }
  void prewarm_editor(const StateHandle& s, gui::App& app) override { ensure_editor_window(s, app); }
  TaskbarInputs taskbar_inputs(gui::App& app) override;
  void set_taskbar_entry_hidden(bool hidden, gui::App& app) override { x11_win::set_dock_icon_hidden(app, hidden); }

 private:
  StandInWindows stand_in_;
};

}  // namespace pivra::windows
