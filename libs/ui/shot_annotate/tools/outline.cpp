// The outline of a box, outline or circle layer: its shape kind, the sides
// of a polygon and the roundness of its corners (circles and squares keep
// their aspect through the drag geometry).

#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate::tools {

void configure_shape(const ShotAnnotateView& view, OverlayMode, OverlayLayer& layer) {
  layer.shape = static_cast<overlay::OverlayShape>(std::min<std::uint8_t>(view.shape, 5));
  layer.polygon_sides = view.polygon_sides;
  layer.round = view.round;
}

}  // namespace pivra::shot_annotate::tools
