#pragma once
// The chords of the shortcuts page: shown as the menus show them, compared
// in one spelling, taken from key presses, and held against the bindings
// that act where the recorded one acts.

#include <optional>
#include <string>
#include <string_view>

#include "gui/events.h"
#include "ui/settings/rows.h"

namespace pivra::settings_window {

// "Ctrl+Shift+4"; a double tap "Shift ×2"; a chord that does not parse as
// it stands.
std::string chord_text(std::string_view chord);
// One spelling per chord ("shift-cmd-4" and "cmd-shift-4" alike, double taps
// in lower case); a chord that does not parse trimmed; empty for none.
std::string normalized_chord(std::string_view chord);
// The chord a key press records; none for a modifier pressed alone. The
// shifted digits and marks of a US layout count as their key: Ctrl+Shift+4,
// not Ctrl+$.
std::optional<std::string> chord_of_key(const gui::KeyDownEvent& e);
// Whether a chord can act application-wide without taking a key that typing
// needs: it holds Ctrl, Alt or Super, or is a function key, or a double tap.
bool fit_for_application(std::string_view chord);

const ShortcutRow* find_shortcut_row(std::string_view id);
// The other binding that holds `chord` where `row` acts, if any.
const ShortcutRow* chord_holder(const ShortcutRow& row, std::string_view chord, const Settings& s);

}  // namespace pivra::settings_window
