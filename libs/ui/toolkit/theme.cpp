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

}  // namespace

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
