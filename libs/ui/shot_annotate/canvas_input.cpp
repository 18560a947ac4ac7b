// The canvas gestures as they stand until the window's full set of
// handlers comes: the select tool picks and moves layers, the drawing tools
// drag out their layers (pen and highlighter strokes freehand, step badges
// by clicks), and the keys of the tools, undo and the layer clipboard.

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate {

namespace {

overlay::Point image_point(const ShotAnnotateView& v, gui::Point window_point) {
  const auto bounds = v.read_canvas_bounds();
  if (!bounds) return {0, 0};
  return v.view_to_image({window_point.x - bounds->origin.x, window_point.y - bounds->origin.y});
}

bool on_image(overlay::Point p) { return p[0] >= -0.05f && p[0] <= 1.05f && p[1] >= -0.05f && p[1] <= 1.05f; }

}  // namespace

void on_canvas_press(ShotAnnotateView& v, const gui::MouseDownEvent& e, gui::Window&, AnnotateContext& cx) {
  v.shift_held = e.modifiers.shift;
  const overlay::Point at = image_point(v, e.position);
  if (!on_image(at)) return;
  using K = CanvasDrag::Kind;
  const tools::ToolKind* kind = tools::tool_kind(v.tool);
  if (v.tool == std::uint8_t(AnnotateTool::Select)) {
    if (!v.try_begin_layer_drag(at)) v.clear_selection(cx);
    cx.notify();
    return;
  }
  const auto mode = kind && kind->drag_mode ? kind->drag_mode(v) : std::nullopt;
  if (!mode) return;
  CanvasDrag d = CanvasDrag::at(K::DrawLayer, at);
  if (*mode == OverlayMode::pen || *mode == OverlayMode::highlighter) {
    d.kind = K::Freehand;
    v.freehand_points = {at};
  } else if (*mode == OverlayMode::step) {
    d.kind = K::StepPlace;
  }
  v.drag = std::move(d);
  cx.notify();
}

void on_canvas_move(ShotAnnotateView& v, const gui::MouseMoveEvent& e, gui::Window&, AnnotateContext& cx) {
  v.shift_held = e.modifiers.shift;
  if (!v.drag || !e.dragging()) return;
  v.drag->current = image_point(v, e.position);
  if (v.drag->kind == CanvasDrag::Kind::Freehand) v.freehand_points.push_back(v.drag->current);
  v.compose_dirty = true;
  cx.notify();
}

void on_canvas_release(ShotAnnotateView& v, const gui::MouseUpEvent& e, gui::Window&, AnnotateContext& cx) {
  if (!v.drag) return;
  CanvasDrag d = std::move(*v.drag);
  v.drag.reset();
  d.current = image_point(v, e.position);
  const bool moved = drag_exceeds_threshold(d.start, d.current, v.canvas_size);
  const float W = float(std::max(v.canvas_size.first, 1u)), H = float(std::max(v.canvas_size.second, 1u));
  using K = CanvasDrag::Kind;
  switch (d.kind) {
    case K::DrawLayer:
      if (const tools::ToolKind* kind = tools::tool_kind(v.tool); moved && kind && kind->drag_mode)
        if (const auto mode = kind->drag_mode(v)) {
          std::uint8_t shape = v.shape;
          const overlay::Point end = v.shift_constrained_point(d.start, d.current, shape);
          const std::uint8_t kept = std::exchange(v.shape, shape);
          v.push_undo();
          place_dragged_layer(v, *mode, d.start, end, {});
          v.shape = kept;
        }
      break;
    case K::Freehand:
      if (auto stroke = v.freehand_layer()) {
        v.push_undo();
        v.doc.checkpoint();
        v.doc.layers_mut().push_back(std::move(*stroke));
      }
      v.freehand_points.clear();
      break;
    case K::StepPlace:
      v.push_undo();
      place_step_marker(v, d.start, d.current);
      break;
    case K::MoveLayers:
      if (moved) {
        v.push_undo();
        v.doc.checkpoint();
        for (std::size_t i : v.selected_layers())
          v.doc.patch_translate(i, d.current[0] - d.start[0], d.current[1] - d.start[1]);
      }
      break;
    case K::ResizeLayer:
      if (moved && d.index && d.original && *d.index < v.doc.layers().size()) {
        v.push_undo();
        v.doc.checkpoint();
        ShotLayer& target = v.doc.layers_mut()[*d.index];
        apply_box_resize(target.layer, target.mode, BoxHandle(d.handle), d.original->layer, d.start, d.current, W, H);
      }
      break;
    default: break;
  }
  v.compose_dirty = true;
  cx.notify();
}

void on_key_down(ShotAnnotateView& v, const gui::KeyDownEvent& e, gui::Window& w, AnnotateContext& cx) {
  const auto& m = e.modifiers;
  // The export dialog takes every key while it is open: Return exports, Escape closes it.
  if (v.export_dialog_open) {
    if (e.key == "enter" || e.key == "return") v.run_export(cx);
    else if (e.key == "escape") on_export_close(v, cx);
    return;
  }
  if (m.control && !m.alt && !m.super) {
    if (e.key == "z") m.shift ? v.redo(cx) : v.undo(cx);
    else if (e.key == "c" && m.shift) v.copy_selected_layers();
    else if (e.key == "c") v.copy_or_open_export(false, cx);
    else if (e.key == "e") v.copy_or_open_export(true, cx);
    else if (e.key == "o") v.prompt_open(cx);
    else if (e.key == "v") v.paste_layers(cx);
    else if (e.key == "s") v.save_shot_package(cx);
    else if (e.key == "w") v.close_and_bake(w, cx);
    return;
  }
  if (m.any() && !(m.shift && !m.control && !m.alt && !m.super)) return;
  if (e.key == "delete" || e.key == "backspace") {
    v.delete_selection(cx);
  } else if (e.key == "escape") {
    v.drag.reset();
    v.clear_selection(cx);
  } else if (const std::uint8_t t = tool_for_key(e.key); t != std::uint8_t(AnnotateTool::None)) {
    v.select_tool(t, cx);
  }
}

}  // namespace pivra::shot_annotate
