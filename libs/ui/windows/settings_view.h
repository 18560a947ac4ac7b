#pragma once
// The settings window; its handle lives in the state's `settings` slot. It
// shows one page at a time; a new window starts on the screenshot page.

#include <cstdint>
#include <string_view>

#include "gui/element.h"
#include "gui/window.h"
#include "ui/app/windows.h"
#include "ui/windows/dialog_root.h"

namespace pivra::windows {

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

struct SettingsView {
  explicit SettingsView(StateHandle state) : state(std::move(state)) {}
  StateHandle state;
  SettingsPage page = SettingsPage::Screenshot;
  ShortcutSection shortcut_section = ShortcutSection::Recording;

  gui::Element render(gui::Window&, gui::Context<SettingsView>&) {
    return dialog_root("settings", "settings-title");
  }
};

}  // namespace pivra::windows
