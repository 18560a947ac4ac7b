#pragma once
// The 31 theme colours of the capture companions (permissions, camera
// bubble, speaker notes, pickers) by role, in a light and a dark column.
// Which column a window takes follows the theme setting: dark, light, or
// the desktop's appearance for "system".

#include <array>
#include <cstddef>

#include "gui/geometry.h"

namespace pivra::toolkit {

struct ThemePalette {
  gui::Rgba background, panel, panel_translucent, hover, control, hairline, divider, border, text, text_muted,
      text_faint, text_disabled, inverse, accent, accent_hover, accent_selection, accent_soft, record, success,
      warning, error, info, accent_strong, glass, canvas, deep, brand, brand_hover, well, card, accent_ring;

  static constexpr std::size_t kColours = 31;

  static const ThemePalette& light();
  static const ThemePalette& dark();
  static const ThemePalette& of(bool dark) { return dark ? ThemePalette::dark() : ThemePalette::light(); }
};

}  // namespace pivra::toolkit
