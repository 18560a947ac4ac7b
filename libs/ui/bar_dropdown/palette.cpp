#include "ui/bar_dropdown/palette.h"

namespace pivra::bar_dropdown {

namespace {
gui::Rgba with(std::uint32_t hex, float alpha) { return gui::rgb(hex).with_alpha(alpha); }
}  // namespace

DropdownPalette DropdownPalette::dark() {
  return {with(0x121218, 0.92f), with(0xFFFFFF, 0.07f), with(0x25252C, 1), with(0xFFFFFF, 0.06f),
          with(0xFFFFFF, 0.07f), with(0xF4F4F6, 1),     with(0x9898A4, 1), with(0x8A8A94, 1)};
}

DropdownPalette DropdownPalette::light() {
  return {with(0xFFFFFF, 0.85f), with(0x000000, 0.06f), with(0xDBDBE1, 1), with(0x000000, 0.14f),
          with(0x000000, 0.25f), with(0x1D1D1F, 1),     with(0x4A4A50, 1), with(0x6E6E73, 1)};
}

DropdownPalette DropdownPalette::for_theme(settings::Theme theme, gui::Appearance appearance) {
  const bool light = theme == settings::Theme::light ||
                     (theme == settings::Theme::system && appearance == gui::Appearance::Light);
  return light ? DropdownPalette::light() : DropdownPalette::dark();
}

gui::Rgba row_hover_blue() { return gui::rgb(0x0A84FF); }
gui::Rgba row_hover_text() { return gui::white(); }

}  // namespace pivra::bar_dropdown
