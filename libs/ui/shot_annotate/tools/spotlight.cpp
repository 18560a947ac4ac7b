// The spotlight: a softly rounded hole in a dimmed, blurred shot.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

namespace {

// Its own dim colour, never the tool colour: the layer dims the shot around a rounded hole.
void configure(const ShotAnnotateView& view, OverlayMode, OverlayLayer& layer) {
  layer.enabled = true;
  layer.shape = overlay::OverlayShape::rounded_rect;
  layer.color = overlay::OverlayColor::rgb(0x243044);
  layer.round = 0.14f;
  layer.opacity = view.spotlight_opacity;
  layer.content_mut().blur_radius = view.spotlight_blur;
}

}  // namespace

const ToolKind kSpotlight{.tool = std::uint8_t(AnnotateTool::Spotlight), .key = 'o', .memory_key = "spotlight",
                          .remembered = overlay::remember_spotlight, .modes = mode_bit(OverlayMode::highlight),
                          .drag_mode = [](const ShotAnnotateView&) { return std::optional(OverlayMode::highlight); },
                          .configure = configure};

}  // namespace pivra::shot_annotate::tools
