#include "ui/toolkit/theme.h"

namespace pivra::toolkit {

using gui::rgb;

ThemeColors ThemeColors::dark() {
  ThemeColors c;
  c.window_bg = rgb(0x16161B);
  c.tooltip_bg = rgb(0x25252C);
  c.key_cap_bg = rgb(0x3A3A44);
  c.border = rgb(0xFFFFFF).with_alpha(0.10f);
  c.text = rgb(0xF4F4F6);
  c.text_secondary = rgb(0x9898A4);
  c.accent = rgb(0x9B8CFF);
  c.tool_selected = rgb(0x9B8CFF).with_alpha(0.30f);
  c.tool_hover = rgb(0xFFFFFF).with_alpha(0.08f);
  c.chip_bg = rgb(0xFFFFFF).with_alpha(0.05f);
  c.chip_border = rgb(0xFFFFFF).with_alpha(0.12f);
  c.chip_marker = rgb(0x9898A4);
  c.chip_active_bg = rgb(0x9B8CFF).with_alpha(0.22f);
  c.chip_active_border = rgb(0x9B8CFF);
  c.chip_active_marker = rgb(0x9B8CFF);
  return c;
}

ThemeColors ThemeColors::light() {
  ThemeColors c;
  c.window_bg = rgb(0xF6F6F8);
  c.tooltip_bg = rgb(0xFFFFFF);
  c.key_cap_bg = rgb(0xE6E6EB);
  c.border = rgb(0x000000).with_alpha(0.12f);
  c.text = rgb(0x1C1C21);
  c.text_secondary = rgb(0x6B6B76);
  c.accent = rgb(0x6E5BFF);
  c.tool_selected = rgb(0x6E5BFF).with_alpha(0.20f);
  c.tool_hover = rgb(0x000000).with_alpha(0.06f);
  c.chip_bg = rgb(0x000000).with_alpha(0.03f);
  c.chip_border = rgb(0x000000).with_alpha(0.14f);
  c.chip_marker = rgb(0x8A8A94);
  c.chip_active_bg = rgb(0x6E5BFF).with_alpha(0.14f);
  c.chip_active_border = rgb(0x6E5BFF);
  c.chip_active_marker = rgb(0x6E5BFF);
  return c;
}

}  // namespace pivra::toolkit
