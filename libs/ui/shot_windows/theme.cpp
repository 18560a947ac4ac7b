#include "ui/shot_windows/theme.h"

#include "ui/pickers/picker_common.h"

namespace pivra::shot_windows {

const pickers::ThemePalette& shot_palette(const StateHandle& app, gui::App& a) { return pickers::palette_of(app, a); }

toolkit::ThemeColors shot_tip_colors(const pickers::ThemePalette& p) { return pickers::toolkit_colors(p); }

}  // namespace pivra::shot_windows
