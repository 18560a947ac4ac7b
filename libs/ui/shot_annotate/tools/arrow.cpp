// The arrow tool: its head, both ends and whether the path bends.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

namespace {

void start(ShotAnnotateView& view) { view.stroke_px = 4; }

void configure(const ShotAnnotateView& view, OverlayMode, OverlayLayer& layer) {
  layer.arrow_head = static_cast<overlay::ArrowHead>(std::min<std::uint8_t>(view.arrow_head, 7));
  layer.both_ends = view.both_ends;
  layer.path_kind = view.path_kind ? overlay::PathKind::curved : overlay::PathKind::straight;
}

}  // namespace

const ToolKind kArrow{.tool = std::uint8_t(AnnotateTool::Arrow), .key = 'a', .memory_key = "arrow",
                      .remembered = overlay::remember_line | overlay::remember_arrow | overlay::remember_stroke_style,
                      .modes = mode_bit(OverlayMode::arrow), .start = start,
                      .drag_mode = [](const ShotAnnotateView&) { return std::optional(OverlayMode::arrow); },
                      .configure = configure};

}  // namespace pivra::shot_annotate::tools
