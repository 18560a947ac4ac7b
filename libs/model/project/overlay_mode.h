#pragma once
// What each overlay mode is, in one table: the defaults of a new layer of that
// mode, what the annotation tools remember of its last layer, and how the
// export compositor draws it. The overlay model, the settings' tool memory and
// the scene all read this table instead of switching on the mode each.

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/project/overlay_layer.h"

namespace pivra::overlay {

// The groups of tool settings a mode's tool remembers (bits).
enum ToolMemory : std::uint16_t {
  remember_color = 1 << 0,
  remember_stroke_px = 1 << 1,
  remember_opacity = 1 << 2,
  remember_stroke_style = 1 << 3,
  remember_arrow = 1 << 4,      // head, both ends, path kind
  remember_shape = 1 << 5,      // shape, fill, round, polygon sides
  remember_text = 1 << 6,       // size, bold, background, font
  remember_mosaic = 1 << 7,     // style and cell
  remember_highlight = 1 << 8,  // highlighter style
  remember_step = 1 << 9,       // badge style, size, label colour
  remember_blur = 1 << 10,
  remember_magnify = 1 << 11,
  remember_spotlight = 1 << 12,  // opacity and blur of the dimmed area
  remember_line = remember_color | remember_stroke_px | remember_opacity,
};

struct OverlayModeInfo {
  OverlayMode mode;
  // A new layer of the mode.
  std::string_view color;
  float opacity, feather, center_x, center_y, size, aspect, round;
  OverlayShape shape;
  float stroke_px;
  bool enabled;
  // Content a new layer starts with; `with_content` gives the default block
  // even when nothing below differs from it.
  bool with_content = false;
  std::string_view text = {};
  bool text_bold = false;
  HighlightStyle highlight_style = HighlightStyle::rect;
  std::optional<float> magnify = std::nullopt;

  std::uint16_t remembered = 0;  // ToolMemory bits
  bool filled = true;            // the shape tool's fill switch for this mode
  // The compositor's drawing mode; none where it draws nothing for the mode.
  std::optional<std::int32_t> shader = std::nullopt;
};

const OverlayModeInfo& mode_info(OverlayMode mode);

}  // namespace pivra::overlay
