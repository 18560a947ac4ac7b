#pragma once
// The colours the dropdown draws with: the slots of the bars' dark and light
// sets that its panels use, chosen on every render from the theme setting
// and the window's appearance. The fixed blue of a hovered row is the same
// in both.

#include "gui/appearance.h"
#include "gui/geometry.h"
#include "model/settings/settings.h"

namespace pivra::bar_dropdown {

struct DropdownPalette {
  gui::Rgba bar_bg, hover, control, subtle, border, text, text_secondary, text_muted;

  static DropdownPalette dark();
  static DropdownPalette light();
  // Light for the light theme, and for the system theme while the windows look light.
  static DropdownPalette for_theme(settings::Theme theme, gui::Appearance appearance);
};

// A hovered menu row: this blue with white text.
gui::Rgba row_hover_blue();
gui::Rgba row_hover_text();

}  // namespace pivra::bar_dropdown
