#pragma once
// The size of the capture control bar's window, estimated from the
// translated chip labels before any layout: the window is sized first and
// the chips are then laid out inside it.

#include <string_view>

#include "gui/geometry.h"

namespace pivra::capture_bar {

// The chip width of a label: 16 px, plus 6.4 px per character below code
// point 128 and 10 px per other character, clamped to 56..136.
inline constexpr float kChipMinWidth = 56;
inline constexpr float kChipMaxWidth = 136;
inline constexpr float kChevronWidth = 14;
float label_estimate(std::string_view label);
// The same for the translation of a message id.
float message_estimate(std::string_view message_id);

struct BarShape {
  bool labeled = false;
  bool screenshot_mode = false;
  bool clean_desktop = false;  // recording mode with a display source
};

// Width taken up to the next whole pixel; height 80 labeled, 64 compact.
gui::Size bar_size(const BarShape& shape);

}  // namespace pivra::capture_bar
