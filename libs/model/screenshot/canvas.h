#pragma once
// The multi-capture canvas of the annotation window: captures placed on one
// canvas (list order is drawing order, the first at the back), their
// geometry, crops and band cuts, snapping while a capture is dragged, the
// compositor, and the operations that carry annotation layers along when
// captures move or the canvas changes size. Canvas coordinates are pixels,
// x to the right and y downward, from the canvas's top-left corner.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "capture/types.h"
#include "model/annotation/bgra.h"
#include "model/annotation/shot_layer.h"
#include "model/project/overlay_geometry.h"

namespace pivra::shot_canvas {

using capture::CaptureRect;
using overlay::Point;
using overlay::Rect;
using shot_annotate::ShotLayer;

struct CanvasCapture {
  // Never changed in place; pieces cut from a capture get new buffers.
  std::shared_ptr<const std::vector<std::uint8_t>> image;
  CaptureRect capture_rect{};  // the screen rectangle (points) as first taken
  std::uint32_t id = 1;        // unique within the canvas
  std::uint32_t width = 1, height = 1;
  float x = 0, y = 0;  // top-left before rotation
  float scale = 1;     // below 0.05 counts as 0.05
  float rotation = 0;  // degrees about the centre, clockwise on screen
  bool locked = false;

  float effective_scale() const;
  // Left, top, width, height as displayed, before rotation (sides at least 1).
  Rect displayed_box() const;
  bool rotated() const;
  // The axis-aligned box of the displayed box turned about its centre.
  Rect bounding_box() const;
  bool has_pixels() const;
};

// The gap the window leaves above an appended capture: 16 points in pixels
// of the first capture, at least 16.
float append_gap(const CanvasCapture& first);
// Where a new capture goes: at the left edge, `gap` below the lowest capture.
Point append_below(std::span<const CanvasCapture> captures, float gap);
// The union of the bounding boxes (sides at least 1); (0, 0, 1, 1) when empty.
Rect captures_bounds(std::span<const CanvasCapture> captures);

// The list becomes the parts of the captures inside the rectangle, in the
// rectangle's coordinates; every piece is a locked copy.
void crop_captures(std::vector<CanvasCapture>& captures, Rect crop);
// Removes the rows between y1 and y2 (either order) and closes the gap.
void slice_captures(std::vector<CanvasCapture>& captures, float y1, float y2);

struct SnapGuide {
  bool x_snapped = false;
  float x = 0;
  bool y_snapped = false;
  float y = 0;
  bool operator==(const SnapGuide&) const = default;
};
struct SnappedMove {
  std::vector<SnapGuide> guides;  // one entry when either axis snapped
  float x = 0, y = 0;
};
// Capture `index` dragged to (x, y), snapped to the edges and middles of the
// other captures and to the canvas origin within `snap_distance` (at least 1).
SnappedMove qorm_capture_move(std::span<const CanvasCapture> captures, std::size_t index, float x,
                              float y, float snap_distance);

// All captures composited over a transparent canvas (sides at least 1), each
// with a soft drop shadow when asked.
bgra::Image composite_captures(std::span<const CanvasCapture> captures, std::uint32_t width,
                               std::uint32_t height, bool shadow);

// The layer's centre lies on the capture (edges included).
bool layer_on_capture(const ShotLayer& layer, const CanvasCapture& capture, float canvas_w,
                      float canvas_h);

// The listed layers moved, scaled about an anchor or turned about it, all in
// canvas pixels; indices past the end are skipped.
void translate_layers_px(std::span<ShotLayer> layers, std::span<const std::size_t> indices,
                         float dx, float dy, float canvas_w, float canvas_h);
void scale_layers_around_px(std::span<ShotLayer> layers, std::span<const std::size_t> indices,
                            Point anchor, float factor, float canvas_w, float canvas_h);
void rotate_layers_around_px(std::span<ShotLayer> layers, std::span<const std::size_t> indices,
                             Point anchor, float degrees, float canvas_w, float canvas_h);

struct CanvasSize {
  float width = 1, height = 1;
};
// The layers on a new canvas that holds the old one at `offset`, keeping
// their pixel positions and sizes (strokes and text keep theirs as well).
std::vector<ShotLayer> remap_layers_keep_pixels(std::span<const ShotLayer> layers, CanvasSize old_size,
                                                CanvasSize new_size, Point offset);

}  // namespace pivra::shot_canvas
