#pragma once
// The colour set a view renders with and hands to the shared widgets. The
// views own how it is filled; dark() and light() are the two appearances.

#include <array>
#include <cstdint>

#include "gui/geometry.h"

namespace pivra::toolkit {

// The application's theme colours by slot (31, the same slots for every
// window that draws with the theme): the dark or the light set, as
// 0xRRGGBBAA.
using ThemeSlots = std::array<std::uint32_t, 31>;
const ThemeSlots& theme_slots(bool dark);

struct ThemeColors {
  // Windows, text and tooltips.
  gui::Rgba window_bg, tooltip_bg, key_cap_bg, border, text, text_secondary, accent;
  // Tool buttons: the active tool's background, and any tool's under the pointer.
  gui::Rgba tool_selected, tool_hover;
  // Position chips: neutral and highlighted background, border and marker.
  gui::Rgba chip_bg, chip_border, chip_marker;
  gui::Rgba chip_active_bg, chip_active_border, chip_active_marker;

  static ThemeColors dark();
  static ThemeColors light();
};

}  // namespace pivra::toolkit
