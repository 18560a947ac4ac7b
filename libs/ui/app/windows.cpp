#include "ui/app/windows.h"

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/element.h"
#include "gui/menu.h"
#include "gui/window.h"
#include "ui/app/menus.h"
#include "ui/app/stand_in_windows.h"
#include "ui/services/brand.h"

namespace pivra::windows {

Windows& ops(gui::App& app) {
  auto* slot = app.try_global<WindowsSlot>();
  if (!slot || !slot->ops) {
    app.set_global(WindowsSlot{std::make_shared<StandInWindows>()});
    slot = app.try_global<WindowsSlot>();
  }
  return *slot->ops;
}

void set_ops(gui::App& app, std::shared_ptr<Windows> ops) { app.set_global(WindowsSlot{std::move(ops)}); }

void reset_to_idle_after_editor(state::AppState& st, gui::Context<state::AppState>& cx) {
  if (st.phase == state::RecordingPhase::Idle && !st.busy) {
    st.reset_to_idle(cx);
    return;
  }
  diag::log(fmt::format("state: editor closed while phase={}; the recording goes on", static_cast<int>(st.phase)));
}

void restore_record_bar_after_editor(const StateHandle& s, gui::App& app) {
  app.defer([s](gui::App& app) {
    (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>& cx) {
      reset_to_idle_after_editor(st, cx);
      cx.notify();
    });
    Windows& w = ops(app);
    apply_taskbar_rule(s, app);
    w.after_editor_closed(s, app);
  });
}

void apply_taskbar_rule(const StateHandle& s, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  Windows& w = ops(app);
  TaskbarInputs inputs = w.taskbar_inputs(app);
  inputs.hide_dock_icon = st->settings.general.hide_dock_icon;
  w.set_taskbar_entry_hidden(x11_win::dock_icon_hidden_for(inputs), app);
}

void apply_taskbar_rule_soon(const StateHandle& s, gui::App& app) {
  app.defer([s](gui::App& a) { apply_taskbar_rule(s, a); });
}

// ---------------------------------------------------------------- stand-in

// The one window of the stand-in: the logo under the application menu bar,
// so that the menus, the key bindings and Ctrl+Q are there to use.
struct StandInBarView {
  float menu_height = 0;

  gui::Element render(gui::Window&, gui::Context<StandInBarView>&) {
    return gui::div()
        .id("stand-in-bar")
        .size_full()
        .flex_col()
        .items_center()
        .justify_center()
        .pt(menu_height)
        .bg(gui::rgb(0x1f1f24))
        .child(brand::logo(48));
  }
};

namespace {

constexpr const char* shot_label(ShotHotkey kind) {
  switch (kind) {
    case ShotHotkey::Area: return "shot-menu-area";
    case ShotHotkey::Fullscreen: return "shot-menu-fullscreen";
    case ShotHotkey::Window: return "shot-menu-window";
    case ShotHotkey::PreviousArea: return "shot-menu-previous";
    case ShotHotkey::Scrolling: return "shot-menu-scrolling";
    case ShotHotkey::Ocr: return "shot-menu-ocr";
    case ShotHotkey::Translate: return "shot-menu-translate";
  }
  return "shot-panel-title";
}

constexpr const char* picker_label(ShotPickerMode mode) {
  switch (mode) {
    case ShotPickerMode::Area:
    case ShotPickerMode::AnnotateAppend: return "shot-menu-area";
    case ShotPickerMode::Ocr:
    case ShotPickerMode::TextToClipboard: return "shot-menu-ocr";
    case ShotPickerMode::Translate: return "shot-menu-translate";
    case ShotPickerMode::Barcodes: return "shot-dwell-qr";
    case ShotPickerMode::Scrolling: return "shot-menu-scrolling";
  }
  return "shot-panel-title";
}

constexpr const char* file_label(ShotFileUse use) {
  switch (use) {
    case ShotFileUse::Pin: return "shot-pin";
    case ShotFileUse::Annotate:
    case ShotFileUse::Package: return "shot-annotate";
    case ShotFileUse::Present: return "shot-set-overlay";
    case ShotFileUse::RecognizeText: return "shot-menu-ocr";
  }
  return "shot-panel-title";
}

}  // namespace

void StandInWindows::open_record_bar(const StateHandle& s, gui::App& app) {
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>&) { st.bar_hidden = false; });
  if (gui::Window* w = bar_.window(app)) {
    w->show();
    w->activate();
    return;
  }
  gui::WindowOptions options;
  options.title = brand::kProductName;
  options.size = {360, 140};
  options.resizable = false;
  auto opened = gui::open_window<StandInBarView>(app, options, [](gui::Window&, gui::App& a) {
    return a.new_entity<StandInBarView>([] { return StandInBarView{}; });
  });
  if (!opened) {
    diag::log("windows: the bar did not open: " + opened.error().message());
    return;
  }
  bar_ = gui::WindowHandle<StandInBarView>(opened->id());
  if (gui::Window* w = bar_.window(app)) {
    const float height = gui::show_app_menu_bar(app, *w);
    (void)bar_.update(app, [height](StandInBarView& v, gui::Window&, gui::Context<StandInBarView>& cx) {
      v.menu_height = height;
      cx.notify();
    });
    w->activate();
  }
}

void StandInWindows::hide_idle_capture_bar(const StateHandle& s, gui::App& app) {
  if (gui::Window* w = bar_.window(app)) w->hide_native();
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>&) { st.bar_hidden = true; });
}

bool StandInWindows::close_record_bar_window(gui::App&) { return false; }
void StandInWindows::switch_to_capture_control_bar(const StateHandle& s, gui::App& app) { open_record_bar(s, app); }
void StandInWindows::open_area_picker(const StateHandle&, gui::App& app) { not_built_yet(app, "menu-record-area"); }
void StandInWindows::open_window_picker(const StateHandle&, gui::App& app) {
  not_built_yet(app, "menu-record-window");
}
void StandInWindows::open_display_picker(const StateHandle&, gui::App& app) {
  not_built_yet(app, "menu-record-fullscreen");
}
void StandInWindows::start_record_mobile(const StateHandle&, gui::App& app) {
  not_built_yet(app, "menu-record-mobile");
}
void StandInWindows::close_area_guide(const StateHandle&, gui::App&) {}
void StandInWindows::open_camera_pip(const StateHandle&, gui::App&) {}
void StandInWindows::close_camera_pip(const StateHandle&, gui::App&) {}
void StandInWindows::open_speaker_notes(const StateHandle&, gui::App& app) {
  not_built_yet(app, "common-speaker-notes");
}
void StandInWindows::close_speaker_notes(const StateHandle&, gui::App&) {}
void StandInWindows::ensure_hidden_home(const StateHandle&, gui::App&) {}
void StandInWindows::open_home(const StateHandle&, gui::App& app) { not_built_yet(app, "menu-home"); }
void StandInWindows::open_settings(const StateHandle&, gui::App& app) { not_built_yet(app, "common-settings"); }
void StandInWindows::open_settings_tab(const StateHandle& s, std::optional<std::string>, gui::App& app) {
  open_settings(s, app);
}
void StandInWindows::open_settings_page(const StateHandle& s, std::uint8_t, gui::App& app) { open_settings(s, app); }
void StandInWindows::open_transcribe_setup(const StateHandle&, gui::App& app) {
  not_built_yet(app, "setup-transcribe-title");
}
void StandInWindows::reveal_from_dock(const StateHandle&, gui::App&) {}
void StandInWindows::open_permissions(const StateHandle&, bool, gui::App& app) {
  not_built_yet(app, "common-permissions-settings");
}
void StandInWindows::open_recents(const StateHandle&, gui::App& app) { not_built_yet(app, "common-recents"); }
void StandInWindows::open_about(const StateHandle&, gui::App& app) { not_built_yet(app, "menu-about"); }
void StandInWindows::open_updater(const StateHandle&, gui::App& app) { not_built_yet(app, "updater-title"); }
void StandInWindows::dispatch_shot_hotkey(const StateHandle&, ShotHotkey kind, gui::App& app) {
  not_built_yet(app, shot_label(kind));
}
void StandInWindows::open_shot_takeover_prompt(const StateHandle&, gui::App&) {}
void StandInWindows::run_shot_capture_area(const StateHandle&, const settings::CaptureArea&, gui::App& app) {
  not_built_yet(app, "shot-menu-previous");
}
void StandInWindows::open_shot_area_picker(const StateHandle&, ShotPickerMode mode, gui::App& app) {
  not_built_yet(app, picker_label(mode));
}
void StandInWindows::start_shot_translate(const StateHandle&, gui::App& app) {
  not_built_yet(app, "shot-menu-translate");
}
void StandInWindows::restore_latest_shot(const StateHandle&, gui::App& app) { not_built_yet(app, "shot-set-overlay"); }
void StandInWindows::open_shot_history(const StateHandle&, gui::App& app) { not_built_yet(app, "shot-menu-history"); }
void StandInWindows::open_shot_menu(const StateHandle&, gui::App& app) { not_built_yet(app, "shot-panel-title"); }
void StandInWindows::close_shot_menu(const StateHandle&, gui::App&) {}
void StandInWindows::capture_fullscreen_on(const StateHandle&, std::optional<std::uint32_t>, gui::App& app) {
  not_built_yet(app, "shot-menu-fullscreen");
}
void StandInWindows::start_timed_shot(const StateHandle&, std::uint32_t, gui::App& app) {
  not_built_yet(app, "shot-panel-timed");
}
void StandInWindows::open_shot_scroller(const StateHandle&, const settings::CaptureArea&, bool, bool,
                                        gui::App& app) {
  not_built_yet(app, "shot-menu-scrolling");
}
void StandInWindows::run_shot_ocr_area(const StateHandle&, const settings::CaptureArea&, gui::App& app) {
  not_built_yet(app, "shot-menu-ocr");
}
void StandInWindows::open_shot_file(const StateHandle&, ShotFileUse use, std::filesystem::path, gui::App& app) {
  not_built_yet(app, file_label(use));
}
void StandInWindows::open_clipboard_image(const StateHandle&, gui::App& app) {
  not_built_yet(app, "menu-paste-clipboard");
}
void StandInWindows::open_shot_toast(const StateHandle&, std::string text, gui::App& app) {
  show_stand_in_toast(app, std::move(text));
}
// The hidden window-snapshot mode of the developers: a log line is enough.
void StandInWindows::ui_shot_toggle(gui::App&) { diag::log("windows: UI snapshot mode: no such mode yet"); }
void StandInWindows::ui_shot_capture_window(std::uint8_t, gui::App&) {}
void StandInWindows::ui_shot_stop(gui::App&) {}
void StandInWindows::new_blank_project(const StateHandle&, gui::App& app) { not_built_yet(app, "editor-title"); }
void StandInWindows::prompt_open_project(const StateHandle&, gui::App& app) { not_built_yet(app, "editor-title"); }
void StandInWindows::open_project_path(const StateHandle&, std::filesystem::path, gui::App& app) {
  not_built_yet(app, "editor-title");
}
void StandInWindows::prompt_rename_project(const StateHandle&, gui::App&) {}
void StandInWindows::reveal_project(const StateHandle&, gui::App&) {}
void StandInWindows::open_editor(const StateHandle&, gui::App& app) { not_built_yet(app, "editor-title"); }
void StandInWindows::present_editor(const StateHandle&, gui::App& app) { not_built_yet(app, "editor-title"); }
void StandInWindows::reveal_editor_loading(const StateHandle&, gui::App&) {}
Editor* StandInWindows::editor(gui::App&) { return nullptr; }
void StandInWindows::after_editor_closed(const StateHandle& s, gui::App& app) { open_record_bar(s, app); }
void StandInWindows::prewarm_editor(const StateHandle&, gui::App&) {}
TaskbarInputs StandInWindows::taskbar_inputs(gui::App&) { return {}; }
void StandInWindows::set_taskbar_entry_hidden(bool, gui::App&) {}

}  // namespace pivra::windows

namespace pivra::windows {

namespace {

// The saved or recovered take becomes the project the editor shows next.
void show_last_take(const gui::Entity<state::AppState>& s, gui::App& app) {
  (void)s.update(app, [](state::AppState& st, gui::Context<state::AppState>&) {
    if (st.last_bundle) st.last_project_path = st.last_bundle;
  });
}

class OpsWindowSteps final : public state::WindowSteps {
 public:
  void run(state::WindowStep step, const gui::Entity<state::AppState>& s, gui::App& app) override {
    using state::WindowStep;
    Windows& w = ops(app);
    switch (step) {
      case WindowStep::SwitchToRecordBar: w.open_record_bar(s, app); break;
      case WindowStep::SwitchToCaptureControlBar: w.switch_to_capture_control_bar(s, app); break;
      case WindowStep::CloseBarDropdown: w.close_bar_dropdown(s, app); break;
      case WindowStep::AbandonEditorLoading: w.abandon_editor_loading(s, app); break;
      case WindowStep::CloseAreaGuide: w.close_area_guide(s, app); break;
      case WindowStep::SyncAreaGuide: w.sync_area_guide(s, app); break;
      case WindowStep::SyncCaptureExclusion: w.sync_capture_exclusion(s, app); break;
      case WindowStep::ClearCaptureExclusion: w.clear_capture_exclusion(app); break;
      case WindowStep::CloseSourcePickers: w.close_source_pickers(s, app); break;
      case WindowStep::OpenCameraPip: w.open_camera_pip(s, app); break;
      case WindowStep::CloseCameraPip: w.close_camera_pip(s, app); break;
      case WindowStep::OpenSpeakerNotes: w.open_speaker_notes(s, app); break;
      case WindowStep::CloseSpeakerNotes: w.close_speaker_notes(s, app); break;
      case WindowStep::RevealEditorLoading: w.reveal_editor_loading(s, app); break;
      case WindowStep::PresentEditor:
        show_last_take(s, app);
        w.present_editor(s, app);
        break;
      case WindowStep::OpenEditor:
        show_last_take(s, app);
        w.open_editor(s, app);
        break;
      case WindowStep::CloseQuickExports: w.close_quick_exports(s, app); break;
      case WindowStep::ShowQuickExport:
        show_last_take(s, app);
        w.open_quick_export(s, app);
        break;
    }
  }
  void install_menus(gui::App& app) override { menu::install(app); }
};

}  // namespace

std::shared_ptr<state::WindowSteps> state_window_steps() { return std::make_shared<OpsWindowSteps>(); }

}  // namespace pivra::windows
