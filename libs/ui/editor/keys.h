#pragma once
// What the editor's key handling (keys.cpp) decides on its own: whether a
// pressed key is the key of a shortcut as the settings store it.

#include <string_view>

#include "gui/events.h"

namespace pivra::editor {

// A binding that parses ("cmd-shift-z") matches when the Ctrl, Alt, Shift
// and Super keys held are the binding's (Fn is not told apart) and the key
// is its key, A-Z in either case. One that does not parse is taken as a bare
// key name and compared with the pressed key's name alone, whatever is held.
// Empty text matches nothing.
bool keystroke_matches(const gui::KeyDownEvent& e, std::string_view binding);

}  // namespace pivra::editor
