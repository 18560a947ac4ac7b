#pragma once
// What the home, recents and about windows draw with: the theme palette of
// their theme setting, and the few pieces all three share.

#include <string>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/geometry.h"
#include "ui/pickers/palette.h"
#include "ui/toolkit/theme.h"

namespace pivra::state {
class AppState;
}

namespace pivra::home {

// The pickers' theme palette: the same 31 colours, entries named by number
// as these windows' layouts use them.
using Palette = pickers::ThemePalette;

// The palette of the state's theme setting and the desktop's current
// appearance (light without a state).
const Palette& palette_of(const state::AppState* st, gui::App& app);
// The toolkit's colour set in the palette's colours, for the shared widgets.
toolkit::ThemeColors theme_colors(const Palette& p);
// The root of the three windows: full size, a column on entry 0 in the text
// colour of entry 8, with the 52 points of top padding of a title bar.
gui::Element window_root(std::string id, const Palette& p);
// The red "Delete Recording" button of a card or row that asks for
// confirmation; the caller adds its click.
gui::Element confirm_delete_button(std::string id, float height, float padding_x, const Palette& p);

}  // namespace pivra::home
