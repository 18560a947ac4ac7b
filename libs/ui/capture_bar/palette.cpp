#include "ui/capture_bar/palette.h"

#include <array>
#include <cstdint>

namespace pivra::capture_bar {

namespace {

// The 31 slots as 0xRRGGBBAA, in the order of BarPalette's fields.
using Slots = std::array<std::uint32_t, 31>;

BarPalette from_slots(const Slots& s, bool dark) {
  auto c = [&](std::size_t i) { return gui::rgba(s[i]); };
  return {c(0),  c(1),  c(2),  c(3),  c(4),  c(5),  c(6),  c(7),  c(8),  c(9),  c(10),
          c(11), c(12), c(13), c(14), c(15), c(16), c(17), c(18), c(19), c(20), c(21),
          c(22), c(23), c(24), c(25), c(26), c(27), c(28), c(29), c(30), dark};
}

// Alphas as bytes: 0.92 → 0xEB, 0.85 → 0xD9, 0.07 → 0x12, 0.06 → 0x0F, 0.12 → 0x1F, 0.14 → 0x24,
// 0.25 → 0x40, 0.40 → 0x66, 0.35 → 0x59, 0.15 → 0x26, 0.65 → 0xA6, 0.60 → 0x99, 0.32 → 0x52, 0.20 → 0x33.
constexpr Slots kDark = {
    0x08080BFF, 0x131318FF, 0x121218EB, 0xFFFFFF12, 0x25252CFF, 0xFFFFFF0F, 0xFFFFFF1F, 0xFFFFFF12,
    0xF4F4F6FF, 0x9898A4FF, 0x8A8A94FF, 0x8A8A94FF, 0x08080BFF, 0x9B8CFFFF, 0xB0A4FFFF, 0x9B8CFF66,
    0x9B8CFF24, 0xFF453AFF, 0x30D158FF, 0xFFD60AFF, 0xFF453AFF, 0x64D2FFFF, 0x9B8CFFA6, 0xFFFFFF52,
    0x0C0C10FF, 0x020203FF, 0x2D4FE0FF, 0x5B7AF0FF, 0x020203FF, 0x0F0F14FF, 0x9B8CFF40,
};
constexpr Slots kLight = {
    0xF5F5F7FF, 0xFFFFFFFF, 0xFFFFFFD9, 0x0000000F, 0xDBDBE1FF, 0x00000024, 0x00000040, 0x00000040,
    0x1D1D1FFF, 0x4A4A50FF, 0x6E6E73FF, 0xA8A8B0FF, 0xFFFFFFFF, 0x6C5CE7FF, 0x7F71EAFF, 0x6C5CE759,
    0x6C5CE726, 0xD70015FF, 0x248A3DFF, 0x9A6A00FF, 0xD70015FF, 0x0A84FFFF, 0x6C5CE799, 0xFFFFFF66,
    0xE8E8EDFF, 0xF4F4F6FF, 0x3051D6FF, 0x2440B0FF, 0xE4E4EAFF, 0xFFFFFFFF, 0x6C5CE733,
};

}  // namespace

BarPalette BarPalette::dark_set() { return from_slots(kDark, true); }
BarPalette BarPalette::light_set() { return from_slots(kLight, false); }

BarPalette BarPalette::for_theme(settings::Theme theme, gui::Appearance appearance) {
  const bool dark = theme == settings::Theme::dark ||
                    (theme == settings::Theme::system && appearance == gui::Appearance::Dark);
  return dark ? dark_set() : light_set();
}

toolkit::ThemeColors BarPalette::tip_colors() const {
  return dark ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
}

}  // namespace pivra::capture_bar
