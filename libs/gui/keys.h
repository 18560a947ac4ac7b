#pragma once
// Keystrokes: the chord notation that stored shortcuts use ("cmd-shift-z",
// "alt-left", "enter") and the matcher against key events. Modifier words
// keep their stored names; on Linux "cmd" is the Ctrl key, "alt" Alt and
// "ctrl" the Super key, and the function modifier never holds.

#include <expected>
#include <string>
#include <string_view>

#include "gui/events.h"

class QKeyEvent;

namespace pivra::gui {

struct Keystroke {
  bool cmd = false;   // Ctrl here
  bool ctrl = false;  // Super here
  bool alt = false;
  bool shift = false;
  bool function = false;  // parsed and kept, never held on Linux
  std::string key;        // the framework's lower-case key name ("z", "left", "enter", "-")

  // The stored notation, modifiers in a fixed order ("cmd-alt-shift-k").
  std::string to_string() const;
  // The Linux modifier keys this keystroke holds.
  Modifiers modifiers() const { return {cmd, alt, shift, ctrl}; }
  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

struct KeystrokeError {
  std::string text;

  const std::string& message() const { return text; }
};

// Parses one chord. Modifier words in any order and case, then the key:
// "cmd", "command", "platform" (the Ctrl key); "ctrl", "control", and the
// Linux key's own names "super", "win" (the Super key); "alt", "option",
// "opt"; "shift"; "fn", "function". Key synonyms ("return", "esc", ...)
// become the key's own name. White space around the chord is ignored.
std::expected<Keystroke, KeystrokeError> parse_keystroke(std::string_view chord);

// Whether a key-down event is this keystroke: the same key name and the same
// Ctrl, Alt, Shift and Super. A chord without Shift also matches the shifted
// character it names ("cmd-?" is Ctrl+Shift+/ on a US layout).
bool keystroke_matches(const Keystroke& k, const KeyDownEvent& e);
// Parses and matches; a chord that does not parse never matches.
bool chord_matches(std::string_view chord, const KeyDownEvent& e);

// The framework's key name for a Qt key ("a" for every letter, "enter" for
// Return and Enter, "f5", "left", ...), and the whole key-down event.
std::string key_name(const QKeyEvent& e);
KeyDownEvent key_down_event(const QKeyEvent& e);
// Whether the key is a modifier (or caps lock) pressed on its own: such
// presses only change the modifiers of the keys that follow.
bool is_modifier_key(std::string_view key);
Modifiers modifiers_of_qt(int qt_modifiers);

}  // namespace pivra::gui
