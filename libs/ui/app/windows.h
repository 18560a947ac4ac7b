#pragma once
// The window operations that the action handlers, the setup sequence and the
// quit call. The window orchestration fills them in (an App global holds the
// one in use); until a window of theirs exists, `StandInWindows` serves: it
// shows one small bar window with the application menu and does nothing
// for the rest.
//
// Every operation runs on the UI thread outside any update of the state.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/types.h"
#include "gui/app.h"
#include "model/screenshot/package/shot_package.h"
#include "model/settings/settings.h"
#include "ui/app/editor_actions.h"
#include "ui/state/app_state.h"
#include "ui/x11_win/dock.h"

namespace pivra::screenshot {
struct ScrollPreviewSlot;
}

namespace pivra::recognize {
struct OcrLayout;
}

namespace pivra::windows {

// The kind of a screenshot request, shared by the global hotkeys (their
// action numbers), the hotkey dispatcher and the screenshot actions.
enum class ShotHotkey : std::uint8_t { Area, Fullscreen, Window, PreviousArea, Scrolling, Ocr, Translate };

// The modes of the screenshot area picker: what its confirmed area is for.
enum class ShotPickerMode : std::uint8_t {
  Area = 0,             // a capture
  Ocr = 1,              // text recognition with the result window
  TextToClipboard = 2,  // recognised text straight to the clipboard
  Translate = 3,
  Barcodes = 4,
  Scrolling = 5,        // the picker opens the scrolling capture itself
  AnnotateAppend = 6,   // a further capture for an open annotate window
};

// What a screenshot image file named by a URL is opened for. The window
// layer loads it off the UI thread and toasts "shot-failed" (a package:
// "shot-package-open-failed") when it cannot.
enum class ShotFileUse : std::uint8_t { Pin, Annotate, Present, RecognizeText, Package };

// What the taskbar-entry rule (x11_win::dock_icon_hidden_for: hidden exactly
// when the setting asks for it and no window needs it) reads besides the
// setting, which apply_taskbar_rule fills in.
using TaskbarInputs = x11_win::DockInputs;

class Windows {
 public:
  virtual ~Windows() = default;

  // Recording bars and pickers
  virtual void open_record_bar(const StateHandle& s, gui::App& app) = 0;
  virtual void hide_idle_capture_bar(const StateHandle& s, gui::App& app) = 0;
  // The capture control bar in the mode the state's `capture_bar_records` names.
  virtual void switch_to_capture_control_bar(const StateHandle& s, gui::App& app) = 0;
  // Closes the record bar window when one is open; false when none was.
  virtual bool close_record_bar_window(gui::App& app) = 0;
  virtual void open_area_picker(const StateHandle& s, gui::App& app) = 0;
  virtual void open_window_picker(const StateHandle& s, gui::App& app) = 0;
  virtual void open_display_picker(const StateHandle& s, gui::App& app) = 0;
  virtual void start_record_mobile(const StateHandle& s, gui::App& app) = 0;
  virtual void close_area_guide(const StateHandle& s, gui::App& app) = 0;
  // Closes every recording source picker and disarms the picker monitors.
  virtual void close_source_pickers(const StateHandle&, gui::App&) {}
  // Opens, keeps or closes the area guide as the recording phase and the source want it.
  virtual void sync_area_guide(const StateHandle&, gui::App&) {}
  // The windows' capture verdicts as the recording wants them; cleared at idle.
  virtual void sync_capture_exclusion(const StateHandle&, gui::App&) {}
  virtual void clear_capture_exclusion(gui::App&) {}
  // The camera bubble while a recording session runs; an open one is left as it is.
  virtual void open_camera_pip(const StateHandle& s, gui::App& app) = 0;
  virtual void close_camera_pip(const StateHandle& s, gui::App& app) = 0;
  // The speaker notes, or the open notes window activated again.
  virtual void open_speaker_notes(const StateHandle& s, gui::App& app) = 0;
  virtual void close_speaker_notes(const StateHandle& s, gui::App& app) = 0;

  // Application windows
  virtual void ensure_hidden_home(const StateHandle& s, gui::App& app) = 0;
  virtual void open_home(const StateHandle& s, gui::App& app) = 0;
  virtual void open_settings(const StateHandle& s, gui::App& app) = 0;
  // The settings window on the named page (none: the one it showed last).
  virtual void open_settings_tab(const StateHandle& s, std::optional<std::string> tab, gui::App& app) = 0;
  // The settings window on a page (its number, as the settings view counts them).
  virtual void open_settings_page(const StateHandle& s, std::uint8_t page, gui::App& app) = 0;
  virtual void open_transcribe_setup(const StateHandle& s, gui::App& app) = 0;
  // A click on the taskbar entry or the application becoming active:
  // nothing while a capture tool is up, the dialogs again when something of
  // the application is on screen, else the home window.
  virtual void reveal_from_dock(const StateHandle& s, gui::App& app) = 0;
  // A later copy started without URLs (the desktop entry again): nothing
  // while a capture tool is up; the windows on screen to the front, the home
  // window focused when it is one of them; with none, the bar shown.
  virtual void bring_forward(const StateHandle&, gui::App&) {}
  // `at_launch` only from the setup sequence.
  virtual void open_permissions(const StateHandle& s, bool at_launch, gui::App& app) = 0;
  virtual void open_recents(const StateHandle& s, gui::App& app) = 0;
  virtual void open_about(const StateHandle& s, gui::App& app) = 0;
  virtual void open_updater(const StateHandle& s, gui::App& app) = 0;

  // Screenshots
  virtual void dispatch_shot_hotkey(const StateHandle& s, ShotHotkey kind, gui::App& app) = 0;
  virtual void open_shot_takeover_prompt(const StateHandle& s, gui::App& app) = 0;
  // Runs `flow` (a shot flow) with the takeover prompt offered as the hotkeys
  // offer it: raised now when it is open, else opened once the flow's
  // pickers are up or its still is taken, never before.
  virtual void offer_shot_takeover_with(const StateHandle& s, const std::function<void()>& flow, gui::App& app) = 0;
  virtual void run_shot_capture_area(const StateHandle& s, const settings::CaptureArea& area, gui::App& app) = 0;
  virtual void open_shot_area_picker(const StateHandle& s, ShotPickerMode mode, gui::App& app) = 0;
  virtual void start_shot_translate(const StateHandle& s, gui::App& app) = 0;
  virtual void restore_latest_shot(const StateHandle& s, gui::App& app) = 0;
  // At the quit: the open annotations with edits kept where "Restore
  // recently closed" brings them back. Nothing where no such window is built.
  virtual void keep_open_annotations(const StateHandle&, gui::App&) {}
  virtual void open_shot_history(const StateHandle& s, gui::App& app) = 0;
  // The screenshot menu: closed by a click or key elsewhere and by Escape.
  virtual void open_shot_menu(const StateHandle& s, gui::App& app) = 0;
  virtual void close_shot_menu(const StateHandle& s, gui::App& app) = 0;
  // Display n (1-based), else the one under the pointer.
  virtual void capture_fullscreen_on(const StateHandle& s, std::optional<std::uint32_t> display, gui::App& app) = 0;
  virtual void start_timed_shot(const StateHandle& s, std::uint32_t delay_s, gui::App& app) = 0;
  // A timed shot of an area (the dwell panel's delay); until the timed shot
  // takes a target it is the plain timed shot's.
  virtual void start_timed_shot_target(const StateHandle& s, std::uint32_t delay_s, const capture::AreaSource&,
                                       gui::App& app) {
    start_timed_shot(s, delay_s, app);
  }
  virtual void open_shot_scroller(const StateHandle& s, const settings::CaptureArea& area, bool start,
                                  bool autoscroll, gui::App& app) = 0;
  // Recognises the text of the area and copies it (line breaks as the state keeps them).
  virtual void run_shot_ocr_area(const StateHandle& s, const settings::CaptureArea& area, gui::App& app) = 0;
  virtual void open_shot_file(const StateHandle& s, ShotFileUse use, std::filesystem::path path, gui::App& app) = 0;
  // The clipboard's first image in the annotate window; a toast when it holds none.
  virtual void open_clipboard_image(const StateHandle& s, gui::App& app) = 0;
  virtual void open_shot_toast(const StateHandle& s, std::string text, gui::App& app) = 0;
  // The UI-snapshot mode: badges over the windows, a window written to the Desktop.
  virtual void ui_shot_toggle(gui::App& app) = 0;
  virtual void ui_shot_capture_window(std::uint8_t badge, gui::App& app) = 0;
  virtual void ui_shot_stop(gui::App& app) = 0;

  // Projects and the editor
  virtual void new_blank_project(const StateHandle& s, gui::App& app) = 0;
  virtual void prompt_open_project(const StateHandle& s, gui::App& app) = 0;
  virtual void open_project_path(const StateHandle& s, std::filesystem::path path, gui::App& app) = 0;
  virtual void prompt_rename_project(const StateHandle& s, gui::App& app) = 0;
  virtual void reveal_project(const StateHandle& s, gui::App& app) = 0;
  // The editor of the state's `last_project_path`: shown at once in its
  // opening state, the project presented after the overlays have gone.
  virtual void open_editor(const StateHandle& s, gui::App& app) = 0;
  // The editor window loads that project and comes to the front.
  virtual void present_editor(const StateHandle& s, gui::App& app) = 0;
  // The quick-export widget for the saved take (`last_project_path`): it
  // exports the take or opens the editor instead.
  virtual void open_quick_export(const StateHandle&, gui::App&) {}
  // A take starts: the quick-export widget left up goes.
  virtual void close_quick_exports(const StateHandle&, gui::App&) {}
  // While a take is saved: the overlays off, the hidden editor fronted.
  virtual void reveal_editor_loading(const StateHandle& s, gui::App& app) = 0;
  // A save that produced no recording gives the stage back.
  virtual void abandon_editor_loading(const StateHandle&, gui::App&) {}
  virtual void close_bar_dropdown(const StateHandle&, gui::App&) {}
  // The editor window, when one exists.
  virtual Editor* editor(gui::App& app) = 0;
  // After the editor has closed and the state went back to idle: the
  // taskbar entry, the capture control bar and a fresh hidden editor.
  virtual void after_editor_closed(const StateHandle& s, gui::App& app) = 0;
  virtual void prewarm_editor(const StateHandle& s, gui::App& app) = 0;

  // Screenshot flows that the screenshot windows hand their results to;
  // until the orchestration serves them they do nothing.
  // The area a picker confirmed, with the pixels it froze for it: the
  // pickers close, then the run of the picker's mode.
  virtual void run_shot_pick(const StateHandle&, ShotPickerMode, const capture::AreaSource&,
                             std::optional<state::FrozenImage>, gui::App&) {}
  virtual void close_shot_pickers(const StateHandle&, gui::App&) {}
  virtual void open_shot_window_picker(const StateHandle&, gui::App&) {}
  // A window or region the window picker chose, captured afresh and presented.
  virtual void run_shot_capture_from(const StateHandle&, capture::CaptureTarget, gui::App&) {}
  virtual void open_shot_annotate(const StateHandle&, state::ShotRecord, gui::App&) {}
  virtual void open_shot_pin_session(const StateHandle&, state::ShotRecord, gui::App&) {}
  // A pin made by an annotate window: its Edit runs `reopen_document` once,
  // which gives the annotation back whole.
  virtual void open_shot_pin_of_annotation(const StateHandle&, state::ShotRecord,
                                          std::function<void(gui::App&)> /*reopen*/, gui::App&) {}
  // An annotate window for `shot` with `document` in it, as a reopened package.
  virtual void open_shot_annotate_document(const StateHandle&, state::ShotRecord, shot_package::LoadedShotPackage,
                                           gui::App&) {}
  // The text-recognition window for a shot whose lines were read already.
  virtual void open_shot_ocr(const StateHandle&, state::ShotRecord, const recognize::OcrLayout&, gui::App&) {}
  // A shot shown as a new capture is (the after-capture overlay, as the settings say).
  virtual void present_shot(const StateHandle&, state::ShotRecord, gui::App&) {}
  // The timed shot called off: its countdown closed, the desktop staging given back.
  virtual void cancel_timed_shot(const StateHandle&, gui::App&) {}
  // The countdown window and its highlight frame closed (the shot goes on).
  virtual void close_shot_countdown(const StateHandle&, gui::App&) {}
  // The shot's file, saved off the UI thread first when it has none (a
  // failure is logged and toasted); `done` gets it, or none, on the UI thread.
  using PathDone = std::function<void(std::optional<std::filesystem::path>, gui::App&)>;
  virtual void persist_shot(const StateHandle&, state::ShotRecord, PathDone done, gui::App& app) { done({}, app); }
  // The shot as PNG on the clipboard, in the background; "shot-copied" after when `announce`.
  virtual void spawn_shot_task(state::ShotRecord, bool /*announce*/, gui::App&) {}
  // The file shown in the file manager; where none opens, a toast names its folder.
  virtual void reveal_file(const StateHandle&, const std::filesystem::path&, gui::App&) {}
  virtual void close_shot_toast(const StateHandle&, gui::App&) {}
  virtual void close_shot_overlay_window(const StateHandle&, std::uint64_t /*id*/, std::uint8_t /*retries*/,
                                         gui::App&) {}
  virtual void close_shot_annotate_window(const StateHandle&, std::uint64_t /*serial*/, std::uint8_t /*retries*/,
                                          gui::App&) {}
  // From the annotate view's release: the registry forgets the window.
  virtual void unregister_shot_annotate(const StateHandle&, std::uint64_t /*serial*/, gui::App&) {}
  // The takeover prompt answered: its slot emptied, the hotkeys rebuilt.
  virtual void shot_takeover_answered(const StateHandle&, gui::App&) {}
  // The fixed-size preset name dialog for a preset the area picker made
  // (one already open closes first, unsaved), and the preset manager window.
  virtual void open_fixed_size_name(const StateHandle&, const settings::FixedSizePreset&, gui::App&) {}
  virtual void open_fixed_size_manager(const StateHandle&, gui::App&) {}
  // Scrolling capture: the preview of the growing image opened beside the
  // area (or closed), the screenshot pickers live and click-through while
  // the page scrolls, and the end of the capture (bar, preview and pickers
  // closed, the desktop staging given back, the scrolled application in front).
  virtual void open_shot_scroll_preview(const StateHandle&, const settings::CaptureArea&,
                                        std::shared_ptr<screenshot::ScrollPreviewSlot>, bool /*horizontal*/,
                                        gui::App&) {}
  virtual void close_shot_scroll_preview(const StateHandle&, gui::App&) {}
  virtual void close_shot_scroller(const StateHandle&, gui::App&) {}
  virtual void set_shot_pickers_capturing(const StateHandle&, bool /*capturing*/, gui::App&) {}
  // A panel or the toolbar of a picker came under the takeover prompt
  // (true) or none lies there any more: the prompt keeps off them.
  virtual void set_takeover_prompt_aside(const StateHandle&, bool /*aside*/, gui::App&) {}
  // The application became active (true) or went to the background while
  // an area picker plays a region recording back.
  virtual void region_playback_app_active(bool /*active*/, gui::App&) {}
  virtual void hide_home_for_shot(const StateHandle&, gui::App&) {}
  // The windows a shot or a picker sent off the screen, back on it once
  // no shot is under way.
  virtual void restore_windows_after_shot(const StateHandle&, gui::App&) {}

  // The application's taskbar entry.
  virtual TaskbarInputs taskbar_inputs(gui::App& app) = 0;
  virtual void set_taskbar_entry_hidden(bool hidden, gui::App& app) = 0;
};

// The global that holds the operations in use.
struct WindowsSlot {
  std::shared_ptr<Windows> ops;
};
// The operations in use; the stand-in until the setup sequence or a test sets others.
Windows& ops(gui::App& app);
void set_ops(gui::App& app, std::shared_ptr<Windows> ops);

// The return from the editor, deferred until the current update has ended:
// the state goes back to idle unless a recording runs or is being saved
// (closing the editor never drops a take), then `after_editor_closed`.
void restore_record_bar_after_editor(const StateHandle& s, gui::App& app);
// The state back to idle once the editor has gone, unless a recording is
// under way or starting: that one goes on.
void reset_to_idle_after_editor(state::AppState& st, gui::Context<state::AppState>& cx);

// Applies the taskbar-entry rule now.
void apply_taskbar_rule(const StateHandle& s, gui::App& app);
// The rule again once the current update has ended.
void apply_taskbar_rule_soon(const StateHandle& s, gui::App& app);
// For the root view of a window that keeps the taskbar entry while open
// (the dialogs the rule counts): the rule runs again once the window is up
// and once the view has been released.
template <class V>
void follow_taskbar_rule(const StateHandle& s, gui::Context<V>& cx) {
  apply_taskbar_rule_soon(s, cx.app());
  cx.on_release([s](V&, gui::App& app) { apply_taskbar_rule_soon(s, app); });
}

}  // namespace pivra::windows

namespace pivra::windows {

// The window steps of the recording control, carried out through `ops`;
// its menu step installs the menus and the tray entries again.
std::shared_ptr<state::WindowSteps> state_window_steps();

}  // namespace pivra::windows
