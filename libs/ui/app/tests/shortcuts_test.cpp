// Key bindings from the shortcut settings, and the shortcut surfaces applied
// and suspended together: bindings, menus, tray entries and key hints.

#include "ui/app/shortcuts.h"

#include "gui/menu.h"
#include "ui/app/actions.h"
#include "ui/app/menus.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tests/app_harness.h"

namespace pivra::lib {
namespace {

using testing::AppHarness;
using testing::press;

// The action a key press runs, with the key contexts on the focus path.
std::string bound(gui::App& app, std::string_view chord, std::vector<std::string_view> contexts = {}) {
  const gui::KeyBinding* b = gui::keymap(app).match(press(chord), contexts);
  return b ? std::string(b->action().name()) : "";
}

std::vector<std::string> chords_for(gui::App& app, const gui::Action& a) {
  std::vector<std::string> out;
  for (const auto& k : gui::keymap(app).keystrokes_for(a)) out.push_back(k.to_string());
  return out;
}

std::string normal(std::string_view chord) { return gui::parse_keystroke(chord)->to_string(); }

std::vector<std::string> labels(const gui::Menu& m) {
  std::vector<std::string> out;
  for (const auto& item : m.items) out.push_back(item.kind == gui::MenuItem::Kind::Separator ? "-" : item.label);
  return out;
}

TEST(ShortcutsTest, TheDefaultsBindEveryRowButTheEmptyOneInTableOrder) {
  const settings::ShortcutSettings defaults;
  const auto bindings = key_bindings(defaults);
  struct Row {
    const char* chord;
    const char* action;
    bool editor;
  };
  const std::vector<Row> expected{
      {"cmd-n", "pivra::NewRecording", false},        {"cmd-r", "pivra::NewRecording", false},
      {"cmd-shift-r", "pivra::StopRecording", false}, {"ctrl-shift-p", "pivra::PauseRecording", false},
      {"cmd-shift-backspace", "pivra::CancelRecording", false}, {"cmd-shift-n", "pivra::RestartRecording", false},
      {"cmd-h", "pivra::HideRecordBar", false},       {"cmd-,", "pivra::OpenSettings", false},
      {"shift-cmd-4", "pivra::ScreenshotArea", false}, {"shift-cmd-3", "pivra::ScreenshotFullscreen", false},
      {"shift-cmd-5", "pivra::ScreenshotWindow", false}, {"shift-cmd-6", "pivra::ScreenshotPreviousArea", false},
      {"shift-alt-cmd-4", "pivra::ScrollingCapture", false}, {"shift-cmd-2", "pivra::CaptureText", false},
      // translate has no default chord
      {"cmd-q", "pivra::QuitApp", false},             {"cmd-alt-shift-k", "pivra::ShotUiWindows", false},
      {"cmd-alt-shift-l", "pivra::ShowHome", false},  {"cmd-z", "pivra::UndoEdit", true},
      {"cmd-shift-z", "pivra::RedoEdit", true},       {"cmd-1", "pivra::SplitBeforePlayhead", true},
      {"cmd-2", "pivra::SplitAtPlayhead", true},      {"cmd-3", "pivra::SplitAfterPlayhead", true},
      {"cmd-s", "pivra::SaveProject", true},          {"cmd-w", "pivra::CloseProject", true},
      {"cmd-o", "pivra::OpenProject", true},
  };
  ASSERT_EQ(bindings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].chord);
    EXPECT_EQ(bindings[i].keystroke().to_string(), normal(expected[i].chord));
    EXPECT_EQ(bindings[i].action().name(), expected[i].action);
    EXPECT_EQ(bindings[i].context() ? bindings[i].context()->source() : "", expected[i].editor ? "Editor" : "");
  }
}

TEST(ShortcutsTest, ChordsThatAreEmptyDoubleTapsOrUnreadableBindNothingAndSpareTheRest) {
  struct Case {
    const char* name;
    std::string start, new_recording;
    std::vector<std::string> new_recording_chords;
  };
  const std::vector<Case> cases{
      {"only new_recording", "", "cmd-n", {normal("cmd-n")}},
      {"neither", "", "", {}},
      {"white space trimmed", "  cmd-j \t", "", {normal("cmd-j")}},
      {"double tap, capitals", "DOUBLE-shift", "", {}},
      {"double tap, mixed case", "Double-Cmd", "", {}},
      {"trailing hyphen", "cmd-", "cmd-n", {normal("cmd-n")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::ShortcutSettings s;
    s.recording.start = c.start;
    s.recording.new_recording = c.new_recording;
    const auto bindings = key_bindings(s);
    std::vector<std::string> chords;
    std::size_t others = 0;
    for (const auto& b : bindings) {
      if (b.action().name() == "pivra::NewRecording") chords.push_back(b.keystroke().to_string());
      else ++others;
    }
    EXPECT_EQ(chords, c.new_recording_chords);
    EXPECT_EQ(others, 23u);  // every other row still bound
  }
}

TEST(ShortcutsTest, DoubleTapChordsAreKnownByTheirPrefixAlone) {
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"double-shift", true}, {"  double-cmd ", true}, {"DOUBLE-SHIFT", true}, {"dOuBlE-alt", true},
      {"double-", true},      {"doubleshift", false},  {"double", false},      {"", false},
      {"cmd-double-k", false}, {"shift-cmd-4", false},
  };
  for (const auto& [chord, expected] : cases) EXPECT_EQ(windows::is_double_tap_binding(chord), expected) << chord;
}

TEST(ShortcutsTest, EditorRowsHoldOnlyInsideTheEditor) {
  AppHarness h;
  h.start();
  apply_shortcuts(h.app);
  EXPECT_EQ(bound(h.app, "cmd-s"), "");
  EXPECT_EQ(bound(h.app, "cmd-s", {"Editor"}), "pivra::SaveProject");
  EXPECT_EQ(bound(h.app, "cmd-w", {"Window", "Editor"}), "pivra::CloseProject");
  // The chord the editor's file menu shows beside Open Project…
  EXPECT_EQ(bound(h.app, "cmd-o", {"Editor"}), "pivra::OpenProject");
  EXPECT_EQ(bound(h.app, "cmd-o"), "");
  EXPECT_EQ(bound(h.app, "cmd-q", {"Editor"}), "pivra::QuitApp");
}

TEST(ShortcutsTest, SuspendingLeavesAboutAndQuitInTheMenuAndApplyingRestoresEverything) {
  AppHarness h;
  h.start();
  apply_shortcuts(h.app);
  const std::size_t applied = gui::keymap(h.app).bindings().size();
  ASSERT_EQ(applied, 25u);

  suspend_shortcuts(h.app);
  EXPECT_TRUE(gui::keymap(h.app).bindings().empty());
  EXPECT_EQ(bound(h.app, "cmd-q"), "");
  ASSERT_EQ(gui::app_menus(h.app).size(), 1u);
  EXPECT_EQ(labels(gui::app_menus(h.app)[0]), (std::vector<std::string>{"About Vantrel", "-", "Quit"}));
  EXPECT_TRUE(menu::dock_menu(h.app).empty());
  const gui::Menu& suspended_tray = h.tray->menus.back();
  const std::vector<std::string> tray_labels{
      "New Recording",      "-",    "Capture Area", "Capture Full Screen", "Capture Window", "Capture Previous Area",
      "Scrolling Capture",  "Screenshot History",   "-", "Home", "Settings…", "-", "Quit"};
  EXPECT_EQ(labels(suspended_tray), tray_labels);
  for (const auto& item : suspended_tray.items) EXPECT_EQ(item.key_hint, std::optional<std::string>(""));

  // Twice applied is once applied.
  apply_shortcuts(h.app);
  apply_shortcuts(h.app);
  EXPECT_EQ(gui::keymap(h.app).bindings().size(), applied);
  EXPECT_EQ(bound(h.app, "cmd-q"), "pivra::QuitApp");
  ASSERT_EQ(gui::app_menus(h.app).size(), 4u);
  EXPECT_EQ(gui::app_menus(h.app)[0].name, "Vantrel");
  EXPECT_EQ(labels(gui::app_menus(h.app)[0]),
            (std::vector<std::string>{"About Vantrel", "-", "Check for Updates…", "Settings…", "-", "Quit"}));
  EXPECT_EQ(labels(gui::app_menus(h.app)[1]),
            (std::vector<std::string>{"New Recording", "-", "Capture Area", "Capture Window", "Capture Full Screen",
                                      "Capture Previous Area", "Scrolling Capture", "Capture Text", "-",
                                      "Screenshot History"}));
  // The same action as the tray's entry and Ctrl+N.
  EXPECT_EQ(gui::app_menus(h.app)[1].items.front().action->name(), "pivra::NewRecording");
  EXPECT_EQ(labels(h.tray->menus.back()), tray_labels);
  // The chords as hints again.
  EXPECT_EQ(h.tray->menus.back().items.front().key_hint, std::optional<std::string>("cmd-n"));
  EXPECT_EQ(h.tray->menus.back().items[2].key_hint, std::optional<std::string>("shift-cmd-4"));
  EXPECT_EQ(h.tray->menus.back().items.back().key_hint, std::optional<std::string>("cmd-q"));
}

TEST(ShortcutsTest, AChangedChordReplacesTheOldBinding) {
  AppHarness h;
  h.start();
  apply_shortcuts(h.app);
  EXPECT_EQ(bound(h.app, "cmd-shift-r"), "pivra::StopRecording");
  h.update([](state::AppState& s, auto&) { s.settings.shortcuts.recording.stop = "cmd-k"; });
  apply_shortcuts(h.app);
  EXPECT_EQ(bound(h.app, "cmd-shift-r"), "");
  EXPECT_EQ(bound(h.app, "cmd-k"), "pivra::StopRecording");
  EXPECT_EQ(chords_for(h.app, StopRecording{}), std::vector<std::string>{normal("cmd-k")});
}

TEST(ShortcutsTest, GlobalScreenshotHotkeysFollowTheScreenshotChords) {
  struct Case {
    const char* name;
    bool takeover;
    std::string area;
    std::string translate;
    std::size_t bindings;
    bool consume;
  };
  const settings::ScreenshotShortcuts defaults;
  const std::vector<Case> cases{
      {"defaults without takeover", false, defaults.area, "", 6, false},
      {"takeover on", true, defaults.area, "", 6, true},
      {"a changed chord", false, "cmd-shift-9", "", 6, true},
      {"an emptied chord", false, "", "", 5, true},
      {"translate given", false, defaults.area, "cmd-shift-t", 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings s;
    s.screenshot.hotkey_takeover = c.takeover;
    s.shortcuts.screenshot.area = c.area;
    s.shortcuts.screenshot.translate = c.translate;
    const auto bindings = windows::shot_hotkey_bindings(s);
    EXPECT_EQ(bindings.size(), c.bindings);
    EXPECT_EQ(windows::shot_hotkeys_consume(s), c.consume);
    // Each chord carries its kind's number, whatever was left out before it.
    for (const auto& [chord, kind] : bindings) {
      if (chord == s.shortcuts.screenshot.ocr) {
        EXPECT_EQ(kind, static_cast<std::uint8_t>(windows::ShotHotkey::Ocr));
      }
      if (chord == c.translate) {
        EXPECT_EQ(kind, static_cast<std::uint8_t>(windows::ShotHotkey::Translate));
      }
    }
  }
}

}  // namespace
}  // namespace pivra::lib
