#pragma once
// The geometry behind direct manipulation of annotation layers: which resize
// handle lies under the pointer (also on turned boxes), a drag turned into a
// new box, arrow ends, a square or a rotation, the layer list mapped onto the
// canvas of a turned or placed shot, mosaic areas cut around the eraser, and
// a band of pixel rows cut out of an image. Positions are canvas fractions;
// pixel sizes use W' = max(W, 1) and H' = max(H, 1). No state is kept.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/annotation/shot_layer.h"
#include "model/annotation/shot_transform.h"
#include "model/project/overlay_geometry.h"

namespace pivra::shot_annotate {

using overlay::Rect;

enum class BoxHandle : std::uint8_t {
  top_left, top_right, bottom_left, bottom_right, top, bottom, right, left, none
};

// Calls fn(Point&) on every position of the layer: its centre, then (when it
// has a content block) `from`, `to`, the text tail and every point.
template <class F>
void for_each_position(OverlayLayer& layer, F&& fn) {
  fn(layer.center);
  if (!layer.content) return;
  fn(layer.content->from);
  fn(layer.content->to);
  if (layer.content->text_tail) fn(*layer.content->text_tail);
  for (Point& p : layer.content->points) fn(p);
}

// The layer's box in pixels, centred on its centre and not kept inside the canvas.
Rect layer_box_px(const OverlayLayer& layer, float canvas_w, float canvas_h);

BoxHandle hit_box_handle(Rect box, Point point, float radius);
BoxHandle hit_box_handle_rotated(Rect box, float rotation_deg, Point point, float radius);

// `target` becomes `source` resized by the drag from `start` to `current`.
void apply_box_resize(OverlayLayer& target, OverlayMode mode, BoxHandle handle,
                      const OverlayLayer& source, Point start, Point current, float canvas_w,
                      float canvas_h);
void apply_drag_geometry(OverlayLayer& layer, OverlayMode mode, Point anchor, Point current,
                         float canvas_w, float canvas_h);
Point lock_drag_square(Point anchor, Point current, float canvas_w, float canvas_h);
void apply_layer_rotate(OverlayLayer& target, const OverlayLayer& source, Point start,
                        Point current, float canvas_w, float canvas_h);

// The layers following the shot's turns and mirrors, placed at `placement`
// (fractions of the new canvas); strokes and blurs scale with the shot.
LayerList remap_layers_to_canvas(std::span<const ShotLayer> layers, Rect placement,
                                 const ShotTransform& transform, float shot_width_px,
                                 float canvas_width_px);

// a minus b as up to four rectangles: above, below, left, right of b.
std::vector<Rect> rect_subtract(Rect a, Rect b);
// Upright mosaics under the eraser are replaced by the pieces around it.
LayerList erase_mosaic_layers(std::span<const ShotLayer> layers, Rect eraser, float canvas_w,
                              float canvas_h);

struct SplicedRows {
  std::vector<std::uint8_t> pixels;
  std::uint32_t height = 0;
};
// The image without rows y0..y1 (end excluded, cut at the image's end); none
// when nothing or everything would go, or the buffer is too short.
std::optional<SplicedRows> splice_out_rows(std::span<const std::uint8_t> pixels,
                                           std::uint32_t width, std::uint32_t height,
                                           std::uint32_t y0, std::uint32_t y1);

}  // namespace pivra::shot_annotate
