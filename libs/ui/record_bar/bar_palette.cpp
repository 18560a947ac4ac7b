#include "ui/record_bar/bar_palette.h"

#include <array>

namespace pivra::record_bar {

namespace {

struct Slot {
  std::uint32_t rgb;
  float alpha;
};

// In the order of BarPalette's members.
BarPalette from_slots(const std::array<Slot, 31>& s) {
  auto c = [&](std::size_t i) { return gui::rgb(s[i].rgb).with_alpha(s[i].alpha); };
  return {c(0),  c(1),  c(2),  c(3),  c(4),  c(5),  c(6),  c(7),  c(8),  c(9),  c(10),
          c(11), c(12), c(13), c(14), c(15), c(16), c(17), c(18), c(19), c(20), c(21),
          c(22), c(23), c(24), c(25), c(26), c(27), c(28), c(29), c(30)};
}

}  // namespace

BarPalette BarPalette::dark() {
  static const BarPalette palette = from_slots({{
      {0x08080B, 1},    {0x131318, 1},    {0x121218, 0.92f}, {0xFFFFFF, 0.07f}, {0x25252C, 1},
      {0xFFFFFF, 0.06f}, {0xFFFFFF, 0.12f}, {0xFFFFFF, 0.07f}, {0xF4F4F6, 1},    {0x9898A4, 1},
      {0x8A8A94, 1},    {0x8A8A94, 1},    {0x08080B, 1},    {0x9B8CFF, 1},    {0xB0A4FF, 1},
      {0x9B8CFF, 0.40f}, {0x9B8CFF, 0.14f}, {0xFF453A, 1},    {0x30D158, 1},    {0xFFD60A, 1},
      {0xFF453A, 1},    {0x64D2FF, 1},    {0x9B8CFF, 0.65f}, {0xFFFFFF, 0.32f}, {0x0C0C10, 1},
      {0x020203, 1},    {0x2D4FE0, 1},    {0x5B7AF0, 1},    {0x020203, 1},    {0x0F0F14, 1},
      {0x9B8CFF, 0.25f},
  }});
  return palette;
}

BarPalette BarPalette::light() {
  static const BarPalette palette = from_slots({{
      {0xF5F5F7, 1},    {0xFFFFFF, 1},    {0xFFFFFF, 0.85f}, {0x000000, 0.06f}, {0xDBDBE1, 1},
      {0x000000, 0.14f}, {0x000000, 0.25f}, {0x000000, 0.25f}, {0x1D1D1F, 1},    {0x4A4A50, 1},
      {0x6E6E73, 1},    {0xA8A8B0, 1},    {0xFFFFFF, 1},    {0x6C5CE7, 1},    {0x7F71EA, 1},
      {0x6C5CE7, 0.35f}, {0x6C5CE7, 0.15f}, {0xD70015, 1},    {0x248A3D, 1},    {0x9A6A00, 1},
      {0xD70015, 1},    {0x0A84FF, 1},    {0x6C5CE7, 0.60f}, {0xFFFFFF, 0.40f}, {0xE8E8ED, 1},
      {0xF4F4F6, 1},    {0x3051D6, 1},    {0x2440B0, 1},    {0xE4E4EA, 1},    {0xFFFFFF, 1},
      {0x6C5CE7, 0.20f},
  }});
  return palette;
}

BarPalette BarPalette::for_theme(settings::Theme theme, gui::Appearance appearance) {
  const bool dark_set =
      theme == settings::Theme::dark || (theme == settings::Theme::system && appearance == gui::Appearance::Dark);
  return dark_set ? dark() : light();
}

bool BarPalette::is_dark() const { return base == dark().base; }

toolkit::ThemeColors BarPalette::tip_colors() const {
  toolkit::ThemeColors c = is_dark() ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
  c.tooltip_bg = surface;
  c.key_cap_bg = control;
  c.border = border_strong;
  c.text = text;
  c.text_secondary = text_secondary;
  c.accent = accent;
  return c;
}

}  // namespace pivra::record_bar
