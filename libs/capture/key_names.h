#pragma once
// Key names of the capture layer. Keys are numbered with the layout-independent
// virtual key codes that the stored shortcut specs and the event log use
// (ANSI positions); X keysyms are mapped onto them. On Linux the Ctrl keys
// carry the "command" codes, Alt the "option" codes and Super the "control" codes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::capture {

// The name of a virtual key code, or "keycode:" and the decimal code.
std::string key_code_name(std::uint16_t code);

// Names of the pressed-key table, in table order, for the codes held down now.
std::vector<std::string> pressed_key_names_from(std::span<const std::uint16_t> down_codes);

// One of "fn", "shift", "option", "command", "control", "caps_lock".
bool is_modifier_name(std::string_view name);

// Office-document applications, whose windows are not clicked before scrolling.
bool is_document_scroll_family(std::string_view app_id);

// X keysym (unshifted column) to virtual key code, and back.
std::optional<std::uint16_t> virtual_key_for_keysym(std::uint32_t keysym);
std::vector<std::uint32_t> keysyms_for_virtual_key(std::uint16_t code);

// Virtual key codes of the pressed-key table, in order.
std::span<const std::uint16_t> pressed_key_table_codes();

}  // namespace pivra::capture
