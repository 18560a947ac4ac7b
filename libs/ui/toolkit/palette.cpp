#include "ui/toolkit/palette.h"

#include <utility>

namespace pivra::toolkit {

namespace {

static_assert(sizeof(ThemePalette) == ThemePalette::kColours * sizeof(gui::Rgba), "one member per role");

// 0xRRGGBBAA per role, in member order.
ThemePalette from_hex(const std::array<std::uint32_t, ThemePalette::kColours>& hex) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return ThemePalette{gui::rgba(hex[I])...};
  }(std::make_index_sequence<ThemePalette::kColours>{});
}

}  // namespace

const ThemePalette& ThemePalette::light() {
  static const ThemePalette p = from_hex({
      0xF5F5F7FF, 0xFFFFFFFF, 0xFFFFFFD9, 0x0000000F, 0xDBDBE1FF, 0x00000024, 0x00000040, 0x00000040,  // 0-7
      0x1D1D1FFF, 0x4A4A50FF, 0x6E6E73FF, 0xA8A8B0FF, 0xFFFFFFFF, 0x6C5CE7FF, 0x7F71EAFF, 0x6C5CE759,  // 8-15
      0x6C5CE726, 0xD70015FF, 0x248A3DFF, 0x9A6A00FF, 0xD70015FF, 0x0A84FFFF, 0x6C5CE799, 0xFFFFFF66,  // 16-23
      0xE8E8EDFF, 0xF4F4F6FF, 0x3051D6FF, 0x2440B0FF, 0xE4E4EAFF, 0xFFFFFFFF, 0x6C5CE733,              // 24-30
  });
  return p;
}

const ThemePalette& ThemePalette::dark() {
  static const ThemePalette p = from_hex({
      0x08080BFF, 0x131318FF, 0x121218EB, 0xFFFFFF12, 0x25252CFF, 0xFFFFFF0F, 0xFFFFFF1F, 0xFFFFFF12,  // 0-7
      0xF4F4F6FF, 0x9898A4FF, 0x8A8A94FF, 0x8A8A94FF, 0x08080BFF, 0x9B8CFFFF, 0xB0A4FFFF, 0x9B8CFF66,  // 8-15
      0x9B8CFF24, 0xFF453AFF, 0x30D158FF, 0xFFD60AFF, 0xFF453AFF, 0x64D2FFFF, 0x9B8CFFA6, 0xFFFFFF52,  // 16-23
      0x0C0C10FF, 0x020203FF, 0x2D4FE0FF, 0x5B7AF0FF, 0x020203FF, 0x0F0F14FF, 0x9B8CFF40,              // 24-30
  });
  return p;
}

}  // namespace pivra::toolkit
