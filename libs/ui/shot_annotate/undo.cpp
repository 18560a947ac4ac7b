// Undo and redo of the whole composition: every undoable change first
// records a snapshot (the big parts shared, not copied); undo and redo swap
// the current state with the top of the other stack.

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

AnnotateSnapshot ShotAnnotateView::snapshot() const {
  AnnotateSnapshot s;
  s.background = background;
  s.watermark = watermark;
  s.layers = doc.snapshot();
  s.step_start = doc.step_start;
  s.step_format = doc.step_format;
  s.shot = shot;
  s.canvas_image = canvas_image;
  s.canvas_size = canvas_size;
  s.captures = captures;
  s.image_overlays = image_overlays;
  s.flash_interval_ms = flash_interval_ms;
  s.flash_on = flash_on;
  s.canvas_radius = canvas_radius;
  s.transform = transform;
  s.three_d = three_d;
  s.out_size = out_size;
  return s;
}

void ShotAnnotateView::push_undo() { push_undo(snapshot()); }

void ShotAnnotateView::push_undo(AnnotateSnapshot before) {
  undo_stack.push_back(std::move(before));
  if (undo_stack.size() > kMaxUndoSnapshots)
    undo_stack.erase(undo_stack.begin(), undo_stack.end() - std::ptrdiff_t(kMaxUndoSnapshots));
  redo_stack.clear();
}

void ShotAnnotateView::restore_snapshot(AnnotateSnapshot s, gui::Context<ShotAnnotateView>& cx) {
  // The document's own checkpoints belong to the state being left.
  doc = AnnotateDoc();
  doc.replace_layers(s.layers ? *s.layers : LayerList{});
  doc.step_start = s.step_start;
  doc.step_format = s.step_format;
  shot.pixels = s.shot.pixels;
  shot.capture_rect = s.shot.capture_rect;
  shot.width = s.shot.width;
  shot.height = s.shot.height;
  canvas_image = s.canvas_image ? s.canvas_image : std::make_shared<const bgra::Image>();
  canvas_size = s.canvas_size;
  captures = std::move(s.captures);
  if (captures.empty()) {
    // The window always keeps one capture: the whole canvas.
    CanvasCapture whole;
    whole.image = std::make_shared<const std::vector<std::uint8_t>>(canvas_image->pixels);
    whole.capture_rect = shot.capture_rect;
    whole.width = std::max(canvas_image->width, 1u);
    whole.height = std::max(canvas_image->height, 1u);
    captures.push_back(std::move(whole));
  }
  image_overlays = std::move(s.image_overlays);
  flash_interval_ms = s.flash_interval_ms;
  flash_on = s.flash_on;
  background = std::move(s.background);
  watermark = std::move(s.watermark);
  canvas_radius = s.canvas_radius;
  transform = s.transform;
  three_d = s.three_d;
  out_size = s.out_size;

  selected_layer.reset();
  multi_selection.clear();
  selected_capture.reset();
  selected_overlay.reset();
  overlay_opacity_drag.reset();
  d3_drag_slider.reset();
  d3_drag_value = 0;
  hover_preview.reset();
  bg_bake.reset();
  bg_bake_key.clear();
  // A running flash stops at its next tick; flash mode with overlays starts
  // it again with the overlay panel (overlays.cpp).
  flash_running = false;
  flash_overlay_shown = true;
  ++flash_generation;
  compose_dirty = true;
  (void)cx;
}

void ShotAnnotateView::step_history(std::vector<AnnotateSnapshot>& from, std::vector<AnnotateSnapshot>& to,
                                    gui::Context<ShotAnnotateView>& cx) {
  // Neither direction trims or clears the other stack: only push_undo does.
  if (from.empty()) return;
  AnnotateSnapshot top = std::move(from.back());
  from.pop_back();
  to.push_back(snapshot());
  restore_snapshot(std::move(top), cx);
  cx.notify();
}

void ShotAnnotateView::undo(gui::Context<ShotAnnotateView>& cx) { step_history(undo_stack, redo_stack, cx); }

void ShotAnnotateView::redo(gui::Context<ShotAnnotateView>& cx) { step_history(redo_stack, undo_stack, cx); }

}  // namespace pivra::shot_annotate
