// The fill toggle and the polygon's sides: with a layer selected they change
// it (one undo step), else the style of the next layer.

#include <algorithm>

#include "ui/shot_annotate/events/prop_events.h"

namespace pivra::shot_annotate {

namespace {

ShotLayer* selected(ShotAnnotateView& v) {
  if (!v.selected_layer || *v.selected_layer >= v.doc.layers().size()) return nullptr;
  return &v.doc.layers_mut()[*v.selected_layer];
}

}  // namespace

void toggle_fill(ShotAnnotateView& v, AnnotateContext& cx) {
  if (!v.selected_layer || *v.selected_layer >= v.doc.layers().size()) {
    v.fill = !v.fill;
    v.remember_tool_prefs(cx);
    cx.notify();
    return;
  }
  v.push_undo();
  v.doc.checkpoint();
  ShotLayer& l = *selected(v);
  using M = OverlayMode;
  using S = overlay::OverlayShape;
  // A filled box or circle becomes its outline; an outline fills as a circle when round, else as a box.
  if (l.mode == M::box || l.mode == M::circle) l.mode = M::outline;
  else l.mode = l.layer.shape == S::circle || l.layer.shape == S::ellipse ? M::circle : M::box;
  v.compose_dirty = true;
  v.remember_tool_prefs(cx);
  cx.notify();
}

std::uint8_t polygon_sides_shown(const ShotAnnotateView& v) {
  if (v.selected_layer && *v.selected_layer < v.doc.layers().size()) return v.doc.layers()[*v.selected_layer].layer.polygon_sides;
  return v.polygon_sides;
}

void step_polygon_sides(ShotAnnotateView& v, int step, AnnotateContext& cx) {
  const int count = polygon_sides_shown(v);
  const auto next = std::uint8_t(step < 0 ? std::min(std::max(count, 4) - 1, 12) : std::min(std::max(count, 2), 11) + 1);
  if (ShotLayer* l = selected(v); l && l->layer.polygon_sides != next) {
    v.push_undo();
    v.doc.checkpoint();
    selected(v)->layer.polygon_sides = next;
    v.compose_dirty = true;
  }
  v.polygon_sides = next;
  v.remember_tool_prefs(cx);
  cx.notify();
}

void on_mosaic_erase(ShotAnnotateView& v, bool erase, AnnotateContext& cx) {
  v.mosaic_erase = erase;
  cx.notify();
}

}  // namespace pivra::shot_annotate
