// The colour swatches of the side panel: the selected layers take the
// colour as one undo step, or it becomes the colour of the next layer.

#include "model/project/overlay_layer.h"
#include "ui/shot_annotate/events/prop_events.h"

namespace pivra::shot_annotate {

void apply_swatch_color(ShotAnnotateView& v, const std::string& hex, AnnotateContext& cx) {
  const auto parsed = overlay::OverlayColor::parse(hex);
  if (!parsed) return;
  std::vector<std::size_t> targets;
  for (std::size_t i : v.selected_layers())
    if (i < v.doc.layers().size() && v.doc.layers()[i].layer.color != *parsed) targets.push_back(i);
  if (!targets.empty()) {
    v.push_undo();
    v.doc.checkpoint();
    for (std::size_t i : targets) v.doc.layers_mut()[i].layer.color = *parsed;
    v.compose_dirty = true;
  }
  v.color = hex;
  v.remember_tool_prefs(cx);
  cx.notify();
}

}  // namespace pivra::shot_annotate
