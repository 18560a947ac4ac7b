#include "capture/key_names.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace pivra::capture {
namespace {

TEST(KeyNames, CodeNames) {
  const std::pair<std::uint16_t, std::string> cases[] = {
      {52, "keycode:52"}, {10, "keycode:10"},  {54, "command"},     {55, "command"},
      {21, "4"},          {43, ","},           {123, "arrow_left"}, {57, "caps_lock"},
      {63, "fn"},         {117, "fwd_delete"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(key_code_name(code), name) << code;
}

TEST(KeyNames, PressedKeysInTableOrder) {
  const std::uint16_t down[] = {123, 55, 0, 52};
  EXPECT_EQ(pressed_key_names_from(down), (std::vector<std::string>{"a", "command", "left"}));
  EXPECT_EQ(pressed_key_table_codes().size(), 51u);
}

TEST(KeyNames, KeysymsMapToTheLinuxModifierRoles) {
  const std::pair<std::uint32_t, std::string> cases[] = {
      {XK_Control_L, "command"},
      {XK_Control_R, "command"},
      {XK_Alt_L, "option"},
      {XK_Super_L, "control"},
      {XK_Shift_R, "shift"},
      {XK_A, "a"},
      {XK_4, "4"},
      {XK_Left, "arrow_left"},
  };
  for (const auto& [sym, name] : cases) {
    auto vk = virtual_key_for_keysym(sym);
    ASSERT_TRUE(vk) << sym;
    EXPECT_EQ(key_code_name(*vk), name);
  }
  EXPECT_FALSE(virtual_key_for_keysym(XK_Print));
}

TEST(KeyNames, DocumentScrollFamily) {
  const std::pair<std::string_view, bool> cases[] = {
      {"  Com.Microsoft.Word", true}, {"com.microsoft.wordpad", true},
      {"com.apple.Pages", false},     {"com.apple.iWork.Pages", true},
      {"x.wpsoffice.y", true},        {"", false},
      {"libreoffice-writer", true},   {"firefox", false},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(is_document_scroll_family(id), want) << id;
}

TEST(KeyNames, ModifierNames) {
  for (auto n : {"fn", "shift", "option", "command", "control", "caps_lock"})
    EXPECT_TRUE(is_modifier_name(n));
  EXPECT_FALSE(is_modifier_name("a"));
  EXPECT_FALSE(is_modifier_name("ctrl"));
}

}  // namespace
}  // namespace pivra::capture
