// The blur tool: a brush that blurs what it is drawn over, at the chosen
// strength when one is set.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

namespace {

void configure(const ShotAnnotateView& view, OverlayMode, OverlayLayer& layer) {
  if (view.blur_radius) layer.content_mut().blur_radius = view.blur_radius;
}

}  // namespace

const ToolKind kBlur{.tool = std::uint8_t(AnnotateTool::Blur), .memory_key = "blur",
                     .remembered = overlay::remember_blur, .modes = mode_bit(OverlayMode::blur),
                     .start = [](ShotAnnotateView& v) { v.stroke_px = 28; },
                     .drag_mode = [](const ShotAnnotateView&) { return std::optional(OverlayMode::blur); },
                     .configure = configure};

}  // namespace pivra::shot_annotate::tools
