#pragma once
// The settings window; its handle lives in the state's `settings` slot. A
// column of the nine pages at the left, the page shown at the right, drawn
// from the page's table of rows (pages.h, rows.h). A new window starts on
// the screenshot page. Every change goes to the state's settings copy at
// once and is saved; a failed save is told at the top of the page.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/state/settings_options.h"
#include "ui/toolkit/textinput.h"

namespace pivra::settings_window {

using StateHandle = windows::StateHandle;

enum class SettingsPage : std::uint8_t {
  General = 0,
  Recording = 1,
  Screenshot = 2,
  Editing = 3,
  Export = 4,
  Shortcuts = 5,
  Transcription = 6,
  Ai = 7,
  Advanced = 8,
  None = 9,  // a tab name that names no page
};

// The page a tab name asks for: trimmed, ASCII case ignored; the AI page has
// no name, and an empty or unknown name gives None.
SettingsPage settings_page_from_tab(std::string_view tab);

// The groups of the shortcuts page.
enum class ShortcutSection : std::uint8_t { Recording = 0, Screenshot = 1, Editing = 2 };

struct FolderRow;
struct KeyRow;
struct ShortcutRow;
enum class Effect : std::uint8_t;

// A field being typed into.
struct FieldEdit {
  std::string row;  // the row's id
  toolkit::textinput::TextField field;
};

// A chord that another binding holds, waiting for the user's answer.
struct ChordConflict {
  std::string chord;
  std::string owner;  // the row id of the binding that holds it
};

// The binding whose next chord is being recorded.
struct ChordRecording {
  std::string row;
  std::optional<std::string> message;  // why the last press was refused
  std::optional<ChordConflict> conflict;
  std::uint64_t capture_id = 0;  // the state's hotkey_capture_id for double taps
};

// What the transcription page says of the local speech tool, found off the
// UI thread when the page opens.
struct ToolStatus {
  bool cli_found = false;
  bool model_found = false;
};

class SettingsView {
 public:
  // Keeps the screenshot hotkeys alive and the permission snapshot fresh,
  // and follows the state.
  SettingsView(StateHandle state, gui::Context<SettingsView>& cx);

  StateHandle state;
  SettingsPage page = SettingsPage::Screenshot;
  ShortcutSection shortcut_section = ShortcutSection::Recording;
  std::optional<FieldEdit> editing;
  std::optional<ChordRecording> recording;
  // Why the last change of a row was refused (a field's value, a folder), by row id.
  std::map<std::string, std::string> refused;
  std::optional<ToolStatus> tools;
  gui::FocusHandle focus;
  gui::ScrollHandle scroll;

  gui::Element render(gui::Window& window, gui::Context<SettingsView>& cx);

  // ---- the handlers the rows attach
  void toggle_speaker_notes(const gui::ClickEvent& e, gui::Window& w, gui::Context<SettingsView>& cx);
  void toggle_shot_auto_save(const gui::ClickEvent& e, gui::Window& w, gui::Context<SettingsView>& cx);
  void show_page(SettingsPage p, gui::Context<SettingsView>& cx);
  // A switch or a choice: the option of the state, then the effect.
  void change(const state::SettingOption& option, Effect effect, gui::Window& w, gui::Context<SettingsView>& cx);
  // The row's field (a field or a key row) takes the typing, holding `text`.
  void begin_edit(std::string_view row, std::string text, gui::Window& w, gui::Context<SettingsView>& cx);
  // The typed text to the row. Refused: the saved value stays and the row
  // says why; the field stays open for Enter, closes when `leaving` it.
  void commit_edit(gui::Window& w, gui::Context<SettingsView>& cx, bool leaving = false);
  void cancel_edit(gui::Context<SettingsView>& cx);
  void choose_folder(const FolderRow& row, gui::Window& w, gui::Context<SettingsView>& cx);
  // A credential typed in (empty: removed).
  void set_key(const KeyRow& row, std::string secret, gui::Window& w, gui::Context<SettingsView>& cx);
  void start_recording(const ShortcutRow& row, gui::Window& w, gui::Context<SettingsView>& cx);
  // The chord goes to the row, taken from the binding that held it.
  void assign_chord(const ShortcutRow& row, std::string chord, gui::WindowId window, gui::Context<SettingsView>& cx);
  void stop_recording(gui::Context<SettingsView>& cx);
  void reset_shortcuts(gui::Window& w, gui::Context<SettingsView>& cx);
  void on_key_down(const gui::KeyDownEvent& e, gui::Window& w, gui::Context<SettingsView>& cx);

 private:
  void check_tools(gui::Context<SettingsView>& cx);
  // Once a row's setting changed: its effect after this update, the tools' status again.
  void after_change(Effect effect, gui::WindowId window, gui::Context<SettingsView>& cx);
  // ---- recording a chord (shortcut_recorder.cpp)
  // A key press while a chord is recorded: Escape cancels, Backspace clears.
  void record_key(const gui::KeyDownEvent& e, gui::Window& w, gui::Context<SettingsView>& cx);
  // A chord pressed or double-tapped for the recorded row: taken, or refused with why.
  void offer_chord(const std::string& chord, gui::WindowId window, gui::Context<SettingsView>& cx);
  // A double tap the global hotkeys saw while recording.
  void take_captured_chord(gui::Context<SettingsView>& cx);
  // The bindings, menus, tray and global hotkeys back from the settings.
  void end_recording(gui::App& app);

  gui::Subscription observing_;
  std::uint32_t models_seen_ = 0;  // the state's speech_models_added last looked at
  gui::WindowId window_;  // where the view draws
  bool focused_once_ = false;
};

}  // namespace pivra::settings_window
