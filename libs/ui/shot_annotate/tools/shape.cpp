// The rectangle, ellipse and polygon tools: one remembered "shape" style; a
// drag makes a filled box with the fill switch on, an outline otherwise.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

namespace {

constexpr std::uint16_t kRemembered = overlay::remember_line | overlay::remember_shape | overlay::remember_stroke_style;
constexpr std::uint16_t kModes = mode_bit(OverlayMode::box) | mode_bit(OverlayMode::outline) | mode_bit(OverlayMode::circle);

std::optional<OverlayMode> shape_mode(const ShotAnnotateView& view) {
  return view.fill ? OverlayMode::box : OverlayMode::outline;
}

}  // namespace

const ToolKind kRectangle{.tool = std::uint8_t(AnnotateTool::Rectangle), .key = 'r', .memory_key = "shape",
                          .remembered = kRemembered, .modes = kModes, .drag_mode = shape_mode,
                          .configure = configure_shape};
const ToolKind kEllipse{.tool = std::uint8_t(AnnotateTool::Ellipse), .key = 'e', .memory_key = "shape",
                        .remembered = kRemembered, .drag_mode = shape_mode, .configure = configure_shape};
const ToolKind kPolygon{.tool = std::uint8_t(AnnotateTool::Polygon), .key = 'p', .memory_key = "shape",
                        .remembered = kRemembered, .drag_mode = shape_mode, .configure = configure_shape};

}  // namespace pivra::shot_annotate::tools
