#pragma once
// The 31 colours every element of the annotation window draws its chrome
// with, light or dark, built anew on every render from the theme setting
// and the window's appearance.

#include "gui/appearance.h"
#include "gui/geometry.h"
#include "model/settings/settings.h"
#include "ui/toolkit/theme.h"

namespace pivra::shot_annotate {

struct ThemeColors {
  gui::Rgba window_bg, panel_bg, bar_bg, hover_bg, border, active_bg, border_strong, divider;
  gui::Rgba text, text_secondary, text_muted, text_disabled, on_accent, accent, accent_hover, accent_ring;
  gui::Rgba accent_soft, danger, success, warning, error, info, accent_strong, white_overlay;
  gui::Rgba bg_alt, bg_deep, blue, blue_strong, bg_inset, bg_raised, accent_faint;

  // Light for the light theme, or the system theme on a light window; dark otherwise.
  static ThemeColors of(settings::Theme theme, gui::Appearance appearance);
  static ThemeColors light();
  static ThemeColors dark();
};

// The roles the side panel's builders paint with, taken from the window's
// colours; `theme` keeps the full set for the builders that name its slots,
// `tips` the toolkit's colours the hover tips are drawn in.
struct ShotPanelColors {
  gui::Rgba panel_bg, surface_bg, border, chip_bg, chip_hover_bg, accent, text_on_accent, text_muted, text_dim, text;
  gui::Rgba item_selected_bg, primary_button_text;
  ThemeColors theme;
  toolkit::ThemeColors tips;

  static ShotPanelColors of(const ThemeColors& colors);
};

}  // namespace pivra::shot_annotate
