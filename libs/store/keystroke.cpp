#include "store/keystroke.h"

#include "base/ascii.h"
#include "base/saturating.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace pivra::keystroke {

using store::CaptureEvent;
using store::HudKey;
using store::KeystrokeHudState;
using store::KeystrokeOverlay;
using store::KeystrokeStyle;

namespace {

constexpr std::uint64_t kStaggerMs = 52;

using base::add_sat;
using base::ascii_lower;
using base::sub_sat;
using base::trim_space;

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// "f" then an unsigned 8-bit decimal: "f5", "f12", "f+7"; not "f256".
bool is_function_key(std::string_view key) {
  if (key.size() < 2 || key[0] != 'f') return false;
  std::string_view rest = key.substr(1);
  if (rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty()) return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return ec == std::errc{} && end == rest.data() + rest.size() && value <= 255;
}

// The key caps as this desktop's keyboards name them: the recorded
// "command" key is Ctrl, "option" is Alt and "control" is Super. Keys that
// carry a symbol on their cap as well show it above the word.
struct CapName {
  std::string_view key, word, symbol;
};
constexpr CapName kCaps[] = {
    {"command", "Ctrl", ""},         {"control", "Super", ""},       {"option", "Alt", ""},
    {"shift", "Shift", "⇧"},         {"caps_lock", "CapsLock", "⇪"}, {"tab", "Tab", "⇥"},
    {"return", "Enter", "↵"},        {"delete", "Backspace", "⌫"},   {"fwd_delete", "Delete", "⌦"},
    {"escape", "Esc", ""},           {"space", "Space", ""},         {"home", "Home", ""},
    {"end", "End", ""},              {"page_up", "PgUp", ""},        {"page_down", "PgDn", ""},
    {"arrow_up", "↑", ""},           {"arrow_down", "↓", ""},        {"arrow_left", "←", ""},
    {"arrow_right", "→", ""},        {"up", "↑", ""},                {"down", "↓", ""},
    {"left", "←", ""},               {"right", "→", ""},
};

const CapName* cap_name(std::string_view key) {
  for (const CapName& c : kCaps)
    if (c.key == key) return &c;
  return nullptr;
}

// The symbols older overlay texts wrote in front of the key ("⌘⇧K").
struct Glyph {
  std::string_view glyph;
  std::string_view key;
};
constexpr Glyph kGlyphs[] = {
    {"⌘", "command"}, {"⌃", "control"},    {"⌥", "option"},     {"⇧", "shift"},    {"⇪", "caps_lock"},
    {"⇥", "tab"},     {"↩", "return"},     {"⌫", "delete"},     {"⌦", "fwd_delete"}, {"⎋", "escape"},
    {"←", "arrow_left"}, {"→", "arrow_right"}, {"↑", "arrow_up"}, {"↓", "arrow_down"},
};

// One word of an overlay's text as a key name: the cap names above, the
// usual spellings of the modifiers (Ctrl is this desktop's command key),
// else the word in lower case.
std::string word_key(std::string_view word) {
  struct Word {
    std::string_view word, key;
  };
  static constexpr Word kWords[] = {
      {"ctrl", "command"},   {"control", "command"}, {"cmd", "command"},      {"command", "command"},
      {"super", "control"},  {"win", "control"},     {"meta", "control"},     {"alt", "option"},
      {"opt", "option"},     {"option", "option"},   {"esc", "escape"},       {"escape", "escape"},
      {"del", "fwd_delete"}, {"enter", "return"},    {"return", "return"},    {"pgdown", "page_down"},
  };
  const std::string lower = ascii_lower(word);
  for (const Word& w : kWords)
    if (w.word == lower) return std::string(w.key);
  for (const CapName& c : kCaps)
    if (ascii_lower(c.word) == lower) return std::string(c.key);
  for (const Glyph& g : kGlyphs)
    if (g.glyph == word) return std::string(g.key);
  return lower;
}

// Key names read back from an overlay's text: leading symbols (the older
// form), then the caps joined by "+" ("Ctrl+Shift+K"; "Ctrl++" is Ctrl and
// the plus key).
std::vector<std::string> keys_from_text(const std::string& text) {
  std::vector<std::string> keys;
  std::string_view rest = trim_space(text);
  for (;;) {
    const Glyph* hit = nullptr;
    for (const Glyph& g : kGlyphs)
      if (rest.starts_with(g.glyph)) hit = &g;
    if (!hit) break;
    keys.emplace_back(hit->key);
    rest.remove_prefix(hit->glyph.size());
  }
  rest = trim_space(rest);
  while (!rest.empty()) {
    const std::size_t plus = rest.find('+', 1);  // a leading "+" is the plus key itself
    std::string_view word = trim_space(rest.substr(0, plus));
    if (!word.empty()) keys.push_back(word_key(word));
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (keys.empty()) keys.push_back(text);
  return keys;
}

}  // namespace

std::uint64_t hold_ms(const KeystrokeStyle& style) { return std::max<std::uint64_t>(style.hold_ms, 200); }

std::string_view key_symbol(std::string_view key) {
  const CapName* c = cap_name(key);
  return c ? c->symbol : std::string_view();
}

bool is_modifier_key(std::string_view key) {
  return key == "shift" || key == "option" || key == "command" || key == "control" || key == "caps_lock";
}

std::string pretty_key(std::string_view key) {
  if (const CapName* c = cap_name(key)) return std::string(c->word);
  if (key.size() == 1 || is_function_key(key)) return ascii_upper(key);
  return std::string(key);
}

KeyPresses::KeyPresses(std::span<const CaptureEvent> events) {
  for (const CaptureEvent& e : events)
    if (e.is_key_press()) presses_.push_back({e.t_ms, e.key, is_modifier_key(e.key)});
  std::stable_sort(presses_.begin(), presses_.end(), [](const Press& a, const Press& b) {
    if (a.t != b.t) return a.t < b.t;
    return a.modifier && !b.modifier;
  });
}

std::optional<KeystrokeHudState> KeyPresses::hud(std::uint64_t t_ms, const KeystrokeStyle& style) const {
  const std::uint64_t hold = hold_ms(style);
  if (presses_.empty()) return std::nullopt;

  // A press that comes a whole hold after the one before it clears the
  // group whatever came earlier, so the walk can start at the last such
  // press at or before t instead of at the first press of the recording.
  auto end = std::upper_bound(presses_.begin(), presses_.end(), t_ms,
                              [](std::uint64_t t, const Press& p) { return t < p.t; });
  auto begin = end;
  while (begin != presses_.begin()) {
    --begin;
    if (begin != presses_.begin() && !begin->key.empty() && begin->t - std::prev(begin)->t >= hold) break;
  }
  const std::span<const Press> presses(begin, end);

  std::vector<HudKey> group;
  std::uint64_t prev = 0;
  auto has = [&](auto pred) { return std::any_of(group.begin(), group.end(), pred); };
  auto is_mod = [](const HudKey& k) { return is_modifier_key(k.key); };
  auto is_plain = [](const HudKey& k) { return !is_modifier_key(k.key); };

  for (const Press& p : presses) {
    if (p.key.empty()) continue;
    if (!group.empty() && sub_sat(p.t, prev) >= hold) group.clear();
    bool add = true;
    if (p.modifier) {
      if (style.merge_chords) {
        auto last_plain = std::find_if(group.rbegin(), group.rend(), is_plain);
        if (last_plain != group.rend() && last_plain->pressed_ms != p.t) {
          group.clear();
        } else if (has([&](const HudKey& k) { return k.key == p.key; })) {
          add = false;  // already shown; it still keeps the HUD alive
        }
      } else {
        group.clear();
      }
    } else if (style.show == store::KeystrokeShow::shortcuts) {
      bool mods = has(is_mod), plain = has(is_plain);
      if (!mods) group.clear();
      if (!mods || plain) continue;
    } else if (!style.merge_chords || has(is_plain)) {
      group.clear();
    }
    if (add) group.push_back({std::string(p.key), p.t, p.t});
    prev = p.t;
  }
  if (group.empty() || sub_sat(t_ms, prev) >= hold) return std::nullopt;

  for (std::size_t i = 0; i < group.size();) {
    std::size_t j = i;
    for (std::uint64_t n = 0; j < group.size() && group[j].pressed_ms == group[i].pressed_ms; ++j, ++n)
      group[j].appear_ms = add_sat(group[j].pressed_ms, kStaggerMs * n);
    i = j;
  }
  return KeystrokeHudState{std::move(group), prev, t_ms, style.position};
}

namespace {

std::optional<std::string> label_of(const std::optional<KeystrokeHudState>& hud) {
  if (!hud) return std::nullopt;
  std::string label;
  for (const HudKey& k : hud->keys) label += (label.empty() ? "" : "+") + pretty_key(k.key);
  return label;
}

}  // namespace

std::optional<KeystrokeHudState> keystroke_hud(std::span<const CaptureEvent> events, std::uint64_t t_ms,
                                               const KeystrokeStyle& style) {
  return KeyPresses(events).hud(t_ms, style);
}

std::optional<std::string> keystroke_label(std::span<const CaptureEvent> events, std::uint64_t t_ms,
                                           const KeystrokeStyle& style) {
  return label_of(keystroke_hud(events, t_ms, style));
}

std::vector<KeystrokeOverlay> collect_keystroke_overlays(std::span<const CaptureEvent> events,
                                                         const KeystrokeStyle& style) {
  struct Entry {
    std::uint64_t start, key_ms;
    std::string label;
  };
  constexpr std::uint64_t kLookBackMs = 800;
  std::vector<Entry> entries;
  const KeyPresses presses(events);  // sorted once, not per key
  for (const CaptureEvent& e : events) {
    if (!e.is_key_press() || is_modifier_key(e.key)) continue;
    const std::uint64_t c = e.t_ms;
    auto label = label_of(presses.hud(c, style));
    if (!label) continue;
    if (!entries.empty() && entries.back().label == *label && sub_sat(c, entries.back().key_ms) < 40) continue;
    // A chord's overlay begins with its earliest modifier, at most 800 ms back.
    std::uint64_t start = c;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (!it->is_key_press() || it->t_ms > c) continue;
      if (c - it->t_ms >= kLookBackMs) break;
      if (is_modifier_key(it->key)) start = it->t_ms;
      else if (it->t_ms < c) break;
    }
    entries.push_back({start, c, std::move(*label)});
  }

  const std::uint64_t hold = hold_ms(style);
  std::vector<KeystrokeOverlay> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint64_t end = add_sat(entries[i].key_ms, hold);
    if (i + 1 < entries.size()) end = std::min(end, entries[i + 1].start);
    if (end <= entries[i].start) end = add_sat(entries[i].start, 80);
    out.push_back({i + 1, entries[i].start, end, std::move(entries[i].label), style.position});
  }
  return out;
}

std::optional<KeystrokeHudState> resolve_hud(std::uint64_t t_ms,
                                             std::span<const CaptureEvent> events,
                                             const store::KeystrokeEdit* edit) {
  return resolve_hud(t_ms, KeyPresses(events), edit);
}

std::optional<KeystrokeHudState> resolve_hud(std::uint64_t t_ms, const KeyPresses& presses,
                                             const store::KeystrokeEdit* edit) {
  static const KeystrokeStyle kDefaults;
  if (!edit) return presses.hud(t_ms, kDefaults);
  const KeystrokeStyle& style = edit->style ? *edit->style : kDefaults;
  // The keys pressed at this moment of the edit, on the session's clock.
  const std::uint64_t pressed_t = add_sat(t_ms, edit->media_epoch_ms);
  if (edit->overlays.empty()) return presses.hud(pressed_t, style);

  const KeystrokeOverlay* overlay = nullptr;
  for (const KeystrokeOverlay& o : edit->overlays)
    if (o.start_ms <= t_ms && t_ms < o.end_ms) overlay = &o;
  if (!overlay) return std::nullopt;

  if (auto hud = presses.hud(pressed_t, style)) {
    hud->position = overlay->position;
    return hud;
  }
  KeystrokeHudState hud;
  std::uint64_t at = overlay->start_ms;
  for (std::string& key : keys_from_text(overlay->text)) {
    hud.keys.push_back({std::move(key), at, at});
    hud.last_ms = at;
    at = add_sat(at, kStaggerMs);
  }
  hud.t_ms = t_ms;
  hud.position = overlay->position;
  return hud;
}

}  // namespace pivra::keystroke
