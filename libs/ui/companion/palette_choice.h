#pragma once
// The palette a companion window draws with: the theme setting's column, or
// for "system" the desktop's current appearance.

#include "gui/appearance.h"
#include "model/settings/settings.h"
#include "ui/toolkit/palette.h"

namespace pivra::companion {

inline const toolkit::ThemePalette& palette_for(settings::Theme theme, gui::App& app) {
  switch (theme) {
    case settings::Theme::dark: return toolkit::ThemePalette::dark();
    case settings::Theme::light: return toolkit::ThemePalette::light();
    case settings::Theme::system: break;
  }
  return toolkit::ThemePalette::of(gui::window_appearance(app) == gui::Appearance::Dark);
}

}  // namespace pivra::companion
