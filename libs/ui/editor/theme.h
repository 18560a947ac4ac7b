#pragma once
// The editor's colours: 31 roles in a light and a dark set, built for every
// frame from the theme setting (dark, light, or the desktop's appearance)
// and handed by value to every builder of the window. The slots are the
// toolkit's theme slots, in their order.
//
// Some panels name a slot by what they paint with it: surface is panel_bg,
// popover panel_glass_bg, hover_fill hover_bg, fill_strong control_bg,
// border_strong divider, text_muted text_tertiary, accent_soft
// accent_active_bg, accent_faint accent_tint, waveform white_translucent,
// timeline_panel surface_1, timeline_well surface_2, clip_fill indigo,
// clip_border indigo_alt, toolbar_bg bar_bg.

#include <cstddef>

#include "gui/app.h"
#include "gui/geometry.h"
#include "model/settings/settings.h"
#include "ui/toolkit/theme.h"

namespace pivra::editor {

struct EditorTheme {
  gui::Rgba window_bg, panel_bg, panel_glass_bg, hover_bg, control_bg, border, divider, shade, text,
      text_secondary, text_tertiary, text_disabled, on_accent, accent, accent_hover, accent_active_bg,
      accent_tint, danger, success, warning, danger_alt, info, accent_strong, white_translucent, surface_1,
      surface_2, indigo, indigo_alt, surface_3, bar_bg, accent_glow;
  bool dark = true;

  static EditorTheme of(bool dark);
  // The shared widgets' colours (tooltips, chips) of the same appearance.
  toolkit::ThemeColors tip_colors() const;
  // The set the theme setting chooses; `system` follows the window's appearance.
  static EditorTheme for_setting(settings::Theme theme, gui::App& app);
};
inline constexpr std::size_t kThemeSlots = 31;

}  // namespace pivra::editor
