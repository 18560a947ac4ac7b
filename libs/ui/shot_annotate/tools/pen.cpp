// The pen tool: freehand strokes in the tool's colour and line style.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

const ToolKind kPen{.tool = std::uint8_t(AnnotateTool::Pen), .key = 'd', .memory_key = "pen",
                    .remembered = overlay::remember_line | overlay::remember_stroke_style,
                    .modes = mode_bit(OverlayMode::pen), .start = [](ShotAnnotateView& v) { v.stroke_px = 6; },
                    .drag_mode = [](const ShotAnnotateView&) { return std::optional(OverlayMode::pen); }};

}  // namespace pivra::shot_annotate::tools
