#pragma once
// The 31-colour theme palette of the home, recents and about windows, in a
// light and a dark variant. Entries are named by their number, as the
// windows' layouts use them; the comments say what each usually paints.

#include <array>
#include <cstddef>
#include <string>

#include "gui/app.h"
#include "gui/appearance.h"
#include "gui/element.h"
#include "gui/geometry.h"
#include "model/settings/settings.h"
#include "ui/toolkit/theme.h"

namespace pivra::state {
class AppState;
}

namespace pivra::home {

inline constexpr std::size_t kPaletteSize = 31;

struct Palette {
  std::array<gui::Rgba, kPaletteSize> entries;
  bool dark = false;

  gui::Rgba operator[](std::size_t i) const { return entries.at(i); }

  static Palette light();
  static Palette dark_variant();
};

// Dark for the dark theme, and for the system theme when the desktop is dark.
bool use_dark(settings::Theme theme, gui::Appearance appearance);
Palette palette_for(settings::Theme theme, gui::Appearance appearance);
// The palette of the state's theme setting and the desktop's current
// appearance (light without a state).
Palette palette_of(const state::AppState* st, gui::App& app);
// The toolkit's colour set in the palette's colours, for the shared widgets.
toolkit::ThemeColors theme_colors(const Palette& p);
// The root of the three windows: full size, a column on entry 0 in the text
// colour of entry 8, with the 52 points of top padding of a title bar.
gui::Element window_root(std::string id, const Palette& p);
// The red "Delete Recording" button of a card or row that asks for
// confirmation; the caller adds its click.
gui::Element confirm_delete_button(std::string id, float height, float padding_x, const Palette& p);

}  // namespace pivra::home
