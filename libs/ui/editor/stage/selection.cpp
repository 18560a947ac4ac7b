// Overlay selection and layer moves on the stage: an overlay selects with
// its group, a marquee selects what it overlaps, and a layer is moved (with
// its group), resized by one of its eight handles, bent at an arrow end or
// drawn out from a placing press. A press takes the undo copy, each move
// changes the edit live, the release saves once: one undo step.

#include <algorithm>
#include <cmath>

#include "ui/editor/editor_view.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/overlays.h"

namespace pivra::editor {

namespace {

using overlay::OverlayLayer;
using overlay::OverlayMode;
using overlay::OverlayShape;
using overlay::Point;

constexpr float kMinSide = 16;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
Point clamp01(Point p) { return {clamp01(p[0]), clamp01(p[1])}; }

// Which edges a handle moves.
struct Moves {
  bool left = false, right = false, top = false, bottom = false;
};
Moves moves_of(std::uint8_t handle) {
  switch (handle) {
    case 1: return {.left = true, .top = true};
    case 2: return {.right = true, .top = true};
    case 3: return {.left = true, .bottom = true};
    case 4: return {.right = true, .bottom = true};
    case 5: return {.top = true};
    case 6: return {.bottom = true};
    case 7: return {.right = true};
    case 8: return {.left = true};
    default: return {};
  }
}

// The layer fitted to a box of edges (points) on a w x h canvas: the box
// kept inside the canvas and at least 16 points each way, a circle made
// round around the edges the handle did not move, then the centre, size
// and aspect as fractions.
OverlayLayer fitted_to_box(const OverlayLayer& start, float left, float top, float right, float bottom, Moves moved,
                           float W, float H) {
  left = std::clamp(left, 0.0f, W);
  right = std::clamp(right, 0.0f, W);
  top = std::clamp(top, 0.0f, H);
  bottom = std::clamp(bottom, 0.0f, H);
  float w = std::max(right - left, kMinSide), h = std::max(bottom - top, kMinSide);
  const bool circle = start.shape == OverlayShape::circle;
  if (circle) {
    // Round around the fixed side: the corner opposite a corner handle, the
    // edge opposite an edge handle (centred across it).
    const float s = std::max(w, h), cx = (left + right) / 2, cy = (top + bottom) / 2;
    const bool horizontal = moved.left || moved.right, vertical = moved.top || moved.bottom;
    if (moved.left) left = right - s;
    else if (moved.right || !horizontal) {
      if (horizontal) right = left + s;
      else left = cx - s / 2, right = cx + s / 2;
    }
    if (moved.top) top = bottom - s;
    else if (moved.bottom || !vertical) {
      if (vertical) bottom = top + s;
      else top = cy - s / 2, bottom = cy + s / 2;
    }
    w = h = s;
  }
  OverlayLayer l = start;
  l.center = clamp01(Point{(left + right) / 2 / W, (top + bottom) / 2 / H});
  // The size as layer_bounds measures it: of the shorter side for circles, of the width otherwise.
  l.size = std::clamp(w / (circle ? std::max(std::min(W, H), 1.0f) : W), 0.08f, 1.0f);
  l.aspect = circle || start.shape == OverlayShape::square ? 1.0f : std::clamp(h / std::max(w, 1.0f), 0.35f, 2.8f);
  return l.clamped();
}

}  // namespace

OverlayLayer resized_layer(const OverlayLayer& start, std::uint8_t handle, float dx, float dy, float w, float h) {
  const float W = std::max(w, 1.0f), H = std::max(h, 1.0f);
  const overlay::Rect b = overlay::layer_bounds(start, W, H);
  float left = b.x, top = b.y, right = b.x + b.w, bottom = b.y + b.h;
  const Moves m = moves_of(handle);
  if (m.left) left = std::min(left + dx, right - kMinSide);
  if (m.right) right = std::max(right + dx, left + kMinSide);
  if (m.top) top = std::min(top + dy, bottom - kMinSide);
  if (m.bottom) bottom = std::max(bottom + dy, top + kMinSide);
  return fitted_to_box(start, left, top, right, bottom, m, W, H);
}

OverlayLayer spanned_layer(const OverlayLayer& start, Point from, Point to, float w, float h) {
  const float W = std::max(w, 1.0f), H = std::max(h, 1.0f);
  const float x0 = from[0] * W, y0 = from[1] * H, x1 = to[0] * W, y1 = to[1] * H;
  // The press is the fixed corner; the box grows toward the pointer.
  const Moves m{.left = x1 < x0, .right = x1 >= x0, .top = y1 < y0, .bottom = y1 >= y0};
  float left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
  if (right - left < kMinSide) (m.left ? left = right - kMinSide : right = left + kMinSide);
  if (bottom - top < kMinSide) (m.top ? top = bottom - kMinSide : bottom = top + kMinSide);
  return fitted_to_box(start, left, top, right, bottom, m, W, H);
}

std::set<std::size_t> marquee_hits(const overlay::OverlayList& overlays, std::uint64_t t, gui::Point a,
                                   gui::Point b, float w, float h) {
  const float W = std::max(w, 1.0f), H = std::max(h, 1.0f);
  const float left = std::min(a.x, b.x), right = std::max(a.x, b.x), top = std::min(a.y, b.y),
              bottom = std::max(a.y, b.y);
  std::set<std::size_t> hits;
  for (const auto& [i, seg] : overlay::overlays_at(overlays, t)) {
    const OverlayLayer& layer = seg->active();
    if (!layer.enabled) continue;
    const overlay::Rect r = overlay::layer_bounds(layer, W, H);
    if ((r.y + r.h) / H > top && r.y / H < bottom && r.x / W < right && (r.x + r.w) / W > left) hits.insert(i);
  }
  std::set<std::size_t> grouped;
  for (std::size_t i : hits)
    for (std::size_t j : overlay::overlay_group_indices(overlays, i)) grouped.insert(j);
  return grouped;
}

bool end_marquee(EditorView& v) {
  const std::optional<Marquee> m = std::exchange(v.canvas_state->canvas_marquee, std::nullopt);
  if (!m) return false;
  gui::Size card{1, 1};
  {
    std::lock_guard lock(*v.geometry_lock);
    card = v.canvas_state->canvas_bounds->size;
  }
  const auto clear = [&] {
    if (m->additive) return;
    v.selected_overlay.reset();
    v.selected_overlays.clear();
  };
  if (std::abs(m->to.x - m->from.x) * card.width < 4 && std::abs(m->to.y - m->from.y) * card.height < 4) {
    clear();  // a click on the empty card
    return true;
  }
  if (!v.project) {
    clear();
    return true;
  }
  const std::set<std::size_t> hits =
      marquee_hits(v.project->edit.overlays, v.playhead_ms, m->from, m->to, card.width, card.height);
  if (hits.empty()) {
    clear();
    return true;
  }
  if (!m->additive) v.selected_overlays.clear();
  v.selected_overlays.insert(hits.begin(), hits.end());
  v.select_overlay(*hits.begin(), true);
  return true;
}

// An overlay selects with its group, and the overlay panel follows it: the
// tab, the tool, the colour and the stroke of its active layer.
void EditorView::select_overlay(std::size_t index, bool additive) {
  if (!project || index >= project->edit.overlays.size()) return;
  const auto& list = project->edit.overlays;
  std::set<std::size_t> kept = additive ? std::move(selected_overlays) : std::set<std::size_t>{};
  clear_item_selections();
  selected_overlays = std::move(kept);
  for (std::size_t i : overlay::overlay_group_indices(list, index)) selected_overlays.insert(i);
  selected_overlay = index;
  using M = overlay::OverlayMode;
  const overlay::OverlaySegment& s = list[index];
  overlay_panel_highlight = s.mode == M::highlight;
  const bool mask_kind = s.mode == M::mask || s.mode == M::mosaic || s.mode == M::blur;
  inspector_tab = mask_kind ? InspectorTab::Mask : InspectorTab::Overlay;
  if (s.mode != M::mask && s.mode != M::highlight) overlay_tool = s.mode;
  const overlay::OverlayLayer& layer = s.active();
  // The current colour is the drawing tools' own: a cover's fill or a
  // spotlight's dim colour never takes it, and selecting one leaves it alone
  // (else the next pen would come out in that dim colour).
  if (!mask_kind && s.mode != M::highlight) overlay_color = layer.color.to_hex();
  tool_stroke_px(s.mode) = layer.stroke_px;
  show_overlays = true;
}

void EditorView::begin_layer_drag(std::size_t index, std::uint8_t handle, gui::Point pointer, gui::Size stage) {
  const gui::Point at = flat_pointer(pointer);
  if (!project || index >= project->edit.overlays.size()) {
    overlay_panel_highlight = false;
    return;
  }
  const auto& list = project->edit.overlays;
  overlay_panel_highlight = list[index].mode == OverlayMode::highlight;
  if (!list[index].active().enabled) return;
  LayerDrag drag{index, handle, at, {std::max(stage.width, 1.0f), std::max(stage.height, 1.0f)}, {}, {}};
  drag.layers.emplace_back(index, list[index].active());
  if (handle == kMoveHandle) {
    for (std::size_t i : overlay::overlay_group_indices(list, index))
      if (i != index) drag.layers.emplace_back(i, list[i].active());
  }
  canvas_state->layer_drag = std::move(drag);
  if (selected_overlays.contains(index)) selected_overlay = index;
  else select_overlay(index, false);
  playing = false;
  snapshot_for_undo();
}

void EditorView::drag_layer(gui::Point pointer) {
  if (!canvas_state->layer_drag || !project || canvas_state->layer_drag->index >= project->edit.overlays.size())
    return;
  const gui::Point at = flat_pointer(pointer);
  auto& list = project->edit.overlays;
  const LayerDrag& d = *canvas_state->layer_drag;
  const float W = d.stage.width, H = d.stage.height;
  const float dx = at.x - d.start.x, dy = at.y - d.start.y;
  const Point delta{dx / W, dy / H};
  OverlayLayer& layer = list.edit(d.index).active();
  const OverlayLayer& start = d.layers.front().second;
  switch (d.handle) {
    case kMoveHandle:
      for (const auto& [i, from] : d.layers) {
        if (i >= list.size()) continue;
        OverlayLayer moved = from;
        moved.center = clamp01(Point{from.center[0] + delta[0], from.center[1] + delta[1]});
        moved.translate_sparse(delta[0], delta[1]);
        list.edit(i).active() = moved.clamped();
      }
      return;
    case kArrowStart:
    case kArrowEnd: {
      const auto [from, to] = start.arrow_points();
      overlay::OverlayContent& c = layer.content_mut();
      const Point& recorded = d.handle == kArrowStart ? from : to;
      (d.handle == kArrowStart ? c.from : c.to) = clamp01(Point{recorded[0] + delta[0], recorded[1] + delta[1]});
      layer.center = clamp01(Point{(c.from[0] + c.to[0]) / 2, (c.from[1] + c.to[1]) / 2});
      layer = layer.clamped();
      return;
    }
    case kDrawBox:
      // A press that barely moved keeps the tool's own size at the point.
      if (std::abs(dx) < 4 && std::abs(dy) < 4) return;
      layer = spanned_layer(start, d.anchor, clamp01(Point{d.anchor[0] + delta[0], d.anchor[1] + delta[1]}), W, H);
      return;
    case kDrawPen: {
      auto& points = layer.content_mut().points;
      points.push_back(clamp01(Point{d.anchor[0] + delta[0], d.anchor[1] + delta[1]}));
      // The stroke's box follows its points, so that it is picked where it is drawn.
      float x0 = 1, y0 = 1, x1 = 0, y1 = 0;
      for (const Point& p : points) {
        x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]), x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
      }
      layer.shape = OverlayShape::rectangle;
      layer.center = {(x0 + x1) / 2, (y0 + y1) / 2};
      layer.size = std::max(x1 - x0, 0.012f);
      layer.aspect = std::max((y1 - y0) * H, 1.0f) / std::max((x1 - x0) * W, 1.0f);
      layer = layer.clamped();
      return;
    }
    default: layer = resized_layer(start, d.handle, dx, dy, W, H); return;
  }
}

bool end_layer_drag(EditorView& v) {
  if (!std::exchange(v.canvas_state->layer_drag, std::nullopt)) return false;
  v.save_edit();
  return true;
}

}  // namespace pivra::editor
