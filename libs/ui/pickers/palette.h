#pragma once
// The theme palette the picker and guide windows draw with: 31 colours by
// role, a light and a dark column, chosen by the theme setting (the desktop's
// appearance decides for "system").

#include <array>
#include <cstddef>

#include "gui/appearance.h"
#include "gui/geometry.h"
#include "model/settings/settings.h"
#include "ui/toolkit/theme.h"

namespace pivra::pickers {

struct ThemePalette {
  std::array<gui::Rgba, 31> colors;

  // The roles these windows name.
  gui::Rgba panel() const { return colors[1]; }
  gui::Rgba panel_translucent() const { return colors[2]; }
  gui::Rgba hover() const { return colors[3]; }
  gui::Rgba control() const { return colors[4]; }
  gui::Rgba hairline() const { return colors[5]; }
  gui::Rgba border() const { return colors[7]; }
  gui::Rgba text() const { return colors[8]; }
  gui::Rgba text_muted() const { return colors[9]; }
  gui::Rgba text_faint() const { return colors[10]; }
  gui::Rgba inverse() const { return colors[12]; }
  gui::Rgba accent() const { return colors[13]; }
  gui::Rgba accent_selection() const { return colors[15]; }
  gui::Rgba record() const { return colors[17]; }
  gui::Rgba success() const { return colors[18]; }
  gui::Rgba warning() const { return colors[19]; }
  gui::Rgba error() const { return colors[20]; }

  static const ThemePalette& light();
  static const ThemePalette& dark();
};

// dark and light pick their column; system follows the window appearance.
const ThemePalette& palette_for(settings::Theme theme, gui::Appearance appearance);
// The same with the application's current appearance.
const ThemePalette& palette_for(settings::Theme theme, gui::App& app);

// The toolkit's colour set in the palette's colours, for the shared widgets
// (text fields, tips) of the windows that draw with it.
toolkit::ThemeColors toolkit_colors(const ThemePalette& p);

}  // namespace pivra::pickers
