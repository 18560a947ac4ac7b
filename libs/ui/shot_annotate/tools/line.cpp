// The stroke pattern every drawn line of a new layer takes.

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

void configure_line(const ShotAnnotateView& view, OverlayLayer& layer) {
  layer.stroke_style = static_cast<overlay::OverlayStrokeStyle>(std::min<std::uint8_t>(view.stroke_style, 6));
  layer.dashed = view.stroke_style != 0;
}

}  // namespace pivra::shot_annotate::tools
