#include "ui/app/handlers.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <typeindex>

#include "i18n/manager.h"
#include "ui/app/actions.h"
#include "ui/app/quit.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/windows.h"
#include "ui/state/app_state.h"

namespace pivra::lib {

namespace {

using state::AppState;
using state::RecordingPhase;
using windows::Editor;
using windows::ShotHotkey;
using windows::ShotPickerMode;
using windows::StateHandle;
using windows::Windows;
using Cx = gui::Context<AppState>;

RecordingPhase phase_of(const StateHandle& s, gui::App& app) {
  const AppState* st = s.read(app);
  return st ? st->phase : RecordingPhase::Idle;
}

// ---------------------------------------------------------------- recording

void close_recording_helpers(Windows& w, const StateHandle& s, gui::App& app) {
  w.close_area_guide(s, app);
  w.close_camera_pip(s, app);
  w.close_speaker_notes(s, app);
}

// The bar first, then a picker while no capture has begun.
void open_bar_then(void (Windows::*picker)(const StateHandle&, gui::App&), const StateHandle& s, gui::App& app) {
  Windows& w = windows::ops(app);
  w.open_record_bar(s, app);
  const RecordingPhase p = phase_of(s, app);
  if (p == RecordingPhase::Idle || p == RecordingPhase::Countdown) (w.*picker)(s, app);
}

void stop_recording(const StateHandle& s, gui::App& app) {
  (void)s.update(app, [](AppState& st, Cx& cx) {
    switch (st.phase) {
      case RecordingPhase::Starting:
        st.cancel_requested = true;
        cx.notify();
        break;
      case RecordingPhase::Recording:
        st.fold_running_stretch();
        st.begin_save(cx);
        cx.notify();
        break;
      case RecordingPhase::Paused:
        st.begin_save(cx);
        cx.notify();
        break;
      case RecordingPhase::Idle:
      case RecordingPhase::Countdown:
      case RecordingPhase::Saving: break;
    }
  });
  close_recording_helpers(windows::ops(app), s, app);
}

void hide_record_bar(const StateHandle& s, gui::App& app) {
  Windows& w = windows::ops(app);
  if (!state::capturing(phase_of(s, app))) {
    w.hide_idle_capture_bar(s, app);
    return;
  }
  (void)w.close_record_bar_window(app);  // a bar that has gone already is fine
  (void)s.update(app, [](AppState& st, Cx&) {
    if (state::capturing(st.phase)) st.bar_hidden = true;
  });
}

// While a recording runs its chords are global hotkeys as well as key
// bindings. When the hotkey could only listen (another program holds the
// combination) and one of our windows has focus, one press arrives twice,
// once each way; the second within 80 ms is dropped, as the screenshot
// dispatcher drops its repeats. Two presses the same way always count.
struct LastPress {
  std::type_index action = typeid(void);
  std::chrono::steady_clock::time_point at;
  bool by_hotkey = false;
};
// Set while run_recording_hotkey dispatches.
struct HotkeyPressInFlight {
  bool on = false;
};

bool second_arrival(gui::App& app, std::type_index action) {
  const auto now = std::chrono::steady_clock::now();
  const HotkeyPressInFlight* flight = app.try_global<HotkeyPressInFlight>();
  const bool by_hotkey = flight && flight->on;
  const LastPress* last = app.try_global<LastPress>();
  const bool second = last && last->action == action && last->by_hotkey != by_hotkey &&
                      now - last->at < std::chrono::milliseconds(80);
  app.set_global(LastPress{action, now, by_hotkey});
  return second;
}

template <class A>
void on_press(gui::App& app, void (*handler)(const StateHandle&, gui::App&)) {
  gui::on_action<A>(app, [handler](const A&, gui::App& app) {
    if (!second_arrival(app, typeid(A))) handler(state::app_state(app), app);
  });
}

// ---------------------------------------------------------------- screenshots

// While the user has not answered the takeover prompt, every capture offers
// it: opened once the capture's pickers are up or its still is taken.
void with_takeover_rule(const StateHandle& s, gui::App& app, const std::function<void()>& flow) {
  if (shot_takeover_to_offer(s, app)) windows::ops(app).offer_shot_takeover_with(s, flow, app);
  else flow();
}

void previous_area(const StateHandle& s, gui::App& app) {
  std::optional<settings::CaptureArea> area;
  if (const AppState* st = s.read(app)) area = state::area_on_a_display(st->settings.screenshot.last_area, gui::displays());
  Windows& w = windows::ops(app);
  with_takeover_rule(s, app, [&] {
    if (area) w.run_shot_capture_area(s, *area, app);
    else w.open_shot_area_picker(s, ShotPickerMode::Area, app);
  });
}

void picker_after_takeover(ShotPickerMode mode, const StateHandle& s, gui::App& app) {
  with_takeover_rule(s, app, [&] { windows::ops(app).open_shot_area_picker(s, mode, app); });
}

// ---------------------------------------------------------------- editor

// Runs `steps` on the editor when one exists; nothing otherwise.
void with_editor(gui::App& app, const std::function<void(Editor&)>& steps) {
  if (Editor* e = windows::ops(app).editor(app)) steps(*e);
}

void editor_notified(gui::App& app, void (Editor::*op)()) {
  with_editor(app, [op](Editor& e) {
    (e.*op)();
    e.notify();
  });
}

void cut(Editor::Cut kind, gui::App& app) {
  with_editor(app, [kind](Editor& e) {
    e.cut(kind);
    Editor::Playback& p = e.playback();
    p.playing = false;
    p.playhead_ms = std::min(p.playhead_ms, p.duration_ms);  // the cut may have shortened the edit
    p.play_started_at.reset();
    e.start_preview(false);
    e.notify();
  });
}

void import(Editor::Import kind, std::string_view prompt, gui::App& app) {
  with_editor(app, [&](Editor& e) {
    if (!e.has_project() || !e.has_project_folder()) {
      e.show_toast(manager::t("editor-no-open-project"));
      return;
    }
    e.import_files(kind, manager::t(prompt));
  });
}

void close_project(const StateHandle& s, gui::App& app) {
  with_editor(app, [&](Editor& e) {
    // An editor on its opening screen has nothing edited to save: it closes
    // as its close button closes it (the window's close gives the bars back).
    if (e.opening()) {
      e.close_window();
      return;
    }
    if (!e.has_project()) return;
    e.kill_preview();
    e.save_edit();
    if (auto error = e.last_save_error()) {
      // Closing would lose the edit: the window stays, and says why.
      e.show_toast(manager::t_with_str("editor-close-unsaved", "error", *error), true);
      e.notify();
      return;
    }
    windows::restore_record_bar_after_editor(s, app);
    e.close_window();
  });
}

// ---------------------------------------------------------------- the table

template <class A>
void on(gui::App& app, void (*handler)(const A&, const StateHandle&, gui::App&)) {
  gui::on_action<A>(app, [handler](const A& a, gui::App& app) { handler(a, state::app_state(app), app); });
}

// For handlers that need neither the action's data nor anything but one call.
template <class A>
void on(gui::App& app, void (*handler)(const StateHandle&, gui::App&)) {
  gui::on_action<A>(app, [handler](const A&, gui::App& app) { handler(state::app_state(app), app); });
}

template <void (Windows::*Op)(const StateHandle&, gui::App&)>
void window_op(const StateHandle& s, gui::App& app) {
  (windows::ops(app).*Op)(s, app);
}

template <ShotHotkey Kind>
void shot(const StateHandle& s, gui::App& app) {
  windows::ops(app).dispatch_shot_hotkey(s, Kind, app);
}

template <ShotPickerMode Mode>
void shot_picker(const StateHandle& s, gui::App& app) {
  picker_after_takeover(Mode, s, app);
}

template <Editor::Cut Kind>
void cut_op(const StateHandle&, gui::App& app) {
  cut(Kind, app);
}

}  // namespace

void run_recording_hotkey(gui::App& app, const gui::Action& action) {
  app.set_global(HotkeyPressInFlight{true});
  (void)gui::dispatch_action(app, nullptr, action);
  app.set_global(HotkeyPressInFlight{false});
}

void register_action_handlers(gui::App& app) {
  using W = Windows;
  on<NewRecording>(app, &window_op<&W::open_record_bar>);
  on_press<StopRecording>(app, &stop_recording);
  on_press<PauseRecording>(app, +[](const StateHandle& s, gui::App& app) {
    (void)s.update(app, [](AppState& st, Cx& cx) {
      st.toggle_pause();
      cx.notify();
    });
  });
  on_press<CancelRecording>(app, +[](const StateHandle& s, gui::App& app) {
    (void)s.update(app, [](AppState& st, Cx& cx) {
      st.discard_recording(cx, false);
      cx.notify();
    });
    close_recording_helpers(windows::ops(app), s, app);
  });
  on_press<RestartRecording>(app, +[](const StateHandle& s, gui::App& app) {
    (void)s.update(app, [](AppState& st, Cx& cx) {
      st.discard_recording(cx, true);
      cx.notify();
    });
  });
  on<HideRecordBar>(app, &hide_record_bar);
  on<OpenSettings>(app, &window_op<&W::open_settings>);
  on<OpenPermissions>(app, +[](const StateHandle& s, gui::App& app) { windows::ops(app).open_permissions(s, false, app); });
  on<ShowHome>(app, &window_op<&W::open_home>);
  on<ShowAbout>(app, &window_op<&W::open_about>);
  on<CheckUpdates>(app, &window_op<&W::open_updater>);
  on<QuitApp>(app, +[](const StateHandle&, gui::App& app) { quit_app(app); });
  on<NewProject>(app, &window_op<&W::new_blank_project>);
  on<OpenProject>(app, &window_op<&W::prompt_open_project>);
  on<OpenRecents>(app, &window_op<&W::open_recents>);
  on<OpenRecentProject>(app, +[](const OpenRecentProject& a, const StateHandle& s, gui::App& app) {
    windows::ops(app).open_project_path(s, a.path, app);
  });
  on<RecordFullScreen>(app, +[](const StateHandle& s, gui::App& app) { open_bar_then(&W::open_display_picker, s, app); });
  on<RecordWindow>(app, +[](const StateHandle& s, gui::App& app) { open_bar_then(&W::open_window_picker, s, app); });
  on<RecordArea>(app, +[](const StateHandle& s, gui::App& app) { open_bar_then(&W::open_area_picker, s, app); });
  on<RecordMobile>(app, &window_op<&W::start_record_mobile>);
  on<CloseProject>(app, &close_project);
  on<SaveProject>(app, +[](const StateHandle&, gui::App& app) {
    with_editor(app, [](Editor& e) {
      if (!e.has_project()) return;
      e.save_edit();
      // A failed write keeps its error toast up.
      if (!e.last_save_error()) e.show_toast(manager::t("common-saved"));
      e.notify();
    });
  });
  on<RevealInFinder>(app, &window_op<&W::reveal_project>);
  on<RenameProject>(app, &window_op<&W::prompt_rename_project>);
  on<ImportMedia>(app, +[](const StateHandle&, gui::App& app) { import(Editor::Import::Media, "editor-import-media", app); });
  on<ExportProject>(app, +[](const StateHandle&, gui::App& app) {
    with_editor(app, [](Editor& e) {
      if (!e.has_project() || !e.has_project_folder()) return;
      e.toggle_export_dialog();
      e.notify();
    });
  });
  on<UndoEdit>(app, +[](const StateHandle&, gui::App& app) { editor_notified(app, &Editor::undo); });
  on<RedoEdit>(app, +[](const StateHandle&, gui::App& app) { editor_notified(app, &Editor::redo); });
  on<SplitAtPlayhead>(app, &cut_op<Editor::Cut::AtPlayhead>);
  on<SplitBeforePlayhead>(app, &cut_op<Editor::Cut::BeforePlayhead>);
  on<SplitAfterPlayhead>(app, &cut_op<Editor::Cut::AfterPlayhead>);
  on<ImportImage>(app, +[](const StateHandle&, gui::App& app) { import(Editor::Import::Image, "editor-import-image", app); });
  on<PasteFromClipboard>(app, +[](const StateHandle&, gui::App& app) {
    with_editor(app, [](Editor& e) { e.paste_clipboard_image(); });
  });
  on<ShotUiWindows>(app, +[](const StateHandle&, gui::App& app) { windows::ops(app).ui_shot_toggle(app); });
  on<ShotUiPick>(app, +[](const ShotUiPick& a, const StateHandle&, gui::App& app) {
    windows::ops(app).ui_shot_capture_window(a.window, app);
  });
  on<ShotUiCancel>(app, +[](const StateHandle&, gui::App& app) { windows::ops(app).ui_shot_stop(app); });
  on<ScreenshotArea>(app, &shot<ShotHotkey::Area>);
  on<ScreenshotFullscreen>(app, &shot<ShotHotkey::Fullscreen>);
  on<ScreenshotWindow>(app, &shot<ShotHotkey::Window>);
  on<ScreenshotPreviousArea>(app, &previous_area);
  on<ScrollingCapture>(app, &shot_picker<ShotPickerMode::Scrolling>);
  on<CaptureText>(app, &shot_picker<ShotPickerMode::Ocr>);
  on<TranslateText>(app, +[](const StateHandle& s, gui::App& app) {
    with_takeover_rule(s, app, [&] { windows::ops(app).start_shot_translate(s, app); });
  });
  on<RestoreShotOverlay>(app, &window_op<&W::restore_latest_shot>);
  on<OpenShotHistory>(app, &window_op<&W::open_shot_history>);
}

}  // namespace pivra::lib
