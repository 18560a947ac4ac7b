// The geometry of what render draws over the canvas, computed once at the
// start of a render in stage coordinates: for now the frames of the
// selected layers as the running drag would leave them.

#include <algorithm>

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

std::vector<LayerFrame> ShotAnnotateView::layer_frames() const {
  using K = CanvasDrag::Kind;
  if (text_edit || (drag && (drag->kind == K::DrawLayer || drag->kind == K::Freehand || drag->kind == K::StepPlace)))
    return {};
  const auto& layers = doc.layers();
  // Drawing tools show the frame of a selected text layer only.
  const bool drawing = tool == 1 || tool >= 5;
  if (drawing && !(selected_layer && *selected_layer < layers.size() && layers[*selected_layer].mode == OverlayMode::text))
    return {};
  const float W = float(std::max(canvas_size.first, 1u)), H = float(std::max(canvas_size.second, 1u));
  std::vector<LayerFrame> out;
  for (std::size_t i : selected_layers()) {
    if (i >= layers.size() || layers[i].mode == OverlayMode::arrow) continue;
    ShotLayer l = layers[i];
    if (drag && drag->kind == K::MoveLayers) {
      const float dx = drag->current[0] - drag->start[0], dy = drag->current[1] - drag->start[1];
      for_each_position(l.layer, [&](overlay::Point& p) { p = {p[0] + dx, p[1] + dy}; });
    } else if (drag && drag->index == i && drag->original) {
      if (drag->kind == K::RotateLayer)
        apply_layer_rotate(l.layer, drag->original->layer, drag->start, drag->current, W, H);
      else if (drag->kind == K::ResizeLayer && l.mode != OverlayMode::text)
        apply_box_resize(l.layer, l.mode, BoxHandle(remap_handle_for_transform(transform, drag->handle)),
                         drag->original->layer, drag->start, drag->current, W, H);
    }
    const auto& pts = l.layer.view().points;
    const bool stroke = l.mode == OverlayMode::highlighter || l.mode == OverlayMode::blur || l.mode == OverlayMode::pen;
    overlay::Rect box;
    if (stroke && pts.size() > 1) {
      box = stroke_points_box(pts);
    } else {
      const overlay::Rect px = layer_box_px(l.layer, W, H);
      box = {px.x / W, px.y / H, px.w / W, px.h / H};
    }
    const overlay::Rect v = view_box(box);
    out.push_back({{{v.x, v.y}, {v.w, v.h}}, l.mode != OverlayMode::text && l.mode != OverlayMode::step, l.layer.rotate});
  }
  return out;
}

}  // namespace pivra::shot_annotate
