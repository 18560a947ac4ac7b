// The magnifier: a round lens that shows the shot under it enlarged.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

namespace {

void start(ShotAnnotateView& view) {
  view.color = "#F8FAFC";
  view.stroke_px = 5;
  view.magnify = 2;
}

void configure(const ShotAnnotateView& view, OverlayMode, OverlayLayer& layer) {
  layer.shape = overlay::OverlayShape::circle;
  layer.aspect = 1;
  layer.content_mut().magnify = view.magnify;
}

}  // namespace

const ToolKind kMagnifier{.tool = std::uint8_t(AnnotateTool::Magnifier), .key = 'm', .memory_key = "magnifier",
                          .remembered = overlay::remember_color | overlay::remember_stroke_px | overlay::remember_magnify,
                          .modes = mode_bit(OverlayMode::magnifier), .start = start,
                          .drag_mode = [](const ShotAnnotateView&) { return std::optional(OverlayMode::magnifier); },
                          .configure = configure};

}  // namespace pivra::shot_annotate::tools
