#pragma once
// Position chips: the grids from which the camera picture-in-picture
// placement (eight anchors, no centre) and the screenshot background's
// gradient position (nine anchors) are picked. 40 × 28 chips with a tip
// naming the position; the selected one is highlighted.

#include <cstdint>
#include <functional>
#include <string_view>

#include "gui/element.h"
#include "gui/geometry.h"
#include "ui/toolkit/theme.h"

namespace pivra::toolkit::widgets {

struct PositionInfo {
  std::string_view id;          // the element id
  std::string_view tooltip_id;  // the message id of the tip
  gui::Point marker;            // placement chips: the marker's left and top inside the chip
};

inline constexpr std::uint8_t kPipPositions = 8;
inline constexpr std::uint8_t kGradientPositions = 9;

// Positions past the end of a table count as its last.
const PositionInfo& pip_position(std::uint8_t position);
const PositionInfo& gradient_position(std::uint8_t position);

// Stores the clicked position in the inspected model and redraws its view.
using PositionPick = std::function<void(std::uint8_t position, gui::Window&, gui::App&)>;

// `neutral`: the row shows every chip unhighlighted, the selected one too.
gui::Element pip_position_chip(std::uint8_t position, std::uint8_t selected, bool neutral,
                               const ThemeColors& colors, PositionPick pick);
gui::Element gradient_position_chip(std::uint8_t position, std::uint8_t selected,
                                    const ThemeColors& colors, PositionPick pick);

}  // namespace pivra::toolkit::widgets
