// What lies under the pointer: the selected items' handles first, then
// the layers' bodies from the top down, the image overlays and (on a canvas
// of several captures) the captures.

#include <algorithm>
#include <cmath>

#include "model/annotation/edit_geometry.h"
#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

using Hit = ShotAnnotateView::CanvasHit;
using Kind = Hit::Kind;

constexpr float kHandleTolerance = 10;  // view pixels
constexpr float kBodyReach = 0.02f;     // normalised
constexpr float kArrowPathReach = 10;   // view pixels
constexpr float kArrowHandleReach = 14;
constexpr float kBubbleHandleReach = 14;
constexpr unsigned kArrowSamples = 48;

float segment_distance(overlay::Point p, overlay::Point a, overlay::Point b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float t = std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / std::max(dx * dx + dy * dy, 0.000001f), 0.0f, 1.0f);
  return std::hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

bool near_polyline(std::span<const overlay::Point> pts, overlay::Point p, float reach) {
  for (std::size_t i = 1; i < pts.size(); ++i)
    if (segment_distance(p, pts[i - 1], pts[i]) < reach) return true;
  return false;
}

bool stroke_mode(OverlayMode m) { return m == OverlayMode::highlighter || m == OverlayMode::blur || m == OverlayMode::pen; }

// A point inside a box (pixels) turned about its centre, edges included.
bool inside_turned(overlay::Point p, overlay::Rect box, float rotation) {
  if (std::isfinite(rotation) && std::fabs(rotation) >= 0.01f) {
    const float cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    const float a = -rotation * float(M_PI) / 180, c = std::cos(a), s = std::sin(a);
    const float dx = p[0] - cx, dy = p[1] - cy;
    p = {cx + dx * c - dy * s, cy + dx * s + dy * c};
  }
  return p[0] >= box.x && p[0] <= box.x + box.w && p[1] >= box.y && p[1] <= box.y + box.h;
}

}  // namespace

overlay::Rect stroke_points_box(std::span<const overlay::Point> pts) {
  if (pts.empty()) return {};
  float l = pts[0][0], t = pts[0][1], r = l, b = t;
  for (const auto& p : pts) {
    l = std::min(l, p[0]);
    t = std::min(t, p[1]);
    r = std::max(r, p[0]);
    b = std::max(b, p[1]);
  }
  return {l, t, std::max(r - l, 0.01f), std::max(b - t, 0.01f)};
}

// The view box of a normalised rectangle: the bounds of its mapped corners.
overlay::Rect ShotAnnotateView::view_box(overlay::Rect r) const {
  const gui::Point c[] = {image_to_view({r.x, r.y}), image_to_view({r.x + r.w, r.y}), image_to_view({r.x, r.y + r.h}),
                          image_to_view({r.x + r.w, r.y + r.h})};
  float l = c[0].x, t = c[0].y, rr = c[0].x, b = c[0].y;
  for (const gui::Point& p : c) {
    l = std::min(l, p.x);
    t = std::min(t, p.y);
    rr = std::max(rr, p.x);
    b = std::max(b, p.y);
  }
  return {l, t, rr - l, b - t};
}

ShotAnnotateView::CanvasHit ShotAnnotateView::hit_test_layers(overlay::Point p) const {
  const float W = float(std::max(canvas_size.first, 1u)), H = float(std::max(canvas_size.second, 1u));
  const gui::Point vp = image_to_view(p);
  const overlay::Point v{vp.x, vp.y};
  auto handle_on = [&](overlay::Rect normalised, float rotation) {
    return std::uint8_t(hit_box_handle_rotated(view_box(normalised), rotation, v, kHandleTolerance));
  };
  auto placed_box = [&](float x, float y, float scale, std::uint32_t w, std::uint32_t h) {
    const float s = std::max(scale, 0.05f);
    return overlay::Rect{x / W, y / H, std::max(s * float(w), 1.0f) / W, std::max(s * float(h), 1.0f) / H};
  };
  const auto overlays = image_overlays_with_drag();
  const auto placed = captures_with_drag();
  const bool several_captures = placed.size() >= 2;

  // 1-3: the handles of what is selected.
  if (selected_overlay && *selected_overlay < overlays.size()) {
    const auto& o = overlays[*selected_overlay];
    if (auto h = handle_on(placed_box(o.x, o.y, o.scale, o.width, o.height), o.rotation); h < 8)
      return {Kind::OverlayHandle, *selected_overlay, h};
  }
  if (several_captures && selected_capture && *selected_capture < placed.size()) {
    const auto& c = placed[*selected_capture];
    if (auto h = handle_on(placed_box(c.x, c.y, c.scale, c.width, c.height), c.rotation); h < 8)
      return {Kind::CaptureHandle, *selected_capture, h};
  }
  const auto& layers = doc.layers();
  const auto selected = selected_layers();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    if (*it >= layers.size()) continue;
    const ShotLayer& l = layers[*it];
    if (l.mode == OverlayMode::step || l.mode == OverlayMode::arrow || l.mode == OverlayMode::text) continue;
    const auto& pts = l.layer.view().points;
    overlay::Rect box;
    if (stroke_mode(l.mode) && pts.size() >= 2) {
      if (selected_layer != *it) continue;
      box = stroke_points_box(pts);
    } else {
      const overlay::Rect px = layer_box_px(l.layer, W, H);
      box = {px.x / W, px.y / H, px.w / W, px.h / H};
    }
    if (auto h = handle_on(box, l.layer.rotate); h < 8) return {Kind::LayerHandle, *it, h};
  }

  // 4: the layers' bodies, the topmost first.
  for (std::size_t i = layers.size(); i-- > 0;) {
    const ShotLayer& l = layers[i];
    const auto& pts = l.layer.view().points;
    bool hit = false;
    if (l.mode == OverlayMode::arrow) {
      hit = near_polyline(l.layer.path_samples(kArrowSamples), p, kBodyReach);
    } else if (stroke_mode(l.mode) && pts.size() > 1) {
      hit = near_polyline(pts, p, kBodyReach);
    } else {
      const overlay::Rect px = layer_box_px(l.layer, W, H);
      const float turn = l.layer.rotate;
      if (!std::isfinite(turn) || std::fabs(turn) < 0.5f) {
        hit = p[0] >= px.x / W && p[0] <= (px.x + px.w) / W && p[1] >= px.y / H && p[1] <= (px.y + px.h) / H;
      } else {
        hit = inside_turned({p[0] * W, p[1] * H}, px, turn);
      }
    }
    if (hit) return {Kind::Layer, i, 8};
  }

  // 5-6: image overlays, then captures, the topmost first.
  for (std::size_t i = overlays.size(); i-- > 0;) {
    const auto& o = overlays[i];
    const float s = std::max(o.scale, 0.05f);
    if (o.visible && inside_turned({p[0] * W, p[1] * H}, {o.x, o.y, float(o.width) * s, float(o.height) * s}, o.rotation))
      return {Kind::Overlay, i, 8};
  }
  if (several_captures)
    for (std::size_t i = placed.size(); i-- > 0;) {
      const auto& c = placed[i];
      const float s = std::max(c.scale, 0.05f);
      if (inside_turned({p[0] * W, p[1] * H}, {c.x, c.y, float(c.width) * s, float(c.height) * s}, c.rotation))
        return {Kind::Capture, i, 8};
    }
  return {};
}

bool ShotAnnotateView::hit_arrow_path(std::size_t index, gui::Point stage_point) const {
  const auto& layers = doc.layers();
  if (index >= layers.size() || layers[index].mode != OverlayMode::arrow) return false;
  std::vector<overlay::Point> path;
  for (const auto& s : layers[index].layer.path_samples(kArrowSamples)) {
    const gui::Point q = image_to_view(s);
    path.push_back({q.x, q.y});
  }
  const overlay::Point p{stage_point.x, stage_point.y};
  for (std::size_t i = 1; i < path.size(); ++i)
    if (segment_distance(p, path[i - 1], path[i]) <= kArrowPathReach) return true;
  return false;
}

std::optional<std::pair<ArrowHandle, std::size_t>> ShotAnnotateView::hit_arrow_handle(gui::Point p) const {
  const auto& layers = doc.layers();
  if (!selected_layer || *selected_layer >= layers.size() || layers[*selected_layer].mode != OverlayMode::arrow)
    return std::nullopt;
  const OverlayLayer& arrow = layers[*selected_layer].layer;
  auto near = [&](overlay::Point at) {
    const gui::Point q = image_to_view(at);
    return std::hypot(q.x - p.x, q.y - p.y) <= kArrowHandleReach;
  };
  auto clamp01 = [](overlay::Point q) { return overlay::Point{std::clamp(q[0], 0.0f, 1.0f), std::clamp(q[1], 0.0f, 1.0f)}; };
  const auto [from, to] = arrow.arrow_points();
  if (near(clamp01(from))) return std::pair{ArrowHandle::Start, std::size_t(0)};
  if (near(clamp01(to))) return std::pair{ArrowHandle::End, std::size_t(0)};
  if (arrow.path_kind == overlay::PathKind::curved) {
    const auto knots = arrow.curve_knots();
    for (std::size_t k = knots.size(); k-- > 0;)
      if (near(knots[k])) return std::pair{ArrowHandle::Knot, k};
  }
  return std::nullopt;
}

std::vector<gui::Point> ShotAnnotateView::text_bubble_handles(std::size_t index) const {
  const auto& layers = doc.layers();
  if (index >= layers.size() || layers[index].mode != OverlayMode::text) return {};
  const float W = float(std::max(canvas_size.first, 1u)), H = float(std::max(canvas_size.second, 1u));
  const Rect r = text_box_px(layers[index].layer, W, H);
  const float cx = (r.x + r.w / 2) / W, cy = (r.y + r.h / 2) / H;
  const float l = r.x / W, t = r.y / H, rt = (r.x + r.w) / W, b = (r.y + r.h) / H;
  return {image_to_view({cx, t}), image_to_view({rt, cy}), image_to_view({cx, b}), image_to_view({l, cy})};
}

std::optional<std::size_t> ShotAnnotateView::hit_text_bubble_tail(gui::Point p) const {
  const auto& layers = doc.layers();
  if (!selected_layer || *selected_layer >= layers.size() || layers[*selected_layer].mode != OverlayMode::text)
    return std::nullopt;
  const auto near = [&](gui::Point q) { return std::hypot(q.x - p.x, q.y - p.y) <= kBubbleHandleReach; };
  if (const auto& tail = layers[*selected_layer].layer.view().text_tail; tail && near(image_to_view(*tail)))
    return selected_layer;
  for (const gui::Point q : text_bubble_handles(*selected_layer))
    if (near(q)) return selected_layer;
  return std::nullopt;
}

bool ShotAnnotateView::hit_selected_arrow(overlay::Point p) const {
  const auto& layers = doc.layers();
  if (!selected_layer || *selected_layer >= layers.size()) return false;
  const ShotLayer& l = layers[*selected_layer];
  if (l.mode != OverlayMode::arrow || l.layer.path_kind != overlay::PathKind::curved) return false;
  return hit_arrow_path(*selected_layer, image_to_view(p));
}

}  // namespace pivra::shot_annotate
