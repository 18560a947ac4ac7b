#pragma once
// One entry per layer kind (its own file beside this one): how it draws,
// the pixels it covers, and whether a point hits it. The renderer's loop,
// the preview and hit-testing reach a kind only through this table.

#include <optional>
#include <span>
#include <vector>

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
  // Reads the pixels it draws over or writes them past the painter (blurs,
  // mosaics, the lens, the highlighter's blend): a partial redraw takes in
  // the whole of its reach, so that what it reads and writes is whole.
  bool reads_pixels = false;
  // The box that drawing may read or write at this scale, where that is
  // wider than `bounds` (which is measured at scale 1).
  Rect (*reach)(const OverlayLayer& layer, const DrawContext& cx) = nullptr;
  // Where there is one, `bounds` split into up to four boxes that hold all
  // that drawing touches (an outline's sides, leaving its middle out): the
  // number written to `out`, 0 when the split does not apply to this layer.
  std::size_t (*parts)(const OverlayLayer& layer, const Frame& frame, std::span<Rect, 4> out) = nullptr;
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

// The scale of a document laid out on canvas_w x canvas_h and drawn
// pixel_w pixels wide; none when that is not a number.
std::optional<Scale> scale_of(float canvas_w, float canvas_h, float pixel_w);

// The box in frame pixels that drawing the layer may read or write, with a
// margin for anti-aliasing; none for the spotlight, which has no kind.
std::optional<Rect> layer_reach(const ShotLayer& layer, const DrawContext& cx);
// The same reach as up to four boxes where the kind splits it; else the one box.
std::vector<Rect> layer_reach_parts(const ShotLayer& layer, const DrawContext& cx);

// Draws the layers in list order. In a clipped frame only what falls inside
// the clip changes, and layers whose reach misses it are skipped.
void draw_layers(const DrawContext& cx, std::span<const ShotLayer> layers);

// The stored layer as it is drawn: its values made usable as clamped() makes
// them, but its place and size kept, also past the picture's edge, so that
// it is drawn where its frame, its hit box and the package have it.
OverlayLayer drawn_layer(const OverlayLayer& stored);

// Shared by the kinds: the layer's box, and hits inside it or near a path.
Rect box_bounds(const OverlayLayer& layer, const Frame& frame);
bool box_hit(const OverlayLayer& layer, const Frame& frame, Point p, float slop);
Rect path_bounds(std::span<const Point> path, float half_width);
bool near_path(std::span<const Point> path, Point p, float reach);
float distance_to_segment(Point p, Point a, Point b);

}  // namespace pivra::annotate
