// The mosaic tool: pixelates (or, in its two blur styles, blurs) the area
// dragged over; with erasing on it makes no layer.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

namespace {

void configure(const ShotAnnotateView& view, OverlayMode, OverlayLayer& layer) {
  auto& content = layer.content_mut();
  content.mosaic_style = static_cast<overlay::MosaicStyle>(std::min<std::uint8_t>(view.mosaic_style, 7));
  if (view.mosaic_cell > 0) content.mosaic_cell = view.mosaic_cell;
  const bool blurs = content.mosaic_style == overlay::MosaicStyle::blur_smooth ||
                     content.mosaic_style == overlay::MosaicStyle::blur_secure;
  if (blurs && view.blur_radius) content.blur_radius = view.blur_radius;
}

}  // namespace

const ToolKind kMosaic{.tool = std::uint8_t(AnnotateTool::Mosaic), .key = 'g', .memory_key = "mosaic",
                       .remembered = overlay::remember_mosaic, .modes = mode_bit(OverlayMode::mosaic),
                       .drag_mode = [](const ShotAnnotateView& v) {
                         return v.mosaic_erase ? std::nullopt : std::optional(OverlayMode::mosaic);
                       },
                       .configure = configure};

}  // namespace pivra::shot_annotate::tools
