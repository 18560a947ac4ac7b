#include "model/project/overlay_mode.h"

#include <array>

namespace pivra::overlay {

namespace {

using S = OverlayShape;
using M = OverlayMode;

// In the order of the enumeration.
constexpr std::array<OverlayModeInfo, 13> kModes{{
    {.mode = M::mask, .color = "#000000", .opacity = 0.92f, .feather = 0.06f, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.28f, .aspect = 1.0f, .round = 0.18f, .shape = S::rounded_rect,
     .stroke_px = 8, .enabled = true, .shader = 0},
    {.mode = M::highlight, .color = "#243044", .opacity = 0.36f, .feather = 0.18f, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.42f, .aspect = 1.0f, .round = 0.16f, .shape = S::circle,
     .stroke_px = 8, .enabled = false, .remembered = remember_spotlight, .shader = 1},
    {.mode = M::arrow, .color = "#EF4444", .opacity = 1.0f, .feather = 0.12f, .center_x = 0.47f,
     .center_y = 0.42f, .size = 0.36f, .aspect = 1.0f, .round = 0.16f, .shape = S::circle,
     .stroke_px = 12, .enabled = true, .with_content = true,
     .remembered = remember_line | remember_arrow | remember_stroke_style, .shader = 3},
    {.mode = M::box, .color = "#EF4444", .opacity = 0.88f, .feather = 0, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.22f, .aspect = 0.72f, .round = 0.12f, .shape = S::rounded_rect,
     .stroke_px = 8, .enabled = true,
     .remembered = remember_line | remember_shape | remember_stroke_style, .shader = 0},
    {.mode = M::outline, .color = "#EF4444", .opacity = 1.0f, .feather = 0, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.24f, .aspect = 0.7f, .round = 0, .shape = S::rectangle,
     .stroke_px = 4, .enabled = true,
     .remembered = remember_line | remember_shape | remember_stroke_style, .filled = false,
     .shader = 2},
    {.mode = M::circle, .color = "#EF4444", .opacity = 0.88f, .feather = 0, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.2f, .aspect = 1.0f, .round = 0.16f, .shape = S::circle,
     .stroke_px = 8, .enabled = true,
     .remembered = remember_line | remember_shape | remember_stroke_style, .shader = 0},
    {.mode = M::text, .color = "#EF4444", .opacity = 1.0f, .feather = 0, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.28f, .aspect = 0.38f, .round = 0.22f, .shape = S::rounded_rect,
     .stroke_px = 14, .enabled = true, .text = "Text",
     .remembered = remember_color | remember_opacity | remember_text, .shader = 8},
    {.mode = M::mosaic, .color = "#FFFFFF", .opacity = 1.0f, .feather = 0, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.24f, .aspect = 0.7f, .round = 0.08f, .shape = S::rounded_rect,
     .stroke_px = 12, .enabled = true, .remembered = remember_color | remember_mosaic, .shader = 4},
    {.mode = M::highlighter, .color = "#F5E642", .opacity = 0.42f, .feather = 0.04f,
     .center_x = 0.5f, .center_y = 0.5f, .size = 0.34f, .aspect = 0.22f, .round = 0.48f,
     .shape = S::rounded_rect, .stroke_px = 24, .enabled = true,
     .highlight_style = HighlightStyle::marker, .remembered = remember_line | remember_highlight,
     .shader = 6},
    {.mode = M::step, .color = "#EF4444", .opacity = 1.0f, .feather = 0, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.11f, .aspect = 1.0f, .round = 0.16f, .shape = S::circle,
     .stroke_px = 18, .enabled = true, .text = "1", .text_bold = true,
     .remembered = remember_color | remember_opacity | remember_step, .shader = 8},
    {.mode = M::blur, .color = "#C5D0DC", .opacity = 0.9f, .feather = 0.08f, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.24f, .aspect = 0.7f, .round = 0.1f, .shape = S::rounded_rect,
     .stroke_px = 16, .enabled = true, .remembered = remember_blur, .shader = 5},
    {.mode = M::pen, .color = "#EF4444", .opacity = 1.0f, .feather = 0, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.36f, .aspect = 1.0f, .round = 0.16f, .shape = S::circle,
     .stroke_px = 6, .enabled = true, .remembered = remember_line | remember_stroke_style, .shader = 8},
    {.mode = M::magnifier, .color = "#F8FAFC", .opacity = 1.0f, .feather = 0, .center_x = 0.5f,
     .center_y = 0.5f, .size = 0.18f, .aspect = 1.0f, .round = 0.16f, .shape = S::circle,
     .stroke_px = 5, .enabled = true, .magnify = 2.0f,
     .remembered = remember_color | remember_stroke_px | remember_magnify, .shader = 7},
}};

constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < kModes.size(); ++i)
    if (static_cast<std::size_t>(kModes[i].mode) != i) return false;
  return true;
}
static_assert(in_enum_order());

}  // namespace

const OverlayModeInfo& mode_info(OverlayMode mode) {
  const auto i = static_cast<std::size_t>(mode);
  return kModes[i < kModes.size() ? i : 0];
}

}  // namespace pivra::overlay
