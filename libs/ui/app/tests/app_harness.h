#pragma once
// The application around a real AppState on scripted surroundings: the
// state's fakes, a window layer that writes down what it is asked, a
// recording tray and an editor that keeps its playback.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gui/keys.h"
#include "gui/tray.h"
#include "ui/app/handlers.h"
#include "ui/app/quit.h"
#include "ui/app/tray.h"
#include "ui/app/windows.h"
#include "ui/state/tests/fakes.h"

namespace pivra::lib::testing {

// A session without an X server while it lives (a Wayland desktop without
// XWayland): the interceptor started then grabs no keys of the shared test display.
struct ScopedNoDisplay {
  std::optional<std::string> was;
  ScopedNoDisplay() {
    if (const char* d = std::getenv("DISPLAY")) was = d;
    ::unsetenv("DISPLAY");
  }
  ~ScopedNoDisplay() {
    if (was) ::setenv("DISPLAY", was->c_str(), 1);
  }
  ScopedNoDisplay(const ScopedNoDisplay&) = delete;
  ScopedNoDisplay& operator=(const ScopedNoDisplay&) = delete;
};

using windows::StateHandle;

class FakeEditor final : public windows::Editor {
 public:
  explicit FakeEditor(std::vector<std::string>& calls) : calls_(calls) {}
  bool project = true;
  bool folder = true;
  Playback play;

  bool opening_screen = false;

  bool has_project() const override { return project; }
  bool opening() const override { return opening_screen; }
  bool has_project_folder() const override { return folder; }
  Playback& playback() override { return play; }
  void save_edit() override { calls_.push_back("editor save"); }
  void show_toast(const std::string& text, bool error) override {
    calls_.push_back(std::string(error ? "editor error " : "editor toast ") + text);
  }
  void kill_preview() override { calls_.push_back("editor kill preview"); }
  void start_preview(bool play_now) override {
    calls_.push_back(play_now ? "editor preview playing" : "editor preview still");
  }
  void toggle_export_dialog() override { calls_.push_back("editor export dialog"); }
  void import_files(Import kind, const std::string& prompt) override {
    calls_.push_back(std::string(kind == Import::Media ? "editor import media " : "editor import image ") + prompt);
  }
  void paste_clipboard_image() override { calls_.push_back("editor paste"); }
  void undo() override { calls_.push_back("editor undo"); }
  void redo() override { calls_.push_back("editor redo"); }
  void cut(Cut kind) override {
    calls_.push_back(fmt::format("editor cut {}", static_cast<int>(kind)));
    play.duration_ms = shortened_to.value_or(play.duration_ms);
  }
  void close_window() override { calls_.push_back("editor close"); }
  void notify() override { calls_.push_back("editor notify"); }
  std::optional<std::uint64_t> shortened_to;

 private:
  std::vector<std::string>& calls_;
};

class FakeWindows final : public windows::Windows {
 public:
  std::vector<std::string> calls;
  bool record_bar_open = false;
  std::unique_ptr<FakeEditor> shown_editor;

  void did(std::string what) { calls.push_back(std::move(what)); }
  bool saw(std::string_view what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }

  void open_record_bar(const StateHandle&, gui::App&) override { did("record bar"); }
  void hide_idle_capture_bar(const StateHandle&, gui::App&) override { did("hide capture bar"); }
  void switch_to_capture_control_bar(const StateHandle& s, gui::App& app) override {
    did(s.read(app)->capture_bar_records ? "capture bar recording" : "capture bar screenshot");
  }
  bool close_record_bar_window(gui::App&) override {
    did("close record bar");
    return std::exchange(record_bar_open, false);
  }
  void open_area_picker(const StateHandle&, gui::App&) override { did("area picker"); }
  void open_window_picker(const StateHandle&, gui::App&) override { did("window picker"); }
  void open_display_picker(const StateHandle&, gui::App&) override { did("display picker"); }
  void start_record_mobile(const StateHandle&, gui::App&) override { did("record mobile"); }
  void close_area_guide(const StateHandle&, gui::App&) override { did("close area guide"); }
  void open_camera_pip(const StateHandle&, gui::App&) override { did("camera pip"); }
  void close_camera_pip(const StateHandle&, gui::App&) override { did("close camera pip"); }
  void open_speaker_notes(const StateHandle&, gui::App&) override { did("speaker notes"); }
  void close_speaker_notes(const StateHandle&, gui::App&) override { did("close speaker notes"); }
  void ensure_hidden_home(const StateHandle&, gui::App&) override { did("hidden home"); }
  void open_home(const StateHandle&, gui::App&) override { did("home"); }
  void open_settings(const StateHandle&, gui::App&) override { did("settings"); }
  void open_settings_tab(const StateHandle&, std::optional<std::string> tab, gui::App&) override {
    did("settings tab " + tab.value_or("-"));
  }
  void open_settings_page(const StateHandle&, std::uint8_t page, gui::App&) override {
    did(fmt::format("settings page {}", page));
  }
  void open_transcribe_setup(const StateHandle&, gui::App&) override { did("transcribe setup"); }
  void reveal_from_dock(const StateHandle&, gui::App&) override { did("reveal from dock"); }
  void open_permissions(const StateHandle&, bool at_launch, gui::App&) override {
    did(at_launch ? "permissions at launch" : "permissions");
  }
  void open_recents(const StateHandle&, gui::App&) override { did("recents"); }
  void open_about(const StateHandle&, gui::App&) override { did("about"); }
  void open_updater(const StateHandle&, gui::App&) override { did("updater"); }
  void dispatch_shot_hotkey(const StateHandle&, windows::ShotHotkey kind, gui::App&) override {
    did(fmt::format("shot hotkey {}", static_cast<int>(kind)));
  }
  void open_shot_takeover_prompt(const StateHandle&, gui::App&) override { did("takeover prompt"); }
  void offer_shot_takeover_with(const StateHandle&, const std::function<void()>& flow, gui::App&) override {
    did("takeover prompt");
    flow();
  }
  void run_shot_capture_area(const StateHandle&, const settings::CaptureArea& a, gui::App&) override {
    did(fmt::format("capture area {} {} {} {}", a.x, a.y, a.width, a.height));
  }
  void open_shot_area_picker(const StateHandle&, windows::ShotPickerMode mode, gui::App&) override {
    did(fmt::format("shot picker {}", static_cast<int>(mode)));
  }
  void start_shot_translate(const StateHandle&, gui::App&) override { did("translate"); }
  void restore_latest_shot(const StateHandle&, gui::App&) override { did("restore shot"); }
  void open_shot_history(const StateHandle&, gui::App&) override { did("shot history"); }
  void open_shot_menu(const StateHandle&, gui::App&) override { did("shot menu"); }
  void close_shot_menu(const StateHandle&, gui::App&) override { did("close shot menu"); }
  void capture_fullscreen_on(const StateHandle&, std::optional<std::uint32_t> display, gui::App&) override {
    did(display ? fmt::format("fullscreen {}", *display) : std::string("fullscreen"));
  }
  void start_timed_shot(const StateHandle&, std::uint32_t delay_s, gui::App&) override {
    did(fmt::format("timed shot {}", delay_s));
  }
  void open_shot_scroller(const StateHandle&, const settings::CaptureArea& a, bool start, bool autoscroll,
                          gui::App&) override {
    did(fmt::format("scroller {} {} {} {} start={} auto={}", a.x, a.y, a.width, a.height, start, autoscroll));
  }
  void run_shot_ocr_area(const StateHandle&, const settings::CaptureArea& a, gui::App&) override {
    did(fmt::format("ocr area {} {} {} {}", a.x, a.y, a.width, a.height));
  }
  void open_shot_file(const StateHandle&, windows::ShotFileUse use, std::filesystem::path p, gui::App&) override {
    did(fmt::format("shot file {} {}", static_cast<int>(use), p.string()));
  }
  void open_clipboard_image(const StateHandle&, gui::App&) override { did("clipboard image"); }
  void open_shot_toast(const StateHandle&, std::string text, gui::App&) override { did("toast " + text); }
  void open_shot_scroll_preview(const StateHandle&, const settings::CaptureArea& a,
                                std::shared_ptr<screenshot::ScrollPreviewSlot>, bool horizontal, gui::App&) override {
    did(fmt::format("scroll preview {} {} {} {}{}", a.x, a.y, a.width, a.height, horizontal ? " horizontal" : ""));
  }
  void close_shot_scroll_preview(const StateHandle&, gui::App&) override { did("close scroll preview"); }
  void close_shot_scroller(const StateHandle&, gui::App&) override { did("close scroller"); }
  void set_shot_pickers_capturing(const StateHandle&, bool capturing, gui::App&) override {
    did(capturing ? "pickers capturing" : "pickers selecting");
  }
  void open_shot_annotate(const StateHandle&, state::ShotRecord shot, gui::App&) override {
    did(fmt::format("annotate {}x{}", shot.width, shot.height));
  }
  void present_shot(const StateHandle&, state::ShotRecord shot, gui::App&) override {
    did(fmt::format("present {}x{}", shot.width, shot.height));
    presented.push_back(std::move(shot));
  }
  std::vector<state::ShotRecord> presented;
  void open_shot_pin_session(const StateHandle&, state::ShotRecord shot, gui::App&) override {
    did(fmt::format("pin {}x{}", shot.width, shot.height));
  }
  void reveal_file(const StateHandle&, const std::filesystem::path& path, gui::App&) override { did("reveal " + path.string()); }
  void cancel_timed_shot(const StateHandle&, gui::App&) override { did("cancel timed shot"); }
  void close_shot_pickers(const StateHandle&, gui::App&) override { did("close shot pickers"); }
  void run_shot_capture_from(const StateHandle&, capture::CaptureTarget target, gui::App&) override {
    if (const auto* w = std::get_if<capture::WindowSource>(&target)) did(fmt::format("shot window {}", w->window));
    else if (const auto* a = std::get_if<capture::AreaSource>(&target))
      did(fmt::format("shot area {} {} {} {}", a->x, a->y, a->width, a->height));
    else did("shot other");
  }
  void close_shot_countdown(const StateHandle&, gui::App&) override { did("close countdown"); }
  void ui_shot_toggle(gui::App&) override { did("ui shot toggle"); }
  void ui_shot_capture_window(std::uint8_t badge, gui::App&) override { did(fmt::format("ui shot {}", badge)); }
  void ui_shot_stop(gui::App&) override { did("ui shot stop"); }
  void new_blank_project(const StateHandle&, gui::App&) override { did("new project"); }
  void prompt_open_project(const StateHandle&, gui::App&) override { did("open project"); }
  void open_project_path(const StateHandle&, std::filesystem::path p, gui::App&) override {
    did("open " + p.string());
  }
  void prompt_rename_project(const StateHandle&, gui::App&) override { did("rename project"); }
  void reveal_project(const StateHandle&, gui::App&) override { did("reveal project"); }
  void open_editor(const StateHandle&, gui::App&) override { did("open editor"); }
  void present_editor(const StateHandle&, gui::App&) override { did("present editor"); }
  void reveal_editor_loading(const StateHandle&, gui::App&) override { did("reveal editor loading"); }
  windows::Editor* editor(gui::App&) override { return shown_editor.get(); }
  void after_editor_closed(const StateHandle&, gui::App&) override { did("after editor"); }
  void prewarm_editor(const StateHandle&, gui::App&) override { did("prewarm editor"); }
  windows::TaskbarInputs taskbar_inputs(gui::App&) override { return {}; }
  void set_taskbar_entry_hidden(bool hidden, gui::App&) override { did(hidden ? "taskbar hidden" : "taskbar shown"); }

  FakeEditor& with_editor() {
    shown_editor = std::make_unique<FakeEditor>(calls);
    return *shown_editor;
  }
};

// A quit that only writes down that it began.
class FakeNativeQuit final : public x11_win::NativeQuit {
 public:
  int begun = 0;
  void begin() override { ++begun; }
};

struct AppHarness : state::fakes::Harness {
  std::shared_ptr<FakeWindows> ops = std::make_shared<FakeWindows>();
  std::shared_ptr<FakeNativeQuit> native_quit = std::make_shared<FakeNativeQuit>();
  gui::FakeTrayIcon* tray = nullptr;
  base::Receiver<std::uint8_t> tray_commands;

  // The state published, the fakes in place, the handlers registered.
  void start() {
    desktop->stored.general.locale = "en-US";
    build();
    app.set_global(state::AppHandle{state});
    windows::set_ops(app, ops);
    app.set_global(NativeQuitSlot{native_quit});
    auto icon = std::make_unique<gui::FakeTrayIcon>(app);
    tray = icon.get();
    tray_commands = install_tray(app, std::move(icon));
    register_action_handlers(app);
  }
  bool dispatch(const gui::Action& a) { return gui::dispatch_action(app, nullptr, a); }
};

// A key press of this chord.
inline gui::KeyDownEvent press(std::string_view chord) {
  gui::Keystroke k = *gui::parse_keystroke(chord);
  return gui::KeyDownEvent{k.key, "", k.modifiers()};
}

}  // namespace pivra::lib::testing
