#pragma once
// A take dressed as an export bench and the size estimate's test both dress
// it: zoomed in twice, over the second sixth and over the third quarter of
// its `ms`, each zoom easing in and out over 600 ms, bare or on a wallpaper
// card with padding, rounded corners and a shadow.

#include <cstdint>

#include "model/project/edit_decision.h"

namespace pivra::render_export::testing {

// The card alone: a wallpaper, padding, rounded corners and a shadow.
inline void set_on_a_wallpaper_card(project::EditDecision& edit) {
  edit.bg.fill = project::BackgroundFill::wallpaper;
  edit.bg.color = "#22466E";
  edit.bg.color2 = "#8A5A9A";
  edit.bg.padding = 0.08f;
  edit.bg.shadow = 0.4f;
  edit.bg.radius = 12;
}

// The two zooms alone, on a new project's plain background (the screen fills
// the picture), as the editor opens a take.
inline void zoom_twice(project::EditDecision& edit, std::uint64_t ms) {
  edit.zooms = {{1, ms / 6, ms / 3, 600, 600, {0.3, 0.4}, 2.0, true, true},
                {2, ms / 2, ms * 3 / 4, 600, 600, {0.7, 0.6}, 1.6, true, true}};
}

inline void zoom_twice_on_a_card(project::EditDecision& edit, std::uint64_t ms) {
  zoom_twice(edit, ms);
  set_on_a_wallpaper_card(edit);
}

}  // namespace pivra::render_export::testing
