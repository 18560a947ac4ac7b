#pragma once
// The colours of the screenshot windows: the theme palette by slot (the
// light or the dark set, chosen on every frame from the theme setting and
// the desktop's appearance, so an open window follows a change on its next
// frame) and the few fixed colours the floating windows draw on any theme.

#include <string>

#include "gui/element.h"
#include "gui/geometry.h"
#include "ui/pickers/palette.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/theme.h"

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

// The palette a screenshot window draws this frame with.
const pickers::ThemePalette& shot_palette(const StateHandle& app, gui::App& a);
// The shared widgets' colours (tips) in that palette.
toolkit::ThemeColors shot_tip_colors(const pickers::ThemePalette& p);

// A text button of the floating windows (the takeover prompt, the scrolling
// bar): the accent fill for the primary one, the control fill otherwise.
gui::Element shot_button(std::string id, std::string label, bool primary, const pickers::ThemePalette& p,
                         gui::Listener<gui::ClickEvent> on_click);

// The corner buttons over a picture (a pin's close and edit), on any theme.
inline gui::Rgba corner_button_bg() { return gui::rgba(0x08080BD8); }
inline gui::Rgba corner_button_hover() { return gui::rgba(0x1C1C22F0); }
inline gui::Rgba corner_button_border() { return gui::rgba(0xFFFFFF22); }
inline gui::Rgba corner_button_icon() { return gui::rgba(0xFFFFFFF2); }
// Behind a pin's menu, and its shadow.
inline gui::Rgba menu_scrim() { return gui::rgba(0x00000055); }
inline gui::Rgba menu_shadow() { return gui::rgba(0x00000066); }

}  // namespace pivra::shot_windows
