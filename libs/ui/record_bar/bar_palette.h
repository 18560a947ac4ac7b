#pragma once
// The colours of the bars (the record bar, the capture control bar and its
// dropdown): a dark and a light set of 31 slots, chosen on every render from
// the theme setting and the desktop's appearance.

#include "gui/appearance.h"
#include "gui/geometry.h"
#include "model/settings/settings.h"
#include "ui/toolkit/theme.h"

namespace pivra::record_bar {

struct BarPalette {
  gui::Rgba base, surface, bar_bg, hover, control, subtle, border_strong, border, text, text_secondary, text_muted,
      text_faint, on_accent, accent, accent_hover, accent_border, accent_soft, record, success, warning, danger, info,
      accent_strong, white_overlay, input_bg, inset, link, link_hover, well, card, accent_faint;

  static BarPalette dark();
  static BarPalette light();
  // Dark when the theme is dark, or follows the system while the desktop is dark.
  static BarPalette for_theme(settings::Theme theme, gui::Appearance appearance);

  // The tooltip colours of the toolkit's chip tips in this set.
  toolkit::ThemeColors tip_colors() const;
  bool is_dark() const;
};

}  // namespace pivra::record_bar
