#include "capture/x11/x11_keys.h"

#include <fmt/format.h>

#include "capture/hotkey_matcher.h"
#include "capture/key_names.h"

namespace pivra::capture::x11 {

std::optional<std::uint16_t> KeyMap::virtual_key(xcb_keycode_t keycode) const {
  if (!syms_) return std::nullopt;
  const xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms_.get(), keycode, 0);
  return virtual_key_for_keysym(sym);
}

std::string KeyMap::key_name(xcb_keycode_t keycode) const {
  if (auto vk = virtual_key(keycode)) return key_code_name(*vk);
  return fmt::format("keycode:{}", keycode);
}

std::set<xcb_keycode_t> KeyMap::keycodes_for(std::uint16_t vk) const {
  std::set<xcb_keycode_t> out;
  if (!syms_) return out;
  for (auto sym : keysyms_for_virtual_key(vk)) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_.get(), sym);
    if (!codes) continue;
    for (auto* c = codes; *c != XCB_NO_SYMBOL; ++c)
      if (virtual_key(*c) == vk) out.insert(*c);
    std::free(codes);
  }
  return out;
}

bool ModifierTracker::feed(std::optional<std::uint16_t> vk, bool press) {
  if (!vk || modifier_class(*vk) == 0) return false;
  if (*vk == 57) {
    if (press) caps_on_ = !caps_on_;
    return true;
  }
  if (press)
    held_.insert(*vk);
  else
    held_.erase(*vk);
  return true;
}

void ModifierTracker::hold_only(const std::set<std::uint16_t>& down) {
  held_.clear();
  for (const std::uint16_t vk : down)
    if (modifier_class(vk) != 0 && vk != 57) held_.insert(vk);
}

std::uint32_t ModifierTracker::flags() const {
  std::uint32_t f = caps_on_ ? kFlagCapsLock : 0;
  for (auto vk : held_) {
    switch (modifier_class(vk)) {
      case 1:
        f |= kFlagShift;
        break;
      case 2:
        f |= kFlagControl;
        break;
      case 3:
        f |= kFlagOption;
        break;
      case 4:
        f |= kFlagCommand;
        break;
      case 5:
        f |= kFlagFn;
        break;
      default:
        break;
    }
  }
  return f;
}

std::uint32_t flags_from_state(std::uint16_t state) {
  std::uint32_t f = 0;
  if (state & XCB_MOD_MASK_SHIFT) f |= kFlagShift;
  if (state & XCB_MOD_MASK_LOCK) f |= kFlagCapsLock;
  if (state & XCB_MOD_MASK_CONTROL) f |= kFlagCommand;
  if (state & XCB_MOD_MASK_1) f |= kFlagOption;
  if (state & XCB_MOD_MASK_4) f |= kFlagControl;
  return f;
}

}  // namespace pivra::capture::x11
