#include "gui/keys.h"

#include <fmt/core.h>

#include <QKeyEvent>
#include <QKeySequence>
#include <algorithm>
#include <array>
#include <utility>

#include "base/utf8.h"

namespace pivra::gui {

namespace {

struct NamedKey {
  int qt;
  std::string_view name;
};
// Keys with names; every other key is named by the character it carries.
constexpr std::array kNamedKeys{
    NamedKey{Qt::Key_Return, "enter"},
    NamedKey{Qt::Key_Enter, "enter"},
    NamedKey{Qt::Key_Escape, "escape"},
    NamedKey{Qt::Key_Tab, "tab"},
    NamedKey{Qt::Key_Backtab, "tab"},
    NamedKey{Qt::Key_Backspace, "backspace"},
    NamedKey{Qt::Key_Delete, "delete"},
    NamedKey{Qt::Key_Insert, "insert"},
    NamedKey{Qt::Key_Left, "left"},
    NamedKey{Qt::Key_Right, "right"},
    NamedKey{Qt::Key_Up, "up"},
    NamedKey{Qt::Key_Down, "down"},
    NamedKey{Qt::Key_Home, "home"},
    NamedKey{Qt::Key_End, "end"},
    NamedKey{Qt::Key_PageUp, "pageup"},
    NamedKey{Qt::Key_PageDown, "pagedown"},
    NamedKey{Qt::Key_Space, "space"},
    NamedKey{Qt::Key_Shift, "shift"},
    NamedKey{Qt::Key_Control, "control"},
    NamedKey{Qt::Key_Alt, "alt"},
    NamedKey{Qt::Key_Meta, "super"},
    NamedKey{Qt::Key_Super_L, "super"},
    NamedKey{Qt::Key_Super_R, "super"},
    NamedKey{Qt::Key_Menu, "menu"},
    NamedKey{Qt::Key_Print, "printscreen"},
    NamedKey{Qt::Key_CapsLock, "capslock"},
};

// Other spellings of key names that stored chords may carry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kKeySynonyms{{
    {"return", "enter"},
    {"esc", "escape"},
    {"del", "delete"},
    {"ins", "insert"},
    {"pgup", "pageup"},
    {"pgdn", "pagedown"},
    {"page_up", "pageup"},
    {"page_down", "pagedown"},
    {"arrowleft", "left"},
    {"arrowright", "right"},
    {"spacebar", "space"},
}};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_function_key(std::string_view k) {
  if (k.size() < 2 || k.size() > 3 || k[0] != 'f') return false;
  int n = 0;
  for (char c : k.substr(1)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 35 && k[1] != '0';
}

// The key's own name, or nothing when it names no key.
std::optional<std::string> canonical_key(std::string_view word) {
  std::string k = lower_ascii(word);
  for (auto& [from, to] : kKeySynonyms)
    if (k == from) return std::string(to);
  for (auto& n : kNamedKeys)
    if (k == n.name) return k;
  if (is_function_key(k)) return k;
  // One character of any script.
  if (base::utf8_char_count(k) == 1) return k;
  return std::nullopt;
}

// The flag of the keystroke that a modifier word sets.
using Mod = bool Keystroke::*;
std::optional<Mod> modifier_word(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, Mod>, 13> kWords{{
      {"cmd", &Keystroke::cmd},
      {"command", &Keystroke::cmd},
      {"platform", &Keystroke::cmd},
      {"ctrl", &Keystroke::ctrl},
      {"control", &Keystroke::ctrl},
      // Named after the Linux key itself, which stands for "ctrl" here.
      {"super", &Keystroke::ctrl},
      {"win", &Keystroke::ctrl},
      {"alt", &Keystroke::alt},
      {"option", &Keystroke::alt},
      {"opt", &Keystroke::alt},
      {"shift", &Keystroke::shift},
      {"fn", &Keystroke::function},
      {"function", &Keystroke::function},
  }};
  std::string w = lower_ascii(word);
  for (auto& [name, mod] : kWords)
    if (w == name) return mod;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string Keystroke::to_string() const {
  std::string out;
  if (function) out += "fn-";
  if (ctrl) out += "ctrl-";
  if (cmd) out += "cmd-";
  if (alt) out += "alt-";
  if (shift) out += "shift-";
  return out + key;
}

std::expected<Keystroke, KeystrokeError> parse_keystroke(std::string_view chord) {
  std::string_view text = trim(chord);
  auto fail = [&](std::string why) {
    return std::unexpected(KeystrokeError{fmt::format("invalid keystroke \"{}\": {}", chord, why)});
  };
  if (text.empty()) return fail("empty");
  Keystroke k;
  // Split at hyphens; a hyphen right after a separator (or alone) is the minus key.
  std::string_view rest = text;
  while (true) {
    std::size_t dash = rest.find('-', 1);
    if (dash == std::string_view::npos) {
      if (modifier_word(rest)) return fail("a modifier without a key");
      auto key = canonical_key(rest);
      if (!key) return fail(fmt::format("unknown key \"{}\"", rest));
      k.key = std::move(*key);
      return k;
    }
    std::string_view word = rest.substr(0, dash);
    rest.remove_prefix(dash + 1);
    if (rest.empty()) return fail("no key after the last hyphen");
    auto mod = modifier_word(word);
    if (!mod) return fail(fmt::format("unknown modifier \"{}\"", word));
    bool& slot = k.*(*mod);
    if (slot) return fail(fmt::format("modifier \"{}\" given twice", word));
    slot = true;
  }
}

bool keystroke_matches(const Keystroke& k, const KeyDownEvent& e) {
  if (k.function) return false;  // no function modifier reaches us
  const Modifiers& m = e.modifiers;
  if (m.control != k.cmd || m.alt != k.alt || m.super != k.ctrl) return false;
  if (m.shift == k.shift && lower_ascii(e.key) == k.key) return true;
  // "cmd-?" names the shifted character itself.
  return m.shift && !k.shift && !e.text.empty() && e.text == k.key && base::utf8_char_count(k.key) == 1;
}

bool chord_matches(std::string_view chord, const KeyDownEvent& e) {
  auto k = parse_keystroke(chord);
  return k && keystroke_matches(*k, e);
}

Modifiers modifiers_of_qt(int qt) {
  Qt::KeyboardModifiers m(qt);
  return {m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
          m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::MetaModifier)};
}

std::string key_name(const QKeyEvent& e) {
  for (auto& n : kNamedKeys)
    if (e.key() == n.qt) return std::string(n.name);
  if (e.key() >= Qt::Key_F1 && e.key() <= Qt::Key_F35)
    return fmt::format("f{}", e.key() - Qt::Key_F1 + 1);
  // Letters are named by their lower-case form whatever the modifiers.
  if (e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z)
    return std::string(1, static_cast<char>('a' + e.key() - Qt::Key_A));
  return QKeySequence(e.key()).toString().toLower().toStdString();
}

KeyDownEvent key_down_event(const QKeyEvent& e) {
  return {key_name(e), e.text().toStdString(), modifiers_of_qt(e.modifiers().toInt()),
          e.isAutoRepeat()};
}

bool is_modifier_key(std::string_view key) {
  return key == "shift" || key == "control" || key == "alt" || key == "super" || key == "capslock";
}

}  // namespace pivra::gui
