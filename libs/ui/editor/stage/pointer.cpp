// The stage's pointer handling: panning an enlarged canvas, the wheel over
// the well, the crop handles, the camera bubble, the b-roll tiles, the
// canvas zoom by Ctrl + wheel and the card hit test. A drag takes its undo
// snapshot at the press, changes the edit live and saves at the release.

#include <cmath>

#include <fmt/format.h>

#include "base/diag.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor {

namespace {

constexpr float kCropMax = 0.92f;

// Each side in 0..0.92, a pair summing past 0.92 brought back in its proportions.
void fit_pair(float& a, float& b) {
  a = stage::clamp_ordered(a, 0, kCropMax);
  b = stage::clamp_ordered(b, 0, kCropMax);
  const float s = a + b;
  if (s <= kCropMax) return;
  const float e = s - kCropMax;
  a = std::max(a - a * e / std::max(s, 0.001f), 0.0f);
  b = std::max(b - b * e / std::max(s, 0.001f), 0.0f);
}

}  // namespace

void EditorView::zoom_canvas_by_scroll(const gui::ScrollWheelEvent& e, gui::Window& window, gui::Bounds, Cx& cx) {
  if (!e.modifiers.control) return;
  const float delta = e.delta.y;
  const float factor = std::abs(delta) < 0.001f ? 1.0f : stage::clamp_ordered(std::exp(0.008f * delta), 0.88f, 1.12f);
  window.stop_propagation();
  if (std::abs(factor - 1) < 0.001f) return;
  canvas_state->stage_pointer.focused = true;
  stage::State& st = *canvas_state->stage_state;
  // From the scale the user sees: the fitted one while fitting.
  const float from = stage::clamp_ordered(canvas_state->fit_canvas ? st.fit_scale : canvas_state->canvas_zoom, 0.3f, 2);
  const float zoom = stage::clamp_ordered(from * factor, 0.3f, 2);
  if (std::abs(zoom - from) < 0.001f && !canvas_state->fit_canvas) {
    cx.notify();
    return;
  }
  gui::Bounds port;
  {
    std::lock_guard lock(*geometry_lock);
    port = st.viewport;
  }
  const gui::Point pointer{e.position.x - port.left(), e.position.y - port.top()};
  canvas_state->canvas_scroll.set_offset(stage::anchored_scroll(st.canvas_size, port.size, st.canvas_scrolls, canvas_state->canvas_scroll.offset(),
                                                  pointer, zoom / from));
  {
    // The stage then finds its zoom unchanged and keeps this scroll instead of recentring.
    std::lock_guard lock(*canvas_state->canvas_scroll_key_lock);
    *canvas_state->canvas_scroll_key = {false, static_cast<std::int32_t>(std::lround(zoom * 100))};
  }
  canvas_state->fit_canvas = false;
  canvas_state->canvas_zoom = zoom;
  diag::log(fmt::format("op: canvas zoom {}%", std::lround(zoom * 100)));
  cx.notify();
}

gui::Point EditorView::flat_pointer(gui::Point at) const {
  gui::Bounds r;
  std::optional<stage::CardTilt> tilt;
  {
    std::lock_guard lock(*geometry_lock);
    r = *canvas_state->canvas_bounds;
    tilt = *canvas_state->card_tilt;
  }
  if (!tilt || r.size.width < 1 || r.size.height < 1) return at;
  const auto f = tilt->fraction_at({(at.x - r.left()) / r.size.width, (at.y - r.top()) / r.size.height});
  if (!f) return at;
  return {r.left() + f->x * r.size.width, r.top() + f->y * r.size.height};
}

std::optional<gui::Point> EditorView::canvas_hit(gui::Point pointer) const {
  gui::Bounds r;
  {
    std::lock_guard lock(*geometry_lock);
    r = *canvas_state->canvas_bounds;
  }
  if (r.size.width < 8 || r.size.height < 8) return std::nullopt;
  const gui::Point at = flat_pointer(pointer);
  if (at.x < r.left() || at.y < r.top() || at.x > r.left() + r.size.width || at.y > r.top() + r.size.height)
    return std::nullopt;
  return gui::Point{stage::clamp_ordered((at.x - r.left()) / r.size.width, 0, 1),
                    stage::clamp_ordered((at.y - r.top()) / r.size.height, 0, 1)};
}

namespace stage {

gui::Point anchored_scroll(gui::Size canvas, gui::Size view, bool scrolls, gui::Point scroll, gui::Point pointer,
                           float ratio) {
  const auto axis = [&](float c, float v, float s, float p) {
    const float left = scrolls ? -s : (v - c) / 2;  // where the canvas starts in the viewport
    const float grown = c * ratio;
    return clamp_ordered(-(p - (p - left) * ratio), 0, std::max(grown - v, 0.0f));
  };
  return {axis(canvas.width, view.width, scroll.x, pointer.x), axis(canvas.height, view.height, scroll.y, pointer.y)};
}

project::SourceCrop dragged_crop(const project::SourceCrop& start, CropEdge edge, float dx, float dy) {
  project::SourceCrop c = start;
  switch (edge) {
    case CropEdge::top: c.top += dy; break;
    case CropEdge::bottom: c.bottom -= dy; break;
    case CropEdge::right: c.right -= dx; break;
    case CropEdge::left: c.left += dx; break;
    case CropEdge::top_left: c.left += dx, c.top += dy; break;
    case CropEdge::top_right: c.right -= dx, c.top += dy; break;
    case CropEdge::bottom_right: c.right -= dx, c.bottom -= dy; break;
    case CropEdge::bottom_left: c.left += dx, c.bottom -= dy; break;
    case CropEdge::none: break;
  }
  fit_pair(c.left, c.right);
  fit_pair(c.top, c.bottom);
  return c;
}

void begin_pan(EditorView& v, gui::Point pointer) {
  const gui::Point o = v.canvas_state->canvas_scroll.offset();
  v.canvas_state->stage_pointer.pan = Interaction::Pan{pointer, {std::max(o.x, 0.0f), std::max(o.y, 0.0f)}};
}

void pan_to(EditorView& v, gui::Point pointer) {
  const auto& pan = v.canvas_state->stage_pointer.pan;
  if (!pan) return;
  const gui::ScrollHandle& s = v.canvas_state->canvas_scroll;
  const float most_x = std::max(s.content().width - s.viewport().width, 0.0f);
  const float most_y = std::max(s.content().height - s.viewport().height, 0.0f);
  v.canvas_state->canvas_scroll.set_offset({clamp_ordered(pan->scroll.x + pan->pointer.x - pointer.x, 0, most_x),
                              clamp_ordered(pan->scroll.y + pan->pointer.y - pointer.y, 0, most_y)});
}

bool scroll_by(EditorView& v, gui::Point delta, bool overflowing) {
  if (!overflowing) return false;
  const gui::ScrollHandle& s = v.canvas_state->canvas_scroll;
  gui::Point o = s.offset();
  // Positive deltas scroll towards the start.
  if (std::abs(delta.x) > std::abs(delta.y)) {
    const float most = std::max(s.content().width - s.viewport().width, 0.0f);
    if (most > 1) o.x = clamp_ordered(o.x - delta.x, 0, most);
  } else {
    const float most = std::max(s.content().height - s.viewport().height, 0.0f);
    if (most > 1) o.y = clamp_ordered(o.y - delta.y, 0, most);
  }
  v.canvas_state->canvas_scroll.set_offset(o);
  return true;
}

void jump_scroll(EditorView& v, bool vertical, float pointer, float start, float length) {
  gui::ScrollHandle& s = v.canvas_state->canvas_scroll;
  const float f = clamp_ordered((pointer - start) / std::max(length, 1.0f), 0, 1);
  const float most = vertical ? std::max(s.content().height - s.viewport().height, 0.0f)
                              : std::max(s.content().width - s.viewport().width, 0.0f);
  gui::Point o = s.offset();
  (vertical ? o.y : o.x) = f * most;
  s.set_offset(o);
}

void begin_crop_drag(EditorView& v, CropEdge edge, gui::Size card, gui::Point pointer) {
  if (!v.project) return;
  const project::SourceCrop start = v.project->edit.source_crop;
  v.snapshot_for_undo();
  v.canvas_state->stage_pointer.crop = Interaction::Crop{edge, start, {std::max(card.width, 8.0f), std::max(card.height, 8.0f)}, pointer};
}

void crop_drag_to(EditorView& v, gui::Point pointer) {
  const auto& d = v.canvas_state->stage_pointer.crop;
  if (!d || d->edge == CropEdge::none || !v.project) return;
  v.project->edit.source_crop = dragged_crop(d->start, d->edge, (pointer.x - d->pointer.x) / d->frame.width,
                                             (pointer.y - d->pointer.y) / d->frame.height);
}

bool end_crop_drag(EditorView& v) {
  if (!v.canvas_state->stage_pointer.crop) return false;
  v.canvas_state->stage_pointer.crop.reset();
  v.commit_undo_snapshot();
  v.save_edit();
  return true;
}

void reset_crop(EditorView& v) {
  if (!v.project || !v.project->edit.source_crop.is_present()) return;
  v.commit_undo_snapshot();
  v.snapshot_for_undo();
  v.project->edit.source_crop = {};
  v.commit_undo_snapshot();
  v.save_edit();
}

void finish_crop(EditorView& v) {
  v.canvas_state->crop_mode = false;
  v.canvas_state->stage_pointer.crop.reset();
  v.commit_undo_snapshot();
  v.save_edit();
}

void begin_camera_drag(EditorView& v, gui::Point pointer, gui::Size frame, gui::Point centre) {
  if (!v.project) return;
  const project::PipPlacement placement = v.current_camera_placement();
  const gui::Point start = placement.offset ? gui::Point{(*placement.offset)[0], (*placement.offset)[1]} : centre;
  v.canvas_state->stage_pointer.camera =
      Interaction::Camera{v.current_clip(), pointer, start, {std::max(frame.width, 1.0f), std::max(frame.height, 1.0f)}};
  v.inspector_tab = InspectorTab::CameraLayout;
  v.playing = false;
  v.snapshot_for_undo();
}

void camera_drag_to(EditorView& v, gui::Point pointer) {
  const auto& d = v.canvas_state->stage_pointer.camera;
  if (!d || !v.project) return;
  const std::array<float, 2> offset{clamp_ordered(d->offset.x + (pointer.x - d->pointer.x) / d->canvas.width, 0, 1),
                                    clamp_ordered(d->offset.y + (pointer.y - d->pointer.y) / d->canvas.height, 0, 1)};
  const project::PipAnchor anchor = v.current_camera_placement().anchor;
  auto& edit = v.project->edit;
  if (edit.clips.empty() && v.duration_ms > 0) {
    edit.clips.push_back(project::TimelineClip{1, 0, v.duration_ms, 1.0f, 1.0f, {}, {}, false});
  }
  if (const auto clip = v.current_clip()) {
    project::TimelineClip& placed = edit.clips.edit(*clip);
    placed.camera_placement = project::PipPlacement{anchor, offset};
    placed.camera_corner.reset();
    v.selected_clip = clip;
  } else {
    edit.camera_pip.placement = project::PipPlacement{anchor, offset};
    v.selected_clip.reset();
  }
}

bool end_camera_drag(EditorView& v) {
  if (!v.canvas_state->stage_pointer.camera) return false;
  v.canvas_state->stage_pointer.camera.reset();
  v.save_edit();
  return true;
}

void press_broll_tile(EditorView& v, std::size_t index, Cx& cx) {
  v.selected_broll = index;
  v.inspector_tab = InspectorTab::Broll;
  v.playing = false;
  if (v.project && index < v.project->edit.brolls.size()) {
    v.playhead_ms = std::min(v.project->edit.brolls[index].start_ms, v.duration_ms);
    v.play_started_at.reset();
    v.start_preview(false, cx);
  }
  cx.notify();
}

}  // namespace stage

}  // namespace pivra::editor
