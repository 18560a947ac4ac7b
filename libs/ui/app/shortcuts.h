#pragma once
// The shortcut surfaces of the application: key bindings from the shortcut
// settings, the application menu, the tray entries, the tray menu's key
// hints and the global screenshot hotkeys, applied together and suspended
// together (while the settings window records a new chord).

#include <string>
#include <vector>

#include "gui/actions.h"
#include "model/settings/settings.h"

namespace pivra::lib {

// The key bindings that the settings yield, in binding order: empty,
// double-tap and unparseable chords are skipped (a hand-edited settings
// file must not stop the application), the rest trimmed.
std::vector<gui::KeyBinding> key_bindings(const settings::ShortcutSettings& shortcuts);

// Rebuilds every surface from the state's settings; calling it twice leaves
// what calling it once does.
void apply_shortcuts(gui::App& app);
// No key bindings, the capture menu (About and Quit), no tray entries and no
// key hints, the global hotkeys off. Undone only by apply_shortcuts.
void suspend_shortcuts(gui::App& app);

}  // namespace pivra::lib
