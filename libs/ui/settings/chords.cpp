#include "ui/settings/chords.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/ascii.h"
#include "gui/keys.h"
#include "gui/menu.h"
#include "ui/settings/pages.h"

namespace pivra::settings_window {

namespace {

constexpr std::string_view kDouble = "double-";

// A double tap's modifier as the keyboard names it.
constexpr std::pair<std::string_view, std::string_view> kTapNames[] = {
    {"shift", "Shift"}, {"cmd", "Ctrl"}, {"ctrl", "Super"}, {"alt", "Alt"}, {"fn", "Fn"}, {"caps_lock", "Caps Lock"},
};

// What Shift makes of the digit and mark keys on a US layout.
constexpr std::pair<char, char> kShifted[] = {
    {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'}, {'*', '8'},
    {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'}, {'|', '\\'}, {':', ';'},
    {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
};

bool is_double_tap(std::string_view chord) {
  return chord.size() > kDouble.size() && base::ascii_iequals(chord.substr(0, kDouble.size()), kDouble);
}

bool is_function_key(std::string_view key) {
  return key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && key[1] >= '1' && key[1] <= '9';
}

bool scopes_meet(ChordScope a, ChordScope b) {
  if (a == ChordScope::PauseMenu || b == ChordScope::PauseMenu) return a == b;
  return true;  // the application's chords act in the editor too
}

}  // namespace

std::string chord_text(std::string_view chord) {
  const std::string_view trimmed = base::trim_space(chord);
  if (is_double_tap(trimmed)) {
    const std::string tap = base::ascii_lower(trimmed.substr(kDouble.size()));
    for (auto [name, shown] : kTapNames)
      if (tap == name) return fmt::format("{} ×2", shown);
    return std::string(trimmed);
  }
  auto k = gui::parse_keystroke(trimmed);
  if (!k) return std::string(trimmed);
  return gui::key_hint_text(*k);
}

std::string normalized_chord(std::string_view chord) {
  const std::string_view trimmed = base::trim_space(chord);
  if (trimmed.empty()) return {};
  if (is_double_tap(trimmed)) return base::ascii_lower(trimmed);
  auto k = gui::parse_keystroke(trimmed);
  return k ? k->to_string() : std::string(trimmed);
}

std::optional<std::string> chord_of_key(const gui::KeyDownEvent& e) {
  if (e.key.empty() || gui::is_modifier_key(e.key)) return std::nullopt;
  gui::Keystroke k;
  k.cmd = e.modifiers.control;
  k.ctrl = e.modifiers.super;
  k.alt = e.modifiers.alt;
  k.shift = e.modifiers.shift;
  k.key = e.key;
  if (k.key.size() == 1)
    for (auto [shifted, key] : kShifted)
      if (k.key[0] == shifted) k.key = std::string(1, key);
  return k.to_string();
}

bool fit_for_application(std::string_view chord) {
  const std::string_view trimmed = base::trim_space(chord);
  if (is_double_tap(trimmed)) return true;
  auto k = gui::parse_keystroke(trimmed);
  if (!k) return false;
  return k->cmd || k->alt || k->ctrl || is_function_key(k->key);
}

const ShortcutRow* find_shortcut_row(std::string_view id) {
  for (const ShortcutRow& row : shortcut_bindings())
    if (row.id == id) return &row;
  return nullptr;
}

const ShortcutRow* chord_holder(const ShortcutRow& row, std::string_view chord, const Settings& s) {
  const std::string wanted = normalized_chord(chord);
  if (wanted.empty()) return nullptr;
  for (const ShortcutRow& other : shortcut_bindings()) {
    if (other.id == row.id || !scopes_meet(row.scope, other.scope)) continue;
    if (normalized_chord(chord_of(other, s)) == wanted) return &other;
  }
  return nullptr;
}

}  // namespace pivra::settings_window
