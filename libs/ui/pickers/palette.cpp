#include "ui/pickers/palette.h"

#include <cstdint>

namespace pivra::pickers {

namespace {

// 0xRRGGBB and an alpha out of 255.
constexpr gui::Rgba c(std::uint32_t hex, std::uint32_t alpha = 255) {
  return {float((hex >> 16) & 0xFF) / 255.0f, float((hex >> 8) & 0xFF) / 255.0f, float(hex & 0xFF) / 255.0f,
          float(alpha) / 255.0f};
}

// Index by index: light, then dark.
constexpr gui::Rgba kTable[31][2] = {
    {c(0xF5F5F7), c(0x08080B)},           {c(0xFFFFFF), c(0x131318)},
    {c(0xFFFFFF, 217), c(0x121218, 235)}, {c(0x000000, 15), c(0xFFFFFF, 18)},
    {c(0xDBDBE1), c(0x25252C)},           {c(0x000000, 36), c(0xFFFFFF, 15)},
    {c(0x000000, 64), c(0xFFFFFF, 31)},   {c(0x000000, 64), c(0xFFFFFF, 18)},
    {c(0x1D1D1F), c(0xF4F4F6)},           {c(0x4A4A50), c(0x9898A4)},
    {c(0x6E6E73), c(0x8A8A94)},           {c(0xA8A8B0), c(0x8A8A94)},
    {c(0xFFFFFF), c(0x08080B)},           {c(0x6C5CE7), c(0x9B8CFF)},
    {c(0x7F71EA), c(0xB0A4FF)},           {c(0x6C5CE7, 89), c(0x9B8CFF, 102)},
    {c(0x6C5CE7, 38), c(0x9B8CFF, 36)},   {c(0xD70015), c(0xFF453A)},
    {c(0x248A3D), c(0x30D158)},           {c(0x9A6A00), c(0xFFD60A)},
    {c(0xD70015), c(0xFF453A)},           {c(0x0A84FF), c(0x64D2FF)},
    {c(0x6C5CE7, 153), c(0x9B8CFF, 166)}, {c(0xFFFFFF, 102), c(0xFFFFFF, 82)},
    {c(0xE8E8ED), c(0x0C0C10)},           {c(0xF4F4F6), c(0x020203)},
    {c(0x3051D6), c(0x2D4FE0)},           {c(0x2440B0), c(0x5B7AF0)},
    {c(0xE4E4EA), c(0x020203)},           {c(0xFFFFFF), c(0x0F0F14)},
    {c(0x6C5CE7, 51), c(0x9B8CFF, 64)},
};

ThemePalette column(int which) {
  ThemePalette p;
  for (std::size_t i = 0; i < p.colors.size(); ++i) p.colors[i] = kTable[i][which];
  return p;
}

}  // namespace

const ThemePalette& ThemePalette::light() {
  static const ThemePalette p = column(0);
  return p;
}

const ThemePalette& ThemePalette::dark() {
  static const ThemePalette p = column(1);
  return p;
}

const ThemePalette& palette_for(settings::Theme theme, gui::Appearance appearance) {
  switch (theme) {
    case settings::Theme::dark: return ThemePalette::dark();
    case settings::Theme::light: return ThemePalette::light();
    case settings::Theme::system: break;
  }
  return appearance == gui::Appearance::Dark ? ThemePalette::dark() : ThemePalette::light();
}

const ThemePalette& palette_for(settings::Theme theme, gui::App& app) {
  return palette_for(theme, gui::window_appearance(app));
}

}  // namespace pivra::pickers
