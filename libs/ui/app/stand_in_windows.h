#pragma once
// The window operations until the application's own windows exist: the
// capture control bar is a small window that carries the application menu
// (so menus, key bindings and Ctrl+Q work), and every other window tells
// the user in a short toast that it is not built yet (and leaves a log line).
//
// An engineer who builds one of these windows fills its operation in
// `AppWindows` (libs/ui/windows) and so stops calling `not_built_yet` for it.

#include <chrono>
#include <string>
#include <string_view>

#include "gui/window.h"
#include "ui/app/windows.h"

namespace pivra::windows {

// How long the stand-ins' toast stays up.
inline constexpr std::chrono::milliseconds kStandInToastShownFor{3000};
// The stand-ins' short notice: `text` on a small plate at the top of the
// primary display for a few seconds, without taking the focus; a newer one
// replaces it.
void show_stand_in_toast(gui::App& app, std::string text);
// What a stand-in does in place of a window that does not exist yet: the
// toast "<what> is not available in this version yet", `what_id` the
// message id of the user's name for it ("shot-menu-area"), and a log line.
void not_built_yet(gui::App& app, std::string_view what_id);

struct StandInBarView;

class StandInWindows final : public Windows {
 public:
  void open_record_bar(const StateHandle& s, gui::App& app) override;
  void hide_idle_capture_bar(const StateHandle& s, gui::App& app) override;
  void switch_to_capture_control_bar(const StateHandle& s, gui::App& app) override;
  bool close_record_bar_window(gui::App& app) override;
  void open_area_picker(const StateHandle& s, gui::App& app) override;
  void open_window_picker(const StateHandle& s, gui::App& app) override;
  void open_display_picker(const StateHandle& s, gui::App& app) override;
  void start_record_mobile(const StateHandle& s, gui::App& app) override;
  void close_area_guide(const StateHandle& s, gui::App& app) override;
  void open_camera_pip(const StateHandle& s, gui::App& app) override;
  void close_camera_pip(const StateHandle& s, gui::App& app) override;
  void open_speaker_notes(const StateHandle& s, gui::App& app) override;
  void close_speaker_notes(const StateHandle& s, gui::App& app) override;
  void ensure_hidden_home(const StateHandle& s, gui::App& app) override;
  void open_home(const StateHandle& s, gui::App& app) override;
  void open_settings(const StateHandle& s, gui::App& app) override;
  void open_settings_tab(const StateHandle& s, std::optional<std::string> tab, gui::App& app) override;
  void open_settings_page(const StateHandle& s, std::uint8_t page, gui::App& app) override;
  void open_transcribe_setup(const StateHandle& s, gui::App& app) override;
  void reveal_from_dock(const StateHandle& s, gui::App& app) override;
  void open_permissions(const StateHandle& s, bool at_launch, gui::App& app) override;
  void open_recents(const StateHandle& s, gui::App& app) override;
  void open_about(const StateHandle& s, gui::App& app) override;
  void open_updater(const StateHandle& s, gui::App& app) override;
  void dispatch_shot_hotkey(const StateHandle& s, ShotHotkey kind, gui::App& app) override;
  void open_shot_takeover_prompt(const StateHandle& s, gui::App& app) override;
  void offer_shot_takeover_with(const StateHandle&, const std::function<void()>& flow, gui::App&) override { flow(); }
  void run_shot_capture_area(const StateHandle& s, const settings::CaptureArea& area, gui::App& app) override;
  void open_shot_area_picker(const StateHandle& s, ShotPickerMode mode, gui::App& app) override;
  void start_shot_translate(const StateHandle& s, gui::App& app) override;
  void restore_latest_shot(const StateHandle& s, gui::App& app) override;
  void open_shot_history(const StateHandle& s, gui::App& app) override;
  void open_shot_menu(const StateHandle& s, gui::App& app) override;
  void close_shot_menu(const StateHandle& s, gui::App& app) override;
  void capture_fullscreen_on(const StateHandle& s, std::optional<std::uint32_t> display, gui::App& app) override;
  void start_timed_shot(const StateHandle& s, std::uint32_t delay_s, gui::App& app) override;
  void open_shot_scroller(const StateHandle& s, const settings::CaptureArea& area, bool start, bool autoscroll,
                          gui::App& app) override;
  void run_shot_ocr_area(const StateHandle& s, const settings::CaptureArea& area, gui::App& app) override;
  void open_shot_file(const StateHandle& s, ShotFileUse use, std::filesystem::path path, gui::App& app) override;
  void open_clipboard_image(const StateHandle& s, gui::App& app) override;
  void open_shot_toast(const StateHandle& s, std::string text, gui::App& app) override;
  void ui_shot_toggle(gui::App& app) override;
  void ui_shot_capture_window(std::uint8_t badge, gui::App& app) override;
  void ui_shot_stop(gui::App& app) override;
  void new_blank_project(const StateHandle& s, gui::App& app) override;
  void prompt_open_project(const StateHandle& s, gui::App& app) override;
  void open_project_path(const StateHandle& s, std::filesystem::path path, gui::App& app) override;
  void prompt_rename_project(const StateHandle& s, gui::App& app) override;
  void reveal_project(const StateHandle& s, gui::App& app) override;
  void open_editor(const StateHandle& s, gui::App& app) override;
  void present_editor(const StateHandle& s, gui::App& app) override;
  void reveal_editor_loading(const StateHandle& s, gui::App& app) override;
  Editor* editor(gui::App& app) override;
  void after_editor_closed(const StateHandle& s, gui::App& app) override;
  void prewarm_editor(const StateHandle& s, gui::App& app) override;
  TaskbarInputs taskbar_inputs(gui::App& app) override;
  void set_taskbar_entry_hidden(bool hidden, gui::App& app) override;

 private:
  gui::WindowHandle<StandInBarView> bar_;
};

}  // namespace pivra::windows
