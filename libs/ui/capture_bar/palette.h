#pragma once
// The colours of the two bars and their dropdown, built on every render from
// the theme setting and the window appearance: one dark and one light set of
// 31 slots.

#include "gui/appearance.h"
#include "gui/geometry.h"
#include "model/settings/settings.h"
#include "ui/toolkit/theme.h"

namespace pivra::capture_bar {

struct BarPalette {
  gui::Rgba base, surface, bar_bg, hover, control, subtle, border_strong, border, text, text_secondary,
      text_muted, text_faint, on_accent, accent, accent_hover, accent_border, accent_soft, record, success,
      warning, danger, info, accent_strong, white_overlay, input_bg, inset, link, link_hover, well, card,
      accent_faint;
  bool dark = true;

  static BarPalette dark_set();
  static BarPalette light_set();
  // Dark for the dark theme, and for the system theme while the windows look dark.
  static BarPalette for_theme(settings::Theme theme, gui::Appearance appearance);

  // The colours the toolkit's hover tips draw with, in this palette's look.
  toolkit::ThemeColors tip_colors() const;
};

}  // namespace pivra::capture_bar
