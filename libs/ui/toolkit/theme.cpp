#include "ui/toolkit/theme.h"

#include <array>

namespace pivra::toolkit {

namespace {

// The colours as 0xRRGGBBAA, in the order of ThemeColors' fields.
ThemeColors from_rgba(const std::array<std::uint32_t, 15>& c) {
  auto at = [&](std::size_t i) { return gui::rgba(c[i]); };
  return {at(0), at(1), at(2),  at(3),  at(4),  at(5),  at(6), at(7),
          at(8), at(9), at(10), at(11), at(12), at(13), at(14)};
}

// Alphas as bytes: 0.92 → 0xEB, 0.85 → 0xD9, 0.07 → 0x12, 0.06 → 0x0F, 0.12 → 0x1F, 0.14 → 0x24,
// 0.25 → 0x40, 0.40 → 0x66, 0.35 → 0x59, 0.15 → 0x26, 0.65 → 0xA6, 0.60 → 0x99, 0.32 → 0x52, 0.20 → 0x33.
constexpr ThemeSlots kDarkSlots = {
    0x08080BFF, 0x131318FF, 0x121218EB, 0xFFFFFF12, 0x25252CFF, 0xFFFFFF0F, 0xFFFFFF1F, 0xFFFFFF12,
    0xF4F4F6FF, 0x9898A4FF, 0x8A8A94FF, 0x8A8A94FF, 0x08080BFF, 0x9B8CFFFF, 0xB0A4FFFF, 0x9B8CFF66,
    0x9B8CFF24, 0xFF453AFF, 0x30D158FF, 0xFFD60AFF, 0xFF453AFF, 0x64D2FFFF, 0x9B8CFFA6, 0xFFFFFF52,
    0x0C0C10FF, 0x020203FF, 0x2D4FE0FF, 0x5B7AF0FF, 0x020203FF, 0x0F0F14FF, 0x9B8CFF40,
};
constexpr ThemeSlots kLightSlots = {
    0xF5F5F7FF, 0xFFFFFFFF, 0xFFFFFFD9, 0x0000000F, 0xDBDBE1FF, 0x00000024, 0x00000040, 0x00000040,
    0x1D1D1FFF, 0x4A4A50FF, 0x6E6E73FF, 0xA8A8B0FF, 0xFFFFFFFF, 0x6C5CE7FF, 0x7F71EAFF, 0x6C5CE759,
    0x6C5CE726, 0xD70015FF, 0x248A3DFF, 0x9A6A00FF, 0xD70015FF, 0x0A84FFFF, 0x6C5CE799, 0xFFFFFF66,
    0xE8E8EDFF, 0xF4F4F6FF, 0x3051D6FF, 0x2440B0FF, 0xE4E4EAFF, 0xFFFFFFFF, 0x6C5CE733,
};

}  // namespace

const ThemeSlots& theme_slots(bool dark) { return dark ? kDarkSlots : kLightSlots; }

ThemeColors ThemeColors::dark() {
  return from_rgba({
      0x16161BFF, 0x25252CFF, 0x3A3A44FF, 0xFFFFFF1A, 0xF4F4F6FF, 0x9898A4FF, 0x9B8CFFFF,  // window, text
      0x9B8CFF4D, 0xFFFFFF14,                                                              // tools
      0xFFFFFF0D, 0xFFFFFF1F, 0x9898A4FF, 0x9B8CFF38, 0x9B8CFFFF, 0x9B8CFFFF,              // chips
  });
}

ThemeColors ThemeColors::light() {
  return from_rgba({
      0xF6F6F8FF, 0xFFFFFFFF, 0xE6E6EBFF, 0x0000001F, 0x1C1C21FF, 0x6B6B76FF, 0x6E5BFFFF,  // window, text
      0x6E5BFF33, 0x0000000F,                                                              // tools
      0x00000008, 0x00000024, 0x8A8A94FF, 0x6E5BFF24, 0x6E5BFFFF, 0x6E5BFFFF,              // chips
  });
}

}  // namespace pivra::toolkit
