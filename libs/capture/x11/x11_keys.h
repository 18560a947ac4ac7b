#pragma once
// X key events in the layout-independent key codes of the capture layer, and
// the modifier state that raw events do not carry.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace pivra::capture::x11 {

class KeyMap {
 public:
  explicit KeyMap(xcb_connection_t* conn) : syms_(xcb_key_symbols_alloc(conn)) {}
  // The virtual key code of an X keycode (its unshifted keysym).
  std::optional<std::uint16_t> virtual_key(xcb_keycode_t keycode) const;
  // The event-log name of an X keycode.
  std::string key_name(xcb_keycode_t keycode) const;
  // Drops the cached keysyms after the keyboard map changed.
  void refresh(xcb_mapping_notify_event_t* event) {
    if (syms_) xcb_refresh_keyboard_mapping(syms_.get(), event);
  }
  // Every X keycode that produces one of the keysyms of a virtual key.
  std::set<xcb_keycode_t> keycodes_for(std::uint16_t virtual_key) const;

 private:
  struct Free {
    void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
  };
  std::unique_ptr<xcb_key_symbols_t, Free> syms_;
};

// Modifier keys held down, followed from raw press and release events.
class ModifierTracker {
 public:
  explicit ModifierTracker(bool caps_lock_on = false) : caps_on_(caps_lock_on) {}
  // Feeds one raw key event; true when the key is a modifier.
  bool feed(std::optional<std::uint16_t> virtual_key, bool press);
  // The modifiers among `down` (virtual keys) are the ones held from now on:
  // what the server says is down, where raw releases went unseen.
  void hold_only(const std::set<std::uint16_t>& down);
  // Held modifiers as event flag bits (Ctrl is command, Alt option, Super control).
  std::uint32_t flags() const;
  bool caps_lock_on() const { return caps_on_; }

 private:
  std::set<std::uint16_t> held_;
  bool caps_on_;
};

// Flag bits of a core event's modifier state.
std::uint32_t flags_from_state(std::uint16_t state);

}  // namespace pivra::capture::x11
