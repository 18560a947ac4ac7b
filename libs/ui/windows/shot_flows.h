#pragma once
// The road of a screenshot through the windows: the hotkey dispatch with its
// repeat filter and the takeover prompt; the area picker (one overlay per
// display over the desktop frozen before the overlays appeared) and the
// capture runs, each behind the permission gate; the screenshot UI's pump
// that applies what the picker monitors caught (Escape cancels every
// picker); what happens to a shot once taken (copy, save, annotate, pin or
// the after-capture overlay, with the toast); and the stack of overlays.
//
// Everything runs on the UI thread. Stills, PNG encoding and file writes run
// on the background executor with a copy of the shot and a settings
// snapshot; the UI thread only awaits them.

#include <functional>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/still.h"
#include "capture/types.h"
#include "gui/app.h"
#include "gui/task.h"
#include "model/screenshot/package/shot_package.h"
#include "model/screenshot/pipeline.h"
#include "ui/app/windows.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/state/shot_record.h"
#include "ui/x11_win/compositor_repaint.h"

namespace pivra::windows {

using ShotTarget = capture::CaptureTarget;
using state::FrozenImage;
using state::ShotRecord;
using ShotAction = url_scheme::UrlShotAction;

// What the screenshot flows capture with: the still capture of the session,
// the desktop staging, and the pause after a staging. An App global;
// tests set their own. Shared: a capture under way on the background pool
// holds what it captures with until it ends, past the application or the
// services that a test set.
struct ShotServices {
  std::shared_ptr<capture::StillCapturer> capturer;
  std::shared_ptr<screenshot::DesktopStaging> staging;
  std::chrono::milliseconds settle{300};
};
ShotServices& shot_services(gui::App& app);
void set_shot_services(gui::App& app, ShotServices services);

// What every shot that reads a still from the screen now waits for first:
// the windows of ours just hidden or closed off what it captures, until the
// server (or a compositing manager) has repainted where they were
// (x11_win::wait_until_vacated, on the background pool). No wait at all
// where none of them lay over the captured area.
gui::Task<void> until_screen_vacated(gui::AsyncApp async, std::vector<x11_win::VacatedWindow> vacated,
                                     ShotTarget target);
// The windows of `vacated` that lay over the target: over an area's
// rectangle, all of them for any other target.
std::vector<x11_win::VacatedWindow> vacated_over(std::vector<x11_win::VacatedWindow> vacated, const ShotTarget& target);

// The pointer's place on the screen (global points).
gui::Point pointer_now(gui::App& app);

// ---------------------------------------------------------------- hotkeys

// Two presses of the same hotkey closer than this start its flow once.
inline constexpr std::chrono::milliseconds kShotHotkeyRepeat{80};
const char* shot_hotkey_name(ShotHotkey kind);
void dispatch_shot_hotkey(const StateHandle& s, ShotHotkey kind, gui::App& app);
// The prompt in front (a new one when it has gone).
void open_shot_takeover_prompt(const StateHandle& s, gui::App& app);
// The prompt unless it was answered.
void maybe_shot_takeover_prompt(const StateHandle& s, gui::App& app);

// ---------------------------------------------------------------- pickers and capture runs

// True when screen capture is granted; else the permissions window opens.
bool ensure_capture_permission(const StateHandle& s, gui::App& app);
// Runs a shot flow with the takeover prompt offered: opened once its pickers
// are up or its still is taken (the URL scheme's shots, as the hotkeys').
void offer_shot_takeover_with(const StateHandle& s, const std::function<void()>& flow, gui::App& app);
// Screenshot pickers are up or opening: Dock reveals wait.
bool shot_pickers_active(gui::App& app);
// The window pickers' opening (shot_window_picker.cpp): permission checked,
// other pickers closed, home hidden; false when screen capture is not granted.
bool begin_shot_window_picking(const StateHandle& s, gui::App& app);
// The opened window pickers in their slot, armed like the area pickers.
void arm_shot_window_pickers(const StateHandle& s, gui::WindowHandleList opened, gui::App& app);
void open_shot_window_picker(const StateHandle& s, gui::App& app);
void open_shot_area_picker_with(const StateHandle& s, ShotPickerMode mode,
                                std::optional<shot_picker::PendingArea> initial, gui::App& app);
// Display n (counted from 1); 0 or none: the display under the pointer.
void capture_fullscreen_on(const StateHandle& s, std::optional<std::uint32_t> display, gui::App& app);
void run_shot_capture_from(const StateHandle& s, ShotTarget target, std::optional<FrozenImage> image, gui::App& app);
void shot_previous_area(const StateHandle& s, gui::App& app);
void start_shot_translate(const StateHandle& s, gui::App& app);
void set_shot_pickers_capturing(const StateHandle& s, bool capturing, gui::App& app);
// An unanswered takeover prompt steps aside (closed, to come back) while it
// would cover a panel or the toolbar of a picker: back over the pickers when
// none lies there, else once the shot is over.
void set_takeover_prompt_aside(const StateHandle& s, bool aside, gui::App& app);
// A picker's confirmed area: the pickers close, then the run of its mode.
void run_shot_pick(const StateHandle& s, ShotPickerMode mode, const capture::AreaSource& area,
                   std::optional<FrozenImage> image, gui::App& app);

// ---------------------------------------------------------------- scrolling capture (shot_scroller.cpp)

// The bar 8 points under the area (a bar still open closes first, with its
// preview); `start` starts a session by itself, automatic or manual as
// `autoscroll` says.
void open_shot_scroller_ex(const StateHandle& s, const settings::CaptureArea& area, bool start, bool autoscroll,
                           gui::App& app);
// The bar and the preview closed.
void close_shot_scroller_bar(const StateHandle& s, gui::App& app);
void open_shot_scroll_preview(const StateHandle& s, const settings::CaptureArea& area,
                              std::shared_ptr<screenshot::ScrollPreviewSlot> frame, bool horizontal, gui::App& app);
void close_shot_scroll_preview(const StateHandle& s, gui::App& app);
// The end of a scrolling capture: bar, preview and pickers closed, the
// desktop staging given back, the scrolled application in front again.
void close_shot_scroller(const StateHandle& s, gui::App& app);

// ---------------------------------------------------------------- text recognition (shot_ocr.cpp)

// The area's text (or QR code) read off the UI thread: on the clipboard with
// a toast, or in the text-recognition window. The picker's frozen pixels,
// when given, are read instead of a new still.
void spawn_shot_ocr(const StateHandle& s, ShotTarget target, std::optional<FrozenImage> image, bool qr,
                    bool to_clipboard, gui::App& app);
// A region named from outside (a URL command): captured without a picker,
// its text copied.
void run_shot_ocr_to_clipboard(const StateHandle& s, const settings::CaptureArea& area, gui::App& app);
// The area captured (or the frozen pixels taken) and the text-recognition
// window opened in translation mode over it.
void run_shot_translate(const StateHandle& s, const capture::AreaSource& area, std::optional<FrozenImage> image,
                        gui::App& app);
// An image file's text on the clipboard (a URL command's file).
void recognize_shot_file(const StateHandle& s, std::filesystem::path path, gui::App& app);
// The clipboard's first image in the annotate window; else a toast.
void open_clipboard_image(const StateHandle& s, gui::App& app);
// The text a recognition copies: the lines joined with line feeds, or, when
// line breaks are not kept (never for QR codes), the words joined by single
// spaces on one line.
std::string recognised_text(const recognize::OcrLayout& layout, bool qr, bool keep_line_breaks);

// ---------------------------------------------------------------- the screenshot UI

// Whether a screenshot is still under way: a picker up or opening, a timed
// shot counting down, the screen being read for a capture or a
// recognition, a scrolling capture's bar up.
bool shot_under_way(const StateHandle& s, gui::App& app);
// The one rule by which the windows hidden for a screenshot come back: as
// soon as no shot is under way, whatever ended it (taken, called off,
// Escape, failed). The ends of the flows ask at once; the pump, which runs
// while windows are hidden, asks on each step until it holds.
void restore_windows_after_shot(const StateHandle& s, gui::App& app);
// A recognition, a translation or a capture appended to an annotate window
// holds its shot under way from its start to its outcome.
void note_shot_task_started(gui::App& app);
void note_shot_task_ended(const StateHandle& s, gui::App& app);

// Every screenshot picker closed, with the monitors and flags they set.
void close_shot_pickers(const StateHandle& s, gui::App& app);
// One step of the pump; true when no picker is left and no shot under way
// (the hidden windows are then given back).
bool close_all_shot_ui(const StateHandle& s, gui::App& app);
inline constexpr std::chrono::milliseconds kShotUiPumpEvery{32};
// Starts the pump unless it runs.
void defer_close_shot_ui(const StateHandle& s, gui::App& app);

// ---------------------------------------------------------------- timed shots

// A timed shot: after `delay` seconds (0 waits one, none more than sixty)
// the area, else the screen under the pointer, is captured and then does
// what `action` says (none: as the settings say). The countdown shows near
// the bottom of the screen, a frame around the area; Escape calls it off.
void start_timed_shot_target(const StateHandle& s, std::uint32_t delay, std::optional<capture::AreaSource> area,
                             std::optional<ShotAction> action, gui::App& app);
// The countdown ends without a shot; a desktop staging of the shot is given back.
void cancel_timed_shot(const StateHandle& s, gui::App& app);
// The countdown's window and the area's frame closed (the picker monitors
// it installed too, when no picker needs them).
void close_shot_countdown(const StateHandle& s, gui::App& app);
void close_shot_highlight(const StateHandle& s, gui::App& app);

// ---------------------------------------------------------------- presentation

ShotRecord record_of(capture::StillImage still, std::optional<capture::PointerLocation> cursor,
                     std::optional<std::filesystem::path> path, screenshot::ShotCaptureMode mode);
// What the user is told when auto-save wrote no file: why, and where the
// setting that moves the folder is.
std::string unsaved_notice(const settings::Settings& settings, const screenshot::ScreenshotError& error);
// A shot whose file could not be written, whichever way it was to be saved:
// the clipboard takes it, and the notice says why and what to do.
void keep_unsaved_shot(const ShotRecord& shot, const settings::Settings& settings, const screenshot::ScreenshotError& error,
                       gui::App& app);

// A new shot on its way to `present_shot_action` (composed with the
// opening background first, when that changes it).
void present_shot(const StateHandle& s, ShotRecord shot, gui::App& app);
// The composition step of `present_shot` (shot_compose.cpp).
void compose_then_present(const StateHandle& s, ShotRecord shot, gui::App& app);
// The latest shot, then the action asked for before the capture (taken),
// else an automatic copy and the overlay as the settings say.
void present_shot_action(const StateHandle& s, ShotRecord shot, gui::App& app);
void persist_shot(const StateHandle& s, ShotRecord shot, Windows::PathDone done, gui::App& app);
// The shot as one PNG clipboard entry, made in the background; the clipboard
// keeps what it held when encoding fails. Never writes the shot's file.
void spawn_shot_task(ShotRecord shot, bool announce, gui::App& app);
// The PNG bytes a copy puts on the clipboard (one pixel per point when the
// snapshot's "retina_1x" asks for it); none when encoding fails.
std::optional<std::string> shot_copy_png(const ShotRecord& shot, const settings::Settings& snapshot);
ShotRecord burn_picker_annotations(const StateHandle& s, ShotRecord shot, gui::App& app);
// The shot with the picker's layers drawn in (text fitted to its pixels).
ShotRecord burn_layers_into(ShotRecord shot, const shot_annotate::LayerList& picker_layers);
void reload_shot_history_windows(const StateHandle& s, gui::App& app);
void open_shot_toast(const StateHandle& s, std::string text, gui::App& app);
void close_shot_toast(const StateHandle& s, gui::App& app);
// The newest history entry whose file is still there, read as the card shows
// it (a package as its flattened image); none when there is none or it does
// not read.
std::optional<ShotRecord> latest_shot_record(const std::filesystem::path& folder, std::uint32_t days);
void restore_latest_shot(const StateHandle& s, gui::App& app);

// ---------------------------------------------------------------- overlays

void open_shot_overlay(const StateHandle& s, ShotRecord shot, gui::App& app);
// Closes dismissed overlays and forgets the gone ones.
void prune_shot_overlays(const StateHandle& s, gui::App& app);
// The open overlays stacked at the setting's corner, the newest at the corner.
void restack_shot_overlays(const StateHandle& s, gui::App& app);
void close_shot_overlay_window(const StateHandle& s, std::uint64_t id, std::uint8_t retries, gui::App& app);

// ---------------------------------------------------------------- annotate windows

// Opens the shot in a new annotate window 48 ms later (refused with a toast
// above 16384 pixels of height).
void open_shot_annotate(const StateHandle& s, ShotRecord shot, gui::App& app);
bool spawn_shot_annotate_window(const StateHandle& s, ShotRecord shot, gui::App& app);
// A reopened package in a new annotate window, with its layers, captures,
// overlays and look (the window proposes the package's own name on Save).
void open_shot_annotate_package(const StateHandle& s, shot_package::LoadedShotPackage package, gui::App& app);
// An annotation carried whole from another window (a pin's Edit): `shot`
// with `document` applied as a reopened package's.
void open_shot_annotate_document(const StateHandle& s, ShotRecord shot, shot_package::LoadedShotPackage document,
                                 gui::App& app);
// An image or a package file loaded off the UI thread and opened for
// annotation; "shot-failed" as a toast when it does not read.
void open_shot_annotate_file(const StateHandle& s, std::filesystem::path path, gui::App& app);
// Registry upkeep: the handles of live annotate windows, those opened
// without it appended.
void live_shot_annotate_windows(const StateHandle& s, gui::App& app);
// At the quit (as the native quit begins, on the UI thread): each open
// annotation with edits is written as a package in the screenshot folder
// and entered in the history, where "Restore recently closed" brings it
// back; the window then copies nothing as it goes.
void keep_open_annotations(const StateHandle& s, gui::App& app);
gui::WindowHandleList merged_shot_annotate_windows(const StateHandle& s, gui::App& app);
void merge_shot_annotate_windows(const StateHandle& s, gui::App& app);
void front_shot_annotate_window(const StateHandle& s, gui::App& app);
void close_shot_annotate_window(const StateHandle& s, std::uint64_t serial, std::uint8_t retries, gui::App& app);
void unregister_shot_annotate(const StateHandle& s, std::uint64_t serial, gui::App& app);
void hide_shot_annotate_window(const StateHandle& s, std::uint64_t serial, std::uint8_t retries, gui::App& app);
// Appending a capture to an open annotate window (shot_annotate_append.cpp):
// the start from the window with its serial, the capture of the area the
// picker confirmed, the cancel (the hidden window comes back), and the hand
// over of the shot (false when no window has that serial).
void start_annotate_append(const StateHandle& s, std::uint64_t serial, gui::App& app);
void run_append_capture_from(const StateHandle& s, const capture::AreaSource& area, std::optional<FrozenImage> image,
                             gui::App& app);
void cancel_annotate_append(const StateHandle& s, gui::App& app);
bool append_capture_to_annotate(const StateHandle& s, std::uint64_t serial, ShotRecord shot, gui::App& app);
// The cascade of the next annotate window: 32 points per registered one.
inline constexpr float kAnnotateCascade = 32;

}  // namespace pivra::windows
