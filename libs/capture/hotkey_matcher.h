#pragma once
// Global screenshot shortcuts: spec texts, bindings, the double-tap tracker and
// the per-event decision. Free of any window system so that every rule runs
// under an injected clock; x11/global_hotkeys feeds it X events.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/clock.h"

namespace pivra::capture {

enum class HotkeyAction : std::uint8_t {
  Area = 0,
  Fullscreen,
  Window,
  PreviousArea,
  Scrolling,
  Ocr,
  Translate
};
inline constexpr std::uint8_t kNoHotkeyAction = 7;
// Actions from this number on are the application's own commands (the
// recording chords while a recording runs): a hit always swallows its
// keystroke, whatever the consume flag says, so a chord meant for the
// recorder never reaches the program being recorded.
inline constexpr std::uint8_t kFirstCommandAction = 16;
std::string_view hotkey_action_name(std::uint8_t action);

// Event flag bits, named after the modifiers they stand for (Ctrl is command).
inline constexpr std::uint32_t kFlagCapsLock = 0x10000;
inline constexpr std::uint32_t kFlagShift = 0x20000;
inline constexpr std::uint32_t kFlagControl = 0x40000;
inline constexpr std::uint32_t kFlagOption = 0x80000;
inline constexpr std::uint32_t kFlagCommand = 0x100000;
inline constexpr std::uint32_t kFlagFn = 0x800000;

struct HotkeyModifiers {
  bool command = false, shift = false, option = false, control = false;
  // Command in the lowest byte, then shift, option, control.
  std::uint32_t packed() const {
    return std::uint32_t(command) | std::uint32_t(shift) << 8 | std::uint32_t(option) << 16 |
           std::uint32_t(control) << 24;
  }
  static HotkeyModifiers from_flags(std::uint32_t flags);
  bool operator==(const HotkeyModifiers&) const = default;
};

struct HotkeyBinding {
  std::vector<std::uint16_t> key_codes;  // one, or two for a modifier double-tap
  HotkeyModifiers modifiers;
  bool double_tap = false;
  std::uint8_t action = kNoHotkeyAction;
  // Set by the X back end when the combination is grabbed: its key presses
  // then arrive through the grab and are matched there only.
  bool grabbed = false;
};

// Key name of the shortcut specs to virtual key code, and back (the first
// name of the code; empty for a code without one).
std::optional<std::uint16_t> hotkey_key_code(std::string_view name);
std::string_view hotkey_key_name(std::uint16_t code);
std::optional<HotkeyBinding> parse_hotkey_spec(std::string_view spec, std::uint8_t action);
std::vector<HotkeyBinding> parse_hotkey_bindings(
    std::span<const std::pair<std::string, std::uint8_t>> specs);

// The combinations this application answers to, kept process-wide as the
// hotkey thread binds them (empty once it goes): the input log of a
// recording leaves their presses out, since a chord meant for the recorder
// is not the user's action in the picture.
void set_own_chords(std::vector<HotkeyBinding> bindings);
// Whether a key-down of `key_code` with the modifier `flags` is one of them
// (double taps are modifiers only and never are).
bool is_own_chord(std::uint16_t key_code, std::uint32_t flags);

// Those of them another program holds (the X back end could not grab them):
// they still fire here, heard rather than grabbed, and in that program too.
// Kept as the hotkey thread binds them; set_own_chords empties it.
void set_chords_held_elsewhere(std::vector<HotkeyBinding> bindings);
bool chord_held_elsewhere(std::string_view spec);

// 1 shift, 2 control, 3 option, 4 command, 5 fn, 6 caps lock, 0 any other key.
int modifier_class(std::uint16_t key_code);
bool modifier_class_down(int cls, std::uint32_t flags);

class DoubleTapTracker {
 public:
  // True when this press completes a double-tap (the tracker is then empty).
  bool press(int cls, std::uint16_t key, MonoInstant t);
  void release(int cls, std::uint16_t key, MonoInstant t);
  void clear() {
    cls_ = 7;
    release_.reset();
  }
  bool holds(int cls, std::uint16_t key) const { return cls_ == cls && (cls != 0 || key_ == key); }

 private:
  int cls_ = 7;
  std::uint16_t key_ = 0;
  MonoInstant press_{};
  std::optional<MonoInstant> release_;
};

struct HotkeyKeyEvent {
  enum class Type { KeyDown, KeyUp, FlagsChanged } type = Type::KeyDown;
  std::uint16_t key_code = 0;
  std::uint32_t flags = 0;
  bool autorepeat = false;
  MonoInstant time{};
};

struct HotkeyDecision {
  std::uint8_t action = kNoHotkeyAction;
  bool swallow = false;
  // In shortcut-capture mode: a double tap, or a combination in the
  // notation of the settings ("ctrl-cmd-alt-shift-4": Super, Ctrl, Alt, Shift).
  std::optional<std::string> capture_text;
};

// The bindings, the tracker and the two flags, shared by the control side and
// the event thread.
class HotkeyMatcher {
 public:
  void set_bindings(std::vector<HotkeyBinding> bindings);
  std::vector<HotkeyBinding> bindings() const;
  void set_consume(bool on) { consume_.store(on); }
  bool consume() const { return consume_.load(); }
  void set_capturing(bool on);
  void clear_tracker();

  // `via_grab`: the event arrived through a key grab; only grabbed combinations are
  // matched then. Other events see every rule but the grabbed combinations.
  HotkeyDecision handle(const HotkeyKeyEvent& event, bool via_grab = false);

 private:
  HotkeyDecision handle_capturing(const HotkeyKeyEvent& event, int cls);

  mutable std::shared_mutex table_mutex_;
  std::vector<HotkeyBinding> bindings_;
  std::mutex tracker_mutex_;
  DoubleTapTracker tracker_;
  std::atomic<bool> consume_{false};
  std::atomic<bool> capturing_{false};
};

}  // namespace pivra::capture
