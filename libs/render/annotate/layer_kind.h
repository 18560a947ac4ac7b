#pragma once
// One entry per layer kind (its own file beside this one): how it draws,
// the pixels it covers, and whether a point hits it. The renderer's loop,
// the preview and hit-testing reach a kind only through this table.

#include <optional>

#include "render/annotate/raster.h"

namespace pivra::annotate {

using shot_annotate::ShotLayer;

struct DrawContext {
  const Frame& frame;
  Scale scale;
};

struct LayerKind {
  // Draws the layer, already clamped and enabled.
  void (*draw)(const DrawContext& cx, const OverlayLayer& layer);
  // The box in frame pixels that drawing may touch.
  Rect (*bounds)(const OverlayLayer& layer, const Frame& frame);
  // Whether the point (frame pixels) lies on the layer, `slop` pixels around it.
  bool (*hit)(const OverlayLayer& layer, const Frame& frame, Point p, float slop);
  // Drawn even with a transparent colour (it works on the pixels below).
  bool draws_transparent = false;
};

// Each kind's entry, defined in its own file.
extern const LayerKind kFilledShape;  // mask, box, circle
extern const LayerKind kOutline;
extern const LayerKind kArrow;
extern const LayerKind kPen;
extern const LayerKind kText;
extern const LayerKind kStep;
extern const LayerKind kHighlighter;
extern const LayerKind kMosaic;
extern const LayerKind kBlur;
extern const LayerKind kMagnifier;

// None for the spotlight (it draws in its own pass before the others).
const LayerKind* layer_kind(OverlayMode mode);

// Shared by the kinds: the layer's box, and hits inside it or near a path.
Rect box_bounds(const OverlayLayer& layer, const Frame& frame);
bool box_hit(const OverlayLayer& layer, const Frame& frame, Point p, float slop);
Rect path_bounds(std::span<const Point> path, float half_width);
bool near_path(std::span<const Point> path, Point p, float reach);
float distance_to_segment(Point p, Point a, Point b);

}  // namespace pivra::annotate
