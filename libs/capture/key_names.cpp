#include "capture/key_names.h"

#include <X11/keysym.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/ascii.h"

namespace pivra::capture {

namespace {

struct CodeName {
  std::uint16_t code;
  std::string_view name;
};

// clang-format off
constexpr CodeName kKeyCodeNames[] = {
    {0, "a"},  {1, "s"},   {2, "d"},   {3, "f"},    {4, "h"},   {5, "g"},   {6, "z"},   {7, "x"},
    {8, "c"},  {9, "v"},   {11, "b"},  {12, "q"},   {13, "w"},  {14, "e"},  {15, "r"},  {16, "y"},
    {17, "t"}, {18, "1"},  {19, "2"},  {20, "3"},   {21, "4"},  {22, "6"},  {23, "5"},  {24, "="},
    {25, "9"}, {26, "7"},  {27, "-"},  {28, "8"},   {29, "0"},  {30, "]"},  {31, "o"},  {32, "u"},
    {33, "["}, {34, "i"},  {35, "p"},  {36, "return"}, {37, "l"}, {38, "j"}, {39, "'"}, {40, "k"},
    {41, ";"}, {42, "\\"}, {43, ","},  {44, "/"},   {45, "n"},  {46, "m"},  {47, "."},  {48, "tab"},
    {49, "space"}, {50, "`"}, {51, "delete"}, {53, "escape"}, {54, "command"}, {55, "command"},
    {56, "shift"}, {57, "caps_lock"}, {58, "option"}, {59, "control"}, {60, "shift"}, {61, "option"},
    {62, "control"}, {63, "fn"}, {96, "f5"}, {97, "f6"}, {98, "f7"}, {99, "f3"}, {100, "f8"},
    {101, "f9"}, {103, "f11"}, {109, "f10"}, {111, "f12"}, {115, "home"}, {116, "page_up"},
    {117, "fwd_delete"}, {118, "f4"}, {119, "end"}, {120, "f2"}, {121, "page_down"}, {122, "f1"},
    {123, "arrow_left"}, {124, "arrow_right"}, {125, "arrow_down"}, {126, "arrow_up"},
};
// clang-format on

// clang-format off
constexpr CodeName kPressedKeys[] = {
    {0, "a"},  {1, "s"},  {2, "d"},  {3, "f"},  {4, "h"},  {5, "g"},  {6, "z"},  {7, "x"},  {8, "c"},
    {9, "v"},  {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"}, {17, "t"}, {18, "1"},
    {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {24, "="}, {25, "9"}, {26, "7"}, {27, "-"},
    {28, "8"}, {29, "0"}, {31, "o"}, {32, "u"}, {34, "i"}, {35, "p"}, {36, "return"}, {37, "l"},
    {38, "j"}, {40, "k"}, {45, "n"}, {46, "m"}, {48, "tab"}, {49, "space"}, {51, "delete"},
    {53, "escape"}, {55, "command"}, {56, "shift"}, {58, "option"}, {59, "control"}, {123, "left"},
    {124, "right"}, {125, "down"}, {126, "up"},
};
// clang-format on

constexpr auto kPressedCodes = [] {
  std::array<std::uint16_t, std::size(kPressedKeys)> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = kPressedKeys[i].code;
  return codes;
}();

struct KeysymCode {
  std::uint32_t keysym;
  std::uint16_t code;
};

// clang-format off
constexpr KeysymCode kKeysyms[] = {
    {XK_a, 0},  {XK_s, 1},  {XK_d, 2},  {XK_f, 3},  {XK_h, 4},  {XK_g, 5},  {XK_z, 6},  {XK_x, 7},
    {XK_c, 8},  {XK_v, 9},  {XK_b, 11}, {XK_q, 12}, {XK_w, 13}, {XK_e, 14}, {XK_r, 15}, {XK_y, 16},
    {XK_t, 17}, {XK_1, 18}, {XK_2, 19}, {XK_3, 20}, {XK_4, 21}, {XK_6, 22}, {XK_5, 23},
    {XK_equal, 24}, {XK_9, 25}, {XK_7, 26}, {XK_minus, 27}, {XK_8, 28}, {XK_0, 29},
    {XK_bracketright, 30}, {XK_o, 31}, {XK_u, 32}, {XK_bracketleft, 33}, {XK_i, 34}, {XK_p, 35},
    {XK_Return, 36}, {XK_KP_Enter, 36}, {XK_l, 37}, {XK_j, 38}, {XK_apostrophe, 39}, {XK_k, 40},
    {XK_semicolon, 41}, {XK_backslash, 42}, {XK_comma, 43}, {XK_slash, 44}, {XK_n, 45}, {XK_m, 46},
    {XK_period, 47}, {XK_Tab, 48}, {XK_ISO_Left_Tab, 48}, {XK_space, 49}, {XK_grave, 50},
    {XK_BackSpace, 51}, {XK_Escape, 53}, {XK_Control_R, 54}, {XK_Control_L, 55}, {XK_Shift_L, 56},
    {XK_Caps_Lock, 57}, {XK_Alt_L, 58}, {XK_Meta_L, 58}, {XK_Super_L, 59}, {XK_Shift_R, 60},
    {XK_Alt_R, 61}, {XK_Meta_R, 61}, {XK_ISO_Level3_Shift, 61}, {XK_Super_R, 62}, {XK_F5, 96},
    {XK_F6, 97}, {XK_F7, 98}, {XK_F3, 99}, {XK_F8, 100}, {XK_F9, 101}, {XK_F11, 103}, {XK_F10, 109},
    {XK_F12, 111}, {XK_Home, 115}, {XK_Prior, 116}, {XK_Delete, 117}, {XK_F4, 118}, {XK_End, 119},
    {XK_F2, 120}, {XK_Next, 121}, {XK_F1, 122}, {XK_Left, 123}, {XK_Right, 124}, {XK_Down, 125},
    {XK_Up, 126},
};
// clang-format on

}  // namespace

std::string key_code_name(std::uint16_t code) {
  for (const auto& entry : kKeyCodeNames)
    if (entry.code == code) return std::string(entry.name);
  return fmt::format("keycode:{}", code);
}

std::vector<std::string> pressed_key_names_from(std::span<const std::uint16_t> down_codes) {
  std::vector<std::string> names;
  for (const auto& entry : kPressedKeys)
    if (std::ranges::find(down_codes, entry.code) != down_codes.end())
      names.emplace_back(entry.name);
  return names;
}

std::span<const std::uint16_t> pressed_key_table_codes() { return kPressedCodes; }

bool is_modifier_name(std::string_view name) {
  static constexpr std::string_view names[] = {"fn",      "shift",   "option",
                                               "command", "control", "caps_lock"};
  return std::ranges::find(names, name) != std::end(names);
}

bool is_document_scroll_family(std::string_view app_id) {
  app_id = base::trim_space(app_id);
  if (app_id.empty()) return false;
  const std::string id = base::ascii_lower(app_id);
  static constexpr std::string_view prefixes[] = {
      "com.apple.iwork.", "cn.wps.", "com.kingsoft.wps", "com.microsoft.excel",
      "com.microsoft.word", "com.microsoft.powerpoint", "com.microsoft.onenote",
      // The office suites of the Linux desktop, by their window class.
      "libreoffice", "soffice"};
  if (id.find("wpsoffice") != std::string::npos) return true;
  return std::ranges::any_of(prefixes, [&](std::string_view p) { return id.starts_with(p); });
}

std::optional<std::uint16_t> virtual_key_for_keysym(std::uint32_t keysym) {
  // Letters may arrive upper-cased from a shifted column.
  if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
  for (const auto& entry : kKeysyms)
    if (entry.keysym == keysym) return entry.code;
  return std::nullopt;
}

std::vector<std::uint32_t> keysyms_for_virtual_key(std::uint16_t code) {
  std::vector<std::uint32_t> out;
  for (const auto& entry : kKeysyms)
    if (entry.code == code) out.push_back(entry.keysym);
  return out;
}

}  // namespace pivra::capture
