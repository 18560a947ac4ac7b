// The release of a canvas drag: a pan that barely moved is a click on empty
// space (it deselects); a drawing drag makes its layer; a move, resize,
// turn, curve or tail drag writes the new geometry; a marquee becomes the
// crop rectangle; a band drag leaves its band pending when it is tall
// enough. A release that changes the document is one undo step.

#include <algorithm>
#include <cmath>

#include "model/annotation/edit_geometry.h"
#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/events/canvas_events.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate {

namespace {

using K = CanvasDrag::Kind;

constexpr float kClickSlop = 4;  // view points
constexpr float kMinBand = 0.01f;
constexpr float kMinCropSide = 0.02f;
constexpr float kPosMin = -1.5f, kPosMax = 2.5f;

overlay::Point clamp_pos(overlay::Point p) {
  return {std::clamp(p[0], kPosMin, kPosMax), std::clamp(p[1], kPosMin, kPosMax)};
}

// One undo step and a document checkpoint before the layers change.
ShotLayer& edit_layer(ShotAnnotateView& v, std::size_t index, bool undo_taken) {
  if (!undo_taken) v.push_undo();
  v.doc.checkpoint();
  return v.doc.layers_mut()[index];
}

void commit_draw(ShotAnnotateView& v, const CanvasDrag& d) {
  const tools::ToolKind* kind = tools::tool_kind(v.tool);
  std::optional<OverlayMode> mode;
  if (kind && kind->drag_mode) mode = kind->drag_mode(v);
  const auto on_band = v.held_band_span(d.start, d.current);
  const float W = float(std::max(v.canvas_size.first, 1u)), H = float(std::max(v.canvas_size.second, 1u));
  if (v.tool == std::uint8_t(AnnotateTool::Mosaic) && v.mosaic_erase) {
    overlay::Point c = d.current;
    if (std::fabs(c[1] - d.start[1]) * H <= std::max(std::fabs(c[0] - d.start[0]) * W * 0.08f, 8.0f)) c[1] = d.start[1];
    overlay::Rect eraser{std::min(d.start[0], c[0]), std::min(d.start[1], c[1]), std::fabs(c[0] - d.start[0]),
                         std::max(std::fabs(c[1] - d.start[1]), 8 / H)};
    if (on_band) eraser = {on_band->first[0], on_band->first[1], on_band->second[0] - on_band->first[0], on_band->second[1] - on_band->first[1]};
    LayerList kept = erase_mosaic_layers(v.doc.layers(), eraser, W, H);
    if (kept == v.doc.layers()) return;
    v.push_undo();
    v.doc.checkpoint();
    v.doc.replace_layers(std::move(kept));
    return;
  }
  if (!mode) return;
  if (on_band && (*mode == OverlayMode::mosaic || *mode == OverlayMode::highlighter)) {
    // Spanned over the line it was pressed on, however short the drag.
    v.push_undo();
    v.select_layer(place_dragged_layer(v, *mode, on_band->first, on_band->second, {}));
    return;
  }
  std::uint8_t shape = v.shape;
  overlay::Point end = v.shift_constrained_point(d.start, d.current, shape);
  if (v.alt_down && v.tool >= 2 && v.tool <= 4) end = lock_drag_square(d.start, d.current, W, H);
  const std::uint8_t kept_shape = std::exchange(v.shape, shape);
  v.push_undo();
  const std::size_t index = place_dragged_layer(v, *mode, d.start, end, {});
  v.shape = kept_shape;
  // A curved arrow bends along the path the pointer took.
  const ShotLayer& made = v.doc.layers()[index];
  if (made.mode == OverlayMode::arrow && made.layer.path_kind == overlay::PathKind::curved && v.freehand_points.size() > 2)
    v.doc.retarget_curve_trail(index, v.freehand_points);
  v.select_layer(index);  // its style can be adjusted at once
}

void commit_layer_geometry(ShotAnnotateView& v, const CanvasDrag& d) {
  const std::size_t n = v.doc.layers().size();
  const float dx = d.current[0] - d.start[0], dy = d.current[1] - d.start[1];
  switch (d.kind) {
    case K::MoveLayers: {
      const auto selected = v.selected_layers();
      if (std::ranges::none_of(selected, [&](std::size_t i) { return i < n; })) return;
      if (!d.copied) v.push_undo();
      v.doc.checkpoint();
      for (std::size_t i : selected)
        if (i < n) v.doc.patch_translate(i, dx, dy);
      return;
    }
    case K::ArrowPathMove:
      if (d.index && *d.index < n) {
        (void)edit_layer(v, *d.index, false);
        v.doc.patch_translate(*d.index, dx, dy);
      }
      return;
    case K::ResizeLayer:
    case K::RotateLayer:
    case K::ArrowHandle:
    case K::BubbleTail:
      if (auto shaped = reshaped_layer(v, d)) edit_layer(v, *d.index, d.kind == K::ArrowHandle && d.copied) = std::move(*shaped);
      return;
    case K::DrawLayer:
    case K::Freehand:
    case K::NewCrop:
    case K::CropHandle:
    case K::CropMove:
    case K::NewSliceBand:
    case K::SliceEdge:
    case K::SliceMove:
    case K::StepPlace:
    case K::MoveCapture:
    case K::ResizeCapture:
    case K::RotateCapture:
    case K::MoveOverlay:
    case K::ResizeOverlay:
    case K::RotateOverlay: return;
  }
}

}  // namespace

std::optional<ShotLayer> reshaped_layer(const ShotAnnotateView& v, const CanvasDrag& d) {
  if (!d.index || *d.index >= v.doc.layers().size()) return std::nullopt;
  const float W = float(std::max(v.canvas_size.first, 1u)), H = float(std::max(v.canvas_size.second, 1u));
  ShotLayer l = v.doc.layers()[*d.index];
  switch (d.kind) {
    case K::ResizeLayer:
      if (!d.original) return std::nullopt;
      apply_box_resize(l.layer, l.mode, BoxHandle(remap_handle_for_transform(v.transform, d.handle)), d.original->layer,
                       d.start, d.current, W, H);
      return l;
    case K::RotateLayer:
      if (!d.original) return std::nullopt;
      apply_layer_rotate(l.layer, d.original->layer, d.start, d.current, W, H);
      return l;
    case K::ArrowHandle:
      return v.arrow_with_curve_control(std::move(l), ArrowHandle(std::min<std::uint8_t>(d.handle, 2)), d.knot, d.current);
    case K::BubbleTail:
      // A tail dropped inside the box, or too close to draw, is taken away.
      l.layer.content_mut().text_tail = clamp_pos(d.current);
      if (!text_bubble_pts_on_canvas(l.layer, W, H)) l.layer.content_mut().text_tail.reset();
      return l;
    case K::DrawLayer:
    case K::MoveLayers:
    case K::Freehand:
    case K::NewCrop:
    case K::CropHandle:
    case K::CropMove:
    case K::NewSliceBand:
    case K::SliceEdge:
    case K::SliceMove:
    case K::ArrowPathMove:
    case K::StepPlace:
    case K::MoveCapture:
    case K::ResizeCapture:
    case K::RotateCapture:
    case K::MoveOverlay:
    case K::ResizeOverlay:
    case K::RotateOverlay: break;
  }
  return std::nullopt;
}

void commit_drag(ShotAnnotateView& v, CanvasDrag d, AnnotateContext& cx) {
  const bool moved = drag_exceeds_threshold(d.start, d.current, v.canvas_size);
  switch (d.kind) {
    case K::DrawLayer:
      if (moved || v.held_band_span(d.start, d.current)) commit_draw(v, d);
      break;
    case K::Freehand:
      if (auto stroke = v.freehand_layer()) {
        v.push_undo();
        v.doc.checkpoint();
        v.doc.layers_mut().push_back(std::move(*stroke));
        v.select_layer(v.doc.layers().size() - 1);
      }
      break;
    case K::StepPlace:
      v.push_undo();
      v.select_layer(place_step_marker(v, d.start, d.current));
      break;
    case K::NewCrop: {
      const float x0 = std::clamp(std::min(d.start[0], d.current[0]), 0.0f, 1.0f);
      const float y0 = std::clamp(std::min(d.start[1], d.current[1]), 0.0f, 1.0f);
      const float x1 = std::clamp(std::max(d.start[0], d.current[0]), 0.0f, 1.0f);
      const float y1 = std::clamp(std::max(d.start[1], d.current[1]), 0.0f, 1.0f);
      // A click or a sliver leaves the rectangle it replaced.
      if (x1 - x0 >= kMinCropSide && y1 - y0 >= kMinCropSide) v.crop_rect = {x0, y0, x1 - x0, y1 - y0};
      else v.crop_rect = d.crop_at_press;
      break;
    }
    case K::NewSliceBand: {
      const float a = std::clamp(d.start[1], 0.0f, 1.0f), b = std::clamp(d.current[1], 0.0f, 1.0f);
      if (std::fabs(b - a) >= kMinBand) {
        v.slice_band = std::pair{std::min(a, b), std::max(a, b)};
        v.slice_pending = 1;
      }
      break;
    }
    case K::CropHandle:
    case K::CropMove:
    case K::SliceEdge:
    case K::SliceMove: break;  // followed live
    case K::MoveCapture:
    case K::ResizeCapture:
    case K::RotateCapture:
      if (moved) {
        v.push_undo();
        // Placed where the drag leaves it (the drag is read once more for that).
        v.drag = d;
        v.captures = v.captures_with_drag();
        v.drag.reset();
        v.capture_drag_origin.reset();
        v.recomposite_captures(cx);
      }
      v.capture_drag_origin.reset();
      break;
    case K::MoveOverlay:
    case K::ResizeOverlay:
    case K::RotateOverlay:
      if (moved) {
        v.push_undo();
        v.drag = d;
        v.image_overlays = v.image_overlays_with_drag();
        v.drag.reset();
      }
      v.overlay_drag_origin.reset();
      break;
    case K::MoveLayers:
    case K::ArrowHandle:
    case K::ArrowPathMove:
    case K::ResizeLayer:
    case K::RotateLayer:
    case K::BubbleTail:
      if (moved || d.copied) commit_layer_geometry(v, d);
      break;
  }
  v.freehand_points.clear();
  v.held_band.reset();
  v.compose_dirty = true;
  cx.notify();
}

void on_canvas_release(ShotAnnotateView& v, const gui::MouseUpEvent& e, gui::Window& w, AnnotateContext& cx) {
  if (v.aim_drag) {
    w.stop_propagation();
    v.set_shot_3d_undoable(cx);
    return;
  }
  if (v.pan_drag) {
    const ShotAnnotateView::PanDrag pan = *std::exchange(v.pan_drag, std::nullopt);
    if (std::hypot(e.position.x - pan.press.x, e.position.y - pan.press.y) < kClickSlop &&
        v.tool == std::uint8_t(AnnotateTool::Select) && !v.space_pan)
      v.clear_selection(cx);
    cx.notify();
    return;
  }
  if (!v.drag) return;
  w.stop_propagation();
  CanvasDrag d = std::move(*v.drag);
  v.drag.reset();
  commit_drag(v, std::move(d), cx);
}

}  // namespace pivra::shot_annotate
