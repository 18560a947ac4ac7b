#include "capture/hotkey_matcher.h"

#include <fmt/format.h>

#include <algorithm>

#include "capture/diagnostics.h"
#include "base/ascii.h"

namespace pivra::capture {

namespace {

using namespace std::chrono_literals;

struct NamedKey {
  std::string_view name;
  std::uint16_t code;
};

// clang-format off
constexpr NamedKey kSpecKeys[] = {
    {"a", 0},        {"s", 1},          {"d", 2},      {"f", 3},       {"h", 4},         {"g", 5},
    {"z", 6},        {"x", 7},          {"c", 8},      {"v", 9},       {"b", 11},        {"q", 12},
    {"w", 13},       {"e", 14},         {"r", 15},     {"y", 16},      {"t", 17},        {"o", 31},
    {"u", 32},       {"i", 34},         {"p", 35},     {"l", 37},      {"j", 38},        {"k", 40},
    {"n", 45},       {"m", 46},         {"1", 18},     {"2", 19},      {"3", 20},        {"4", 21},
    {"6", 22},       {"5", 23},         {"9", 25},     {"7", 26},      {"8", 28},        {"0", 29},
    {"=", 24},       {"-", 27},         {"]", 30},     {"[", 33},      {"'", 39},        {";", 41},
    {"\\", 42},      {",", 43},         {"/", 44},     {".", 47},      {"`", 50},        {"return", 36},
    {"enter", 36},   {"tab", 48},       {"space", 49}, {"delete", 51}, {"backspace", 51}, {"esc", 53},
    {"escape", 53},  {"f1", 122},       {"f2", 120},   {"f3", 99},     {"f4", 118},      {"f5", 96},
    {"f6", 97},      {"f7", 98},        {"f8", 100},   {"f9", 101},    {"f10", 109},     {"f11", 103},
    {"f12", 111},    {"home", 115},     {"pageup", 116}, {"page_up", 116}, {"fwd_delete", 117},
    {"end", 119},    {"pagedown", 121}, {"page_down", 121}, {"left", 123}, {"arrow_left", 123},
    {"right", 124},  {"arrow_right", 124}, {"down", 125}, {"arrow_down", 125}, {"up", 126},
    {"arrow_up", 126},
};
// clang-format on

std::optional<std::vector<std::uint16_t>> double_tap_codes(std::string_view name) {
  if (name == "fn") return std::vector<std::uint16_t>{63};
  if (name == "alt" || name == "option") return std::vector<std::uint16_t>{58, 61};
  if (name == "cmd" || name == "super" || name == "command")
    return std::vector<std::uint16_t>{55, 54};
  if (name == "ctrl" || name == "control") return std::vector<std::uint16_t>{59, 62};
  if (name == "shift") return std::vector<std::uint16_t>{56, 60};
  if (name == "caps" || name == "capslock" || name == "caps_lock")
    return std::vector<std::uint16_t>{57};
  if (auto code = hotkey_key_code(name)) return std::vector<std::uint16_t>{*code};
  return std::nullopt;
}

constexpr std::uint32_t class_flag(int cls) {
  switch (cls) {
    case 1:
      return kFlagShift;
    case 2:
      return kFlagControl;
    case 3:
      return kFlagOption;
    case 4:
      return kFlagCommand;
    case 5:
      return kFlagFn;
    case 6:
      return kFlagCapsLock;
    default:
      return 0;
  }
}

// The held-modifier value without the event's own modifier.
HotkeyModifiers without_class(HotkeyModifiers held, int cls) {
  if (cls == 1) held.shift = false;
  if (cls == 2) held.control = false;
  if (cls == 3) held.option = false;
  if (cls == 4) held.command = false;
  return held;
}

constexpr std::string_view kCaptureTexts[] = {"double-shift", "double-ctrl", "double-alt",
                                              "double-cmd",   "double-fn",   "double-caps_lock"};

}  // namespace

std::string_view hotkey_action_name(std::uint8_t action) {
  static constexpr std::string_view names[] = {
      "Area", "Fullscreen", "Window", "PreviousArea", "Scrolling", "Ocr", "Translate"};
  if (action >= kFirstCommandAction) return "Command";
  return action < std::size(names) ? names[action] : "None";
}

HotkeyModifiers HotkeyModifiers::from_flags(std::uint32_t flags) {
  return {(flags & kFlagCommand) != 0, (flags & kFlagShift) != 0, (flags & kFlagOption) != 0,
          (flags & kFlagControl) != 0};
}

std::string_view hotkey_key_name(std::uint16_t code) {
  for (const auto& key : kSpecKeys)
    if (key.code == code) return key.name;
  return {};
}

std::optional<std::uint16_t> hotkey_key_code(std::string_view name) {
  for (const auto& key : kSpecKeys)
    if (key.name == name) return key.code;
  return std::nullopt;
}

std::optional<HotkeyBinding> parse_hotkey_spec(std::string_view spec, std::uint8_t action) {
  std::string text = base::ascii_lower(base::trim_space(spec));
  if (text.empty()) return std::nullopt;
  HotkeyBinding binding;
  binding.action = action;
  if (text.size() >= 7 && text.starts_with("double-")) {
    const auto rest = base::trim_space(std::string_view(text).substr(7));
    if (rest.empty() || rest.find('-') != std::string_view::npos) return std::nullopt;
    auto codes = double_tap_codes(rest);
    if (!codes) return std::nullopt;
    binding.key_codes = std::move(*codes);
    binding.double_tap = true;
    return binding;
  }
  std::optional<std::uint16_t> key;
  std::string_view rest = text;
  while (true) {
    const auto dash = rest.find('-');
    const auto piece = base::trim_space(rest.substr(0, dash));
    if (!piece.empty()) {
      if (piece == "cmd" || piece == "command")
        binding.modifiers.command = true;
      else if (piece == "shift")
        binding.modifiers.shift = true;
      else if (piece == "alt" || piece == "option")
        binding.modifiers.option = true;
      else if (piece == "ctrl" || piece == "control")
        binding.modifiers.control = true;
      else {
        auto code = hotkey_key_code(piece);
        if (!code || key) return std::nullopt;
        key = code;
      }
    }
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  if (!key) return std::nullopt;
  binding.key_codes = {*key};
  return binding;
}

std::vector<HotkeyBinding> parse_hotkey_bindings(
    std::span<const std::pair<std::string, std::uint8_t>> specs) {
  std::vector<HotkeyBinding> out;
  for (const auto& [spec, action] : specs)
    if (auto binding = parse_hotkey_spec(spec, action)) out.push_back(std::move(*binding));
  return out;
}

namespace {
struct OwnChords {
  std::shared_mutex mutex;
  std::vector<HotkeyBinding> bindings;
  std::vector<HotkeyBinding> held_elsewhere;
};

bool same_chord(const HotkeyBinding& a, const HotkeyBinding& b) {
  return a.key_codes.front() == b.key_codes.front() && a.modifiers.packed() == b.modifiers.packed();
}
OwnChords& own_chords() {
  static OwnChords chords;
  return chords;
}
}  // namespace

void set_own_chords(std::vector<HotkeyBinding> bindings) {
  std::erase_if(bindings, [](const HotkeyBinding& b) { return b.double_tap || b.key_codes.empty(); });
  OwnChords& own = own_chords();
  std::unique_lock lock(own.mutex);
  own.bindings = std::move(bindings);
  own.held_elsewhere.clear();
}

void set_chords_held_elsewhere(std::vector<HotkeyBinding> bindings) {
  std::erase_if(bindings, [](const HotkeyBinding& b) { return b.double_tap || b.key_codes.empty(); });
  OwnChords& own = own_chords();
  std::unique_lock lock(own.mutex);
  own.held_elsewhere = std::move(bindings);
}

bool chord_held_elsewhere(std::string_view spec) {
  const auto binding = parse_hotkey_spec(spec, kNoHotkeyAction);
  if (!binding || binding->double_tap || binding->key_codes.empty()) return false;
  OwnChords& own = own_chords();
  std::shared_lock lock(own.mutex);
  return std::ranges::any_of(own.held_elsewhere, [&](const HotkeyBinding& b) { return same_chord(b, *binding); });
}

bool is_own_chord(std::uint16_t key_code, std::uint32_t flags) {
  const std::uint32_t held = HotkeyModifiers::from_flags(flags).packed();
  OwnChords& own = own_chords();
  std::shared_lock lock(own.mutex);
  return std::ranges::any_of(own.bindings, [&](const HotkeyBinding& b) {
    return b.key_codes.front() == key_code && b.modifiers.packed() == held;
  });
}

int modifier_class(std::uint16_t code) {
  switch (code) {
    case 56:
    case 60:
      return 1;
    case 59:
    case 62:
      return 2;
    case 58:
    case 61:
      return 3;
    case 55:
    case 54:
      return 4;
    case 63:
      return 5;
    case 57:
      return 6;
    default:
      return 0;
  }
}

bool modifier_class_down(int cls, std::uint32_t flags) {
  return cls != 0 && (flags & class_flag(cls)) != 0;
}

bool DoubleTapTracker::press(int cls, std::uint16_t key, MonoInstant t) {
  if (holds(cls, key) && t - press_ >= 40ms) {
    bool hit;
    if (cls == 6) {
      hit = t - press_ <= 500ms;
    } else {
      hit = release_ && *release_ - press_ <= 280ms && t - *release_ <= 500ms;
    }
    if (hit) {
      clear();
      return true;
    }
  }
  cls_ = cls;
  key_ = key;
  press_ = t;
  release_.reset();
  return false;
}

void DoubleTapTracker::release(int cls, std::uint16_t key, MonoInstant t) {
  if (!holds(cls, key) || release_) return;
  if (t - press_ <= 280ms)
    release_ = t;
  else
    clear();
}

void HotkeyMatcher::set_bindings(std::vector<HotkeyBinding> bindings) {
  std::unique_lock lock(table_mutex_);
  bindings_ = std::move(bindings);
}

std::vector<HotkeyBinding> HotkeyMatcher::bindings() const {
  std::shared_lock lock(table_mutex_);
  return bindings_;
}

void HotkeyMatcher::set_capturing(bool on) {
  capturing_.store(on);
  clear_tracker();
}

void HotkeyMatcher::clear_tracker() {
  std::lock_guard lock(tracker_mutex_);
  tracker_.clear();
}

HotkeyDecision HotkeyMatcher::handle_capturing(const HotkeyKeyEvent& event, int cls) {
  HotkeyDecision pass;
  if (event.type == HotkeyKeyEvent::Type::KeyUp) return pass;
  std::lock_guard lock(tracker_mutex_);
  if (event.type == HotkeyKeyEvent::Type::KeyDown) {
    if (cls == 0 && !tracker_.holds(0, event.key_code)) tracker_.clear();
    // A combination, reported even when another program grabbed it (the
    // recording window never sees those presses).
    if (const std::string_view key = hotkey_key_name(event.key_code); cls == 0 && !key.empty()) {
      const HotkeyModifiers m = HotkeyModifiers::from_flags(event.flags);
      pass.capture_text = fmt::format("{}{}{}{}{}", m.control ? "ctrl-" : "", m.command ? "cmd-" : "",
                                      m.option ? "alt-" : "", m.shift ? "shift-" : "", key);
    }
    return pass;
  }
  if (cls < 1 || cls > 6) return pass;
  const bool down = modifier_class_down(cls, event.flags);
  const bool others_held =
      without_class(HotkeyModifiers::from_flags(event.flags), cls).packed() != 0;
  if (others_held) {
    if (down) tracker_.clear();
    return pass;
  }
  if (down) {
    if (tracker_.press(cls, event.key_code, event.time))
      pass.capture_text = std::string(kCaptureTexts[cls - 1]);
  } else {
    tracker_.release(cls, event.key_code, event.time);
  }
  return pass;
}

HotkeyDecision HotkeyMatcher::handle(const HotkeyKeyEvent& event, bool via_grab) {
  using Type = HotkeyKeyEvent::Type;
  HotkeyDecision pass;
  if (event.type == Type::KeyDown && event.autorepeat) return pass;
  const int cls = modifier_class(event.key_code);
  if (capturing_.load()) return via_grab ? pass : handle_capturing(event, cls);
  if ((event.type == Type::KeyDown || event.type == Type::KeyUp) && cls != 0) return pass;
  const HotkeyModifiers held = HotkeyModifiers::from_flags(event.flags);

  if (event.type == Type::KeyDown) {
    std::optional<std::uint8_t> hit;
    {
      std::shared_lock lock(table_mutex_);
      for (const auto& b : bindings_) {
        if (!b.double_tap && b.grabbed == via_grab && b.key_codes.front() == event.key_code &&
            b.modifiers.packed() == held.packed()) {
          hit = b.action;
          break;
        }
      }
    }
    if (hit) {
      clear_tracker();
      log_line(
          fmt::format("hotkey tap: {} (keycode {})", hotkey_action_name(*hit), event.key_code));
      return {*hit, consume() || *hit >= kFirstCommandAction, std::nullopt};
    }
  }
  if (via_grab) return pass;

  const auto rest = without_class(held, cls).packed();
  std::optional<std::uint8_t> tap_action;
  {
    std::shared_lock lock(table_mutex_);
    for (const auto& b : bindings_) {
      if (b.double_tap && b.modifiers.packed() == rest &&
          std::ranges::find(b.key_codes, event.key_code) != b.key_codes.end()) {
        tap_action = b.action;
        break;
      }
    }
  }
  std::lock_guard lock(tracker_mutex_);
  const bool is_press = event.type == Type::KeyDown ||
                        (event.type == Type::FlagsChanged && modifier_class_down(cls, event.flags));
  if (tap_action) {
    if (is_press) {
      if (tracker_.press(cls, event.key_code, event.time)) {
        log_line(fmt::format("hotkey tap: {} (keycode {})", hotkey_action_name(*tap_action),
                             event.key_code));
        return {*tap_action, consume() || *tap_action >= kFirstCommandAction, std::nullopt};
      }
    } else {
      tracker_.release(cls, event.key_code, event.time);
    }
    return pass;
  }
  if (is_press && !tracker_.holds(cls, event.key_code)) tracker_.clear();
  return pass;
}

}  // namespace pivra::capture
