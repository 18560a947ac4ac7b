// The canvas in the window: where the shown frame is drawn, the mapping
// between normalised image points and the stage, box handles seen through
// the shot's turn and mirrors, and the geometry of captures and image
// overlays while they are dragged.

#include <algorithm>
#include <array>
#include <cmath>

#include "model/annotation/edit_geometry.h"
#include "render/shot/effects_3d.h"
#include "gui/paint.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

constexpr float kRadToDeg = 57.29578f;
constexpr float kPosMin = -1.5f, kPosMax = 2.5f;

// The handle positions of a unit box, by handle number.
constexpr std::array<overlay::Point, 8> kHandlePos = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0}, {0.5f, 1}, {1, 0.5f}, {0, 0.5f}}};

// The tilted card's point at (u, v): between its four projected corners
// (top-left, top-right, bottom-right, bottom-left).
overlay::Point on_card(const std::array<overlay::Point, 4>& q, overlay::Point p) {
  const overlay::Point top{q[0][0] + (q[1][0] - q[0][0]) * p[0], q[0][1] + (q[1][1] - q[0][1]) * p[0]};
  const overlay::Point bottom{q[3][0] + (q[2][0] - q[3][0]) * p[0], q[3][1] + (q[2][1] - q[3][1]) * p[0]};
  return {top[0] + (bottom[0] - top[0]) * p[1], top[1] + (bottom[1] - top[1]) * p[1]};
}

// (u, v) of a point on the card, or none off it. The card is inverted a
// hair larger than it is (the same mapping carried past its edges), so a
// point exactly on an edge is not lost to rounding.
std::optional<overlay::Point> card_point(const std::array<overlay::Point, 4>& q, overlay::Point p) {
  constexpr float e = 1e-3f;
  const std::array<overlay::Point, 4> grown{on_card(q, {-e, -e}), on_card(q, {1 + e, -e}), on_card(q, {1 + e, 1 + e}),
                                           on_card(q, {-e, 1 + e})};
  const auto uv = shot_3d::inverse_bilinear(p, grown);
  if (!uv) return std::nullopt;
  return overlay::Point{-e + (*uv)[0] * (1 + 2 * e), -e + (*uv)[1] * (1 + 2 * e)};
}

// Mirrors first, then the clockwise quarter turn.
overlay::Point forward(const ShotTransform& t, overlay::Point p) {
  if (t.flip_h) p[0] = 1 - p[0];
  if (t.flip_v) p[1] = 1 - p[1];
  switch (t.quarter_turn()) {
    case 90: return {1 - p[1], p[0]};
    case 180: return {1 - p[0], 1 - p[1]};
    case 270: return {p[1], 1 - p[0]};
    default: return p;
  }
}

overlay::Point backward(const ShotTransform& t, overlay::Point p) {
  switch (t.quarter_turn()) {
    case 90: p = {p[1], 1 - p[0]}; break;
    case 180: p = {1 - p[0], 1 - p[1]}; break;
    case 270: p = {1 - p[1], p[0]}; break;
    default: break;
  }
  if (t.flip_h) p[0] = 1 - p[0];
  if (t.flip_v) p[1] = 1 - p[1];
  return p;
}

float wrap_degrees(float deg) {
  deg = std::fmod(deg, 360.0f);
  if (deg > 180) deg -= 360;
  if (deg < -180) deg += 360;
  return deg;
}

float angle_about(gui::Point centre, gui::Point p) { return std::atan2(p.y - centre.y, p.x - centre.x); }

// The anchor of a handle on a box: the point opposite it.
gui::Point opposite_point(float x, float y, float w, float h, std::uint8_t handle) {
  switch (handle) {
    case 0: return {x + w, y + h};
    case 1: return {x, y + h};
    case 2: return {x + w, y};
    case 3: return {x, y};
    case 4: return {x + w / 2, y + h};
    case 5: return {x + w / 2, y};
    case 6: return {x, y + h / 2};
    default: return {x + w, y + h / 2};
  }
}

// The new top-left that keeps the anchor of a handle where it was.
gui::Point origin_keeping(gui::Point anchor, float nw, float nh, std::uint8_t handle) {
  switch (handle) {
    case 0: return {anchor.x - nw, anchor.y - nh};
    case 1: return {anchor.x, anchor.y - nh};
    case 2: return {anchor.x - nw, anchor.y};
    case 3: return anchor;
    case 4: return {anchor.x - nw / 2, anchor.y - nh};
    case 5: return {anchor.x - nw / 2, anchor.y};
    case 6: return {anchor.x, anchor.y - nh / 2};
    default: return {anchor.x - nw, anchor.y - nh / 2};
  }
}

float distance(gui::Point a, gui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A placed image (capture or overlay) scaled by a handle drag: about its
// centre when turned, else about the point opposite the handle; side
// handles scale uniformly too.
template <class Placed>
Placed resize_placed(Placed placed, std::uint8_t handle, gui::Point start, gui::Point current,
                     std::pair<float, float> to_pixels) {
  const gui::Point s{start.x * to_pixels.first, start.y * to_pixels.second};
  const gui::Point c{current.x * to_pixels.first, current.y * to_pixels.second};
  const float s0 = std::max(placed.scale, 0.05f);
  const float w = std::max(s0 * float(placed.width), 1.0f), h = std::max(s0 * float(placed.height), 1.0f);
  if (std::fabs(placed.rotation) > 0.5f) {
    const gui::Point centre{placed.x + w / 2, placed.y + h / 2};
    const float factor = std::clamp(std::max(distance(c, centre), 1.0f) / std::max(distance(s, centre), 1.0f), 0.05f, 8.0f);
    placed.scale = std::clamp(s0 * factor, 0.05f, 8.0f);
    placed.x = centre.x - placed.scale * float(placed.width) / 2;
    placed.y = centre.y - placed.scale * float(placed.height) / 2;
    return placed;
  }
  const gui::Point anchor = opposite_point(placed.x, placed.y, w, h, handle);
  const float factor = std::clamp(std::max(distance(c, anchor), 1.0f) / std::max(distance(s, anchor), 1.0f), 0.05f, 8.0f);
  placed.scale = std::clamp(s0 * factor, 0.05f, 8.0f);
  const gui::Point o = origin_keeping(anchor, placed.scale * float(placed.width), placed.scale * float(placed.height), handle);
  placed.x = o.x;
  placed.y = o.y;
  return placed;
}

template <class Placed>
Placed rotate_placed(Placed placed, gui::Point start, gui::Point current, std::pair<float, float> to_pixels) {
  const float s = std::max(placed.scale, 0.05f);
  const gui::Point centre{placed.x + s * float(placed.width) / 2, placed.y + s * float(placed.height) / 2};
  const gui::Point a{start.x * to_pixels.first, start.y * to_pixels.second};
  const gui::Point b{current.x * to_pixels.first, current.y * to_pixels.second};
  placed.rotation = wrap_degrees(placed.rotation + (angle_about(centre, b) - angle_about(centre, a)) * kRadToDeg);
  return placed;
}

gui::Point as_gui(overlay::Point p) { return {p[0], p[1]}; }

}  // namespace

std::optional<gui::Bounds> ShotAnnotateView::read_canvas_bounds() const {
  std::lock_guard lock(*canvas_bounds_mutex);
  const auto& b = *canvas_bounds;
  if (!b || b->size.width <= 10 || b->size.height <= 10) return std::nullopt;
  return b;
}

bool ShotAnnotateView::record_canvas_bounds(gui::Bounds bounds, float device_scale) {
  bounds.size.width = std::max(bounds.size.width, 1.0f);
  bounds.size.height = std::max(bounds.size.height, 1.0f);
  device_scale = device_scale > 0 ? device_scale : 1.0f;
  std::lock_guard lock(*canvas_bounds_mutex);
  auto& b = *canvas_bounds;
  if (b && std::fabs(b->origin.x - bounds.origin.x) <= 0.5f && std::fabs(b->origin.y - bounds.origin.y) <= 0.5f &&
      std::fabs(b->size.width - bounds.size.width) <= 1 && std::fabs(b->size.height - bounds.size.height) <= 1 &&
      *canvas_scale == device_scale)
    return false;
  b = bounds;
  *canvas_scale = device_scale;
  return true;
}

float ShotAnnotateView::read_canvas_scale() const {
  std::lock_guard lock(*canvas_bounds_mutex);
  return *canvas_scale;
}

void record_canvas_bounds(gui::Bounds bounds, float device_scale, gui::WeakEntity<ShotAnnotateView> view, gui::App& app) {
  (void)view.update(app, [&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
    if (v.record_canvas_bounds(bounds, device_scale)) cx.notify();
  });
}

std::pair<std::uint32_t, std::uint32_t> ShotAnnotateView::shown_image_size() const {
  if (compose_frame) return {std::max(compose_frame->width, 1u), std::max(compose_frame->height, 1u)};
  return {std::max(canvas_size.first, 1u), std::max(canvas_size.second, 1u)};
}

float ShotAnnotateView::shown_frame_detail() const {
  // A plain shot is shown from a copy of its own pixels (display.cpp); a
  // background or a pose is composed at the canvas's.
  if (background || three_d || !canvas_size.first) return 1;
  return std::max(float(canvas_image->width) / float(canvas_size.first), 1.0f);
}

gui::Bounds shown_frame_rect(gui::Bounds viewport, std::pair<std::uint32_t, std::uint32_t> shown, float zoom,
                             gui::Point pan, float device_scale, float detail) {
  const float s = device_scale > 0 ? device_scale : 1.0f;
  const float w = float(std::max(shown.first, 1u)), h = float(std::max(shown.second, 1u));
  // Never drawn larger than one device pixel per pixel the frame holds at
  // zoom 1, nor larger than a point a frame pixel (a large shot's canvas on
  // an unscaled screen).
  const float most = std::min(1.0f, std::max(detail, 1.0f) / s);
  const float fit = std::min({viewport.size.width / w, viewport.size.height / h, most});
  const gui::Size fitted{w * fit, h * fit};
  const gui::Point centred{viewport.origin.x + (viewport.size.width - fitted.width) / 2,
                           viewport.origin.y + (viewport.size.height - fitted.height) / 2};
  // Unzoomed, on whole device pixels: the preview is composed at this size
  // and drawn pixel for pixel (shown_preview_size).
  if (std::fabs(zoom - 1) < 0.001f && std::fabs(pan.x) < 0.5f && std::fabs(pan.y) < 0.5f) {
    const auto on_pixels = [s](float v) { return gui::on_device_pixels(v, s); };
    return {{on_pixels(centred.x), on_pixels(centred.y)},
            {std::max(on_pixels(fitted.width), 1.0f / s), std::max(on_pixels(fitted.height), 1.0f / s)}};
  }
  const gui::Point c = viewport.center();
  return {{c.x + zoom * (centred.x - c.x) + pan.x, c.y + zoom * (centred.y - c.y) + pan.y},
          {fitted.width * zoom, fitted.height * zoom}};
}

std::pair<std::uint32_t, std::uint32_t> ShotAnnotateView::shown_preview_size() const {
  const auto [w, h] = canvas_size;
  const auto viewport = read_canvas_bounds();
  if (!viewport || !w || !h) return canvas_size;
  // The rect is of the turned frame; the preview is composed before the turn.
  const bool sideways = transform.sideways();
  const float scale = read_canvas_scale();
  const auto rect =
      shown_frame_rect(*viewport, sideways ? std::pair{h, w} : canvas_size, zoom, pan, scale, shown_frame_detail());
  // In the window's device pixels, so a scaled screen shows it as sharp as an unscaled one.
  const float shown_w = scale * (sideways ? rect.size.height : rect.size.width);
  const float shown_h = scale * (sideways ? rect.size.width : rect.size.height);
  // Zoomed in, as many of a larger shot's own pixels as the zoom can use, not
  // the canvas's; on a scaled screen as many more as it has device pixels.
  const auto most = display_size(canvas_image->width, canvas_image->height,
                                 std::uint32_t(std::lround(float(display_max_width) * scale)));
  if (shown_w >= float(most.first) - 0.5f || shown_h >= float(most.second) - 0.5f) return most;
  return {std::max(std::uint32_t(std::lround(shown_w)), 1u), std::max(std::uint32_t(std::lround(shown_h)), 1u)};
}

bool ShotAnnotateView::preview_size_stale() const {
  if (background || three_d || !compose_frame || !compose_frame->image) return false;
  auto [w, h] = shown_preview_size();
  // A large canvas composes at its copy's size: stale when a copy of another
  // size is to be asked for, or one arrived that the frame is not made from.
  if (display_scaled_off_thread()) {
    if (!display_copy_asked({w, h}) && !(display_source_current() && display_pixels->width == w && display_pixels->height == h))
      return true;
    if (!display_source_current()) return false;
    w = display_pixels->width, h = display_pixels->height;
  }
  if (transform.sideways()) std::swap(w, h);
  const QImage& shown = compose_frame->image->image;
  return std::uint32_t(shown.width()) != w || std::uint32_t(shown.height()) != h;
}

std::optional<gui::Bounds> ShotAnnotateView::canvas_image_rect() const {
  const auto viewport = read_canvas_bounds();
  if (!viewport) return std::nullopt;
  return shown_frame_rect(*viewport, shown_image_size(), zoom, pan, read_canvas_scale(), shown_frame_detail());
}

gui::Point ShotAnnotateView::image_to_view(overlay::Point p) const {
  const auto bounds = read_canvas_bounds();
  const auto rect = canvas_image_rect();
  if (!bounds || !rect) return {0, 0};
  p = forward(transform, p);
  if (warp_quad) {
    p = on_card(*warp_quad, p);
  } else if (compose_image_rect) {
    p = {compose_image_rect->x + p[0] * compose_image_rect->w, compose_image_rect->y + p[1] * compose_image_rect->h};
  }
  return {rect->origin.x - bounds->origin.x + rect->size.width * p[0],
          rect->origin.y - bounds->origin.y + rect->size.height * p[1]};
}

overlay::Point ShotAnnotateView::view_to_image(gui::Point p) const {
  const auto bounds = read_canvas_bounds();
  const auto rect = canvas_image_rect();
  if (!bounds || !rect) return {0, 0};
  // The stage point into the shown frame, then out of the placement.
  overlay::Point q{(p.x + bounds->origin.x - rect->origin.x) / std::max(rect->size.width, 1.0f),
                   (p.y + bounds->origin.y - rect->origin.y) / std::max(rect->size.height, 1.0f)};
  // On a tilted card the point goes back through the card's corners; off the
  // card it falls back on the placement, so a drag past the edge keeps going.
  const auto card = warp_quad ? card_point(*warp_quad, q) : std::nullopt;
  if (card)
    q = *card;
  else if (compose_image_rect)
    q = {(q[0] - compose_image_rect->x) / std::max(compose_image_rect->w, 0.01f),
         (q[1] - compose_image_rect->y) / std::max(compose_image_rect->h, 0.01f)};
  return backward(transform, q);
}

std::uint8_t remap_handle_for_transform(const ShotTransform& t, std::uint8_t handle) {
  if (handle > 7 || !t.changes_image()) return handle;
  const overlay::Point want = kHandlePos[handle];
  static constexpr std::uint8_t kOrder[] = {0, 4, 1, 6, 3, 5, 2, 7};
  std::uint8_t best = kOrder[0];
  float best_d = INFINITY;
  for (std::uint8_t h : kOrder) {
    const overlay::Point at = forward(t, kHandlePos[h]);
    const float d = std::hypot(at[0] - want[0], at[1] - want[1]);
    if (d < best_d) {
      best_d = d;
      best = h;
    }
  }
  return best;
}

gui::CursorStyle handle_cursor_style(std::uint8_t handle) {
  switch (handle) {
    // The top-left and bottom-right corners pull along the falling diagonal.
    case 0:
    case 3: return gui::CursorStyle::ResizeNwSe;
    case 1:
    case 2: return gui::CursorStyle::ResizeNeSw;
    case 4:
    case 5: return gui::CursorStyle::ResizeUpDown;
    case 6:
    case 7: return gui::CursorStyle::ResizeLeftRight;
    default: return gui::CursorStyle::Arrow;
  }
}

overlay::Point ShotAnnotateView::shift_constrained_point(overlay::Point start, overlay::Point end,
                                                         std::uint8_t& shape) const {
  const bool shape_tool_on = tool == std::uint8_t(AnnotateTool::Rectangle) ||
                             tool == std::uint8_t(AnnotateTool::Ellipse) || tool == std::uint8_t(AnnotateTool::Polygon);
  if (!shape_tool_on || !shift_held) return end;
  using S = overlay::OverlayShape;
  switch (S(shape)) {
    case S::circle:
    case S::ellipse: shape = std::uint8_t(S::circle); break;
    case S::rounded_rect:
    case S::rectangle:
    case S::square: shape = std::uint8_t(S::square); break;
    case S::polygon: break;
  }
  const float W = float(std::max(canvas_size.first, 1u)), H = float(std::max(canvas_size.second, 1u));
  const float dx = (end[0] - start[0]) * W, dy = (end[1] - start[1]) * H;
  if (std::fabs(dx) < 0.5f && std::fabs(dy) < 0.5f) return end;
  const float side = std::max({std::fabs(dx), std::fabs(dy), 1.0f});
  const float sx = dx < 0 ? -1.0f : 1.0f, sy = dy < 0 ? -1.0f : 1.0f;
  return {std::clamp(start[0] + sx * side / W, kPosMin, kPosMax), std::clamp(start[1] + sy * side / H, kPosMin, kPosMax)};
}

bool drag_exceeds_threshold(overlay::Point press, overlay::Point current, std::pair<std::uint32_t, std::uint32_t> size) {
  const float W = float(std::max(size.first, 1u)), H = float(std::max(size.second, 1u));
  return std::hypot(W * (current[0] - press[0]), H * (current[1] - press[1])) > 2.5f;
}

CanvasCapture resize_capture_by_handle(const CanvasCapture& capture, std::uint8_t handle, gui::Point start,
                                       gui::Point current, std::pair<float, float> to_pixels) {
  return resize_placed(capture, handle, start, current, to_pixels);
}

ShotImageOverlay resize_placed_image(const ShotImageOverlay& overlay, std::uint8_t handle, gui::Point start,
                                     gui::Point current, std::pair<float, float> to_pixels) {
  return resize_placed(overlay, handle, start, current, to_pixels);
}

gui::Point capture_handle_anchor(const CanvasCapture& capture, std::uint8_t handle) {
  const float s = std::max(capture.scale, 0.05f);
  return opposite_point(capture.x, capture.y, std::max(s * float(capture.width), 1.0f),
                        std::max(s * float(capture.height), 1.0f), handle);
}

namespace {

// The placed image a drag moves, resizes or turns, from where it was as the
// drag began; the kinds of a placed drag follow each other: move, resize, turn.
template <class Placed, class Move>
void apply_placed_drag(std::vector<Placed>& list, const std::optional<Placed>& origin, const std::optional<CanvasDrag>& drag,
                       CanvasDrag::Kind move_kind, std::pair<float, float> to_px, Move move) {
  if (!drag || !drag->index || *drag->index >= list.size() || !origin) return;
  const int step = int(drag->kind) - int(move_kind);
  Placed& target = list[*drag->index];
  const gui::Point s = as_gui(drag->start), c = as_gui(drag->current);
  if (step == 0) move(target, *origin, gui::Point{(c.x - s.x) * to_px.first, (c.y - s.y) * to_px.second});
  else if (step == 1) target = resize_placed(*origin, drag->handle, s, c, to_px);
  else if (step == 2) target = rotate_placed(*origin, s, c, to_px);
}

// The captures as the running drag leaves them; a move snaps to the other
// captures' edges and middles, and where it snapped goes to `guides`.
std::vector<CanvasCapture> dragged_captures(const ShotAnnotateView& v, std::vector<shot_canvas::SnapGuide>* guides) {
  std::vector<CanvasCapture> out = v.captures;
  const std::pair to_px{float(std::max(v.canvas_size.first, 1u)), float(std::max(v.canvas_size.second, 1u))};
  apply_placed_drag(out, v.capture_drag_origin, v.drag, CanvasDrag::Kind::MoveCapture, to_px,
                    [&](CanvasCapture& target, const CanvasCapture& origin, gui::Point by) {
                      auto moved = shot_canvas::qorm_capture_move(out, *v.drag->index, origin.x + by.x, origin.y + by.y, 8);
                      target.x = moved.x;
                      target.y = moved.y;
                      if (guides) *guides = std::move(moved.guides);
                    });
  return out;
}

}  // namespace

std::vector<CanvasCapture> ShotAnnotateView::captures_with_drag() const { return dragged_captures(*this, nullptr); }

std::vector<shot_canvas::SnapGuide> ShotAnnotateView::capture_snap_guides() const {
  std::vector<shot_canvas::SnapGuide> guides;
  (void)dragged_captures(*this, &guides);
  return guides;
}

std::vector<ShotImageOverlay> ShotAnnotateView::image_overlays_with_drag() const {
  std::vector<ShotImageOverlay> out = image_overlays;
  if (overlay_opacity_drag && selected_overlay && *selected_overlay < out.size())
    out[*selected_overlay].opacity = *overlay_opacity_drag;
  const std::pair to_px{float(std::max(canvas_size.first, 1u)), float(std::max(canvas_size.second, 1u))};
  apply_placed_drag(out, overlay_drag_origin, drag, CanvasDrag::Kind::MoveOverlay, to_px,
                    [](ShotImageOverlay& target, const ShotImageOverlay& origin, gui::Point by) {
                      target.x = origin.x + by.x;
                      target.y = origin.y + by.y;
                    });
  return out;
}

namespace {

// The stage box of a normalised rectangle from corner to corner.
gui::Bounds stage_box(const ShotAnnotateView& v, float x0, float y0, float x1, float y1) {
  const overlay::Rect r = v.view_box({x0, y0, x1 - x0, y1 - y0});
  return {{r.x, r.y}, {r.w, r.h}};
}

}  // namespace

std::optional<gui::Bounds> ShotAnnotateView::crop_or_marquee_rect() const {
  if (crop_pending)
    return stage_box(*this, crop_rect.x, crop_rect.y, crop_rect.x + crop_rect.w, crop_rect.y + crop_rect.h);
  if (drag && drag->kind == CanvasDrag::Kind::NewCrop)
    return stage_box(*this, std::min(drag->start[0], drag->current[0]), std::min(drag->start[1], drag->current[1]),
                     std::max(drag->start[0], drag->current[0]), std::max(drag->start[1], drag->current[1]));
  return std::nullopt;
}

std::optional<gui::Bounds> ShotAnnotateView::slice_band_rect() const {
  std::optional<std::pair<float, float>> band = slice_band;
  if (!band && drag && drag->kind == CanvasDrag::Kind::NewSliceBand) {
    const float a = std::clamp(drag->start[1], 0.0f, 1.0f), b = std::clamp(drag->current[1], 0.0f, 1.0f);
    if (std::fabs(b - a) >= 0.01f) band = std::pair{std::min(a, b), std::max(a, b)};
  }
  if (!band) return std::nullopt;
  const float top = std::min(band->first, band->second);
  const float bottom = std::max(std::max(band->first, band->second), top + 0.002f);
  return stage_box(*this, 0, top, 1, bottom);
}

}  // namespace pivra::shot_annotate

namespace pivra::shot_annotate {

std::optional<gui::Bounds> ShotAnnotateView::text_layer_rect(std::size_t index) const {
  const auto& layers = doc.layers();
  if (index >= layers.size() || layers[index].mode != OverlayMode::text) return std::nullopt;
  const float W = float(std::max(canvas_size.first, 1u)), H = float(std::max(canvas_size.second, 1u));
  const overlay::Rect px = layer_box_px(layers[index].layer, W, H);
  const gui::Point a = image_to_view({px.x / W, px.y / H}), b = image_to_view({(px.x + px.w) / W, (px.y + px.h) / H});
  return gui::Bounds{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::fabs(b.x - a.x), std::fabs(b.y - a.y)}};
}

float snap_highlighter_width(float stroke_px) {
  // 14 and 24 tie towards 24; 40 only when strictly nearest.
  const float d14 = std::fabs(stroke_px - 14), d24 = std::fabs(stroke_px - 24), d40 = std::fabs(stroke_px - 40);
  if (d40 < d24 && d40 < d14) return 40;
  return d14 < d24 ? 14 : 24;
}

float ShotAnnotateView::highlighter_preview_size() const {
  const float snapped = snap_highlighter_width(stroke_px);
  if (!held_band) return snapped;
  // The band is in the canvas image's pixels; the stroke in the canvas's.
  const float to_canvas = float(std::max(canvas_size.second, 1u)) / float(std::max(canvas_image ? canvas_image->height : 0u, 1u));
  const float band = std::max(float(held_band->height) * to_canvas, 8.0f);
  const float per_style = highlight_style == 2 ? 1.9f : highlight_style == 3 ? 1.7f : 1.4f;
  const float base = std::clamp(band / per_style, 8.0f, 192.0f);
  return std::clamp(base * snapped / 24, 8.0f, 96.0f);
}

const screenshot::text_band::TextBand* ShotAnnotateView::shown_text_band() const {
  if (held_band) return &*held_band;
  return hover_band ? &*hover_band : nullptr;
}

overlay::Rect ShotAnnotateView::text_band_rect(const screenshot::text_band::TextBand& band) const {
  const float W = float(std::max(canvas_image ? canvas_image->width : 0u, 1u));
  const float H = float(std::max(canvas_image ? canvas_image->height : 0u, 1u));
  return {float(band.x) / W, float(band.y) / H, float(std::max(band.width, 1u)) / W, float(std::max(band.height, 1u)) / H};
}

std::optional<std::pair<overlay::Point, overlay::Point>> ShotAnnotateView::held_band_span(overlay::Point start,
                                                                                        overlay::Point current) const {
  const bool band_tool = tool == std::uint8_t(AnnotateTool::Highlighter) || tool == std::uint8_t(AnnotateTool::Mosaic);
  if (!band_tool || !held_band || !canvas_image) return std::nullopt;
  const auto r = screenshot::text_band::qorm_span_to_band(*held_band, canvas_image->width, canvas_image->height,
                                                          start[0], current[0]);
  return std::pair{overlay::Point{r.x0, r.y0}, overlay::Point{r.x1, r.y1}};
}

void ShotAnnotateView::detect_text_band_at(overlay::Point at) {
  hover_band.reset();
  if (!canvas_image || canvas_image->width < 8 || canvas_image->height < 8) return;
  if (at[0] < 0 || at[0] > 1 || at[1] < 0 || at[1] > 1) return;
  const auto W = canvas_image->width, H = canvas_image->height;
  const auto x = std::min(std::uint32_t(std::lround(at[0] * float(W))), W - 1);
  const auto y = std::min(std::uint32_t(std::lround(at[1] * float(H))), H - 1);
  hover_band = screenshot::text_band::detect_text_band(canvas_image->pixels, W, H, x, y);
}

overlay::Point snap_to_text_band_at_press(std::pair<std::uint32_t, std::uint32_t> image_size, const overlay::Rect& band,
                                          overlay::Point at) {
  // Normalised band: x kept within the line widened by 2.2 line heights (in
  // pixels, so a wide image widens it as much as a narrow one), y on its middle.
  const float W = float(std::max(image_size.first, 1u)), H = float(std::max(image_size.second, 1u));
  const float margin = 2.2f * band.h * H / W;
  return {std::clamp(at[0], band.x - margin, std::max(band.x - margin, band.x + band.w + margin)), band.y + band.h / 2};
}

std::size_t wrapped_caret_index(std::string_view plain, std::string_view wrapped, std::size_t caret_chars) {
  std::size_t w = 0, p = 0;
  auto step = [](std::string_view s, std::size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
  };
  for (std::size_t n = 0; n < caret_chars; ++n) {
    // Soft breaks the plain text lacks here are stepped over.
    while (w < wrapped.size() && wrapped[w] == '\n' && (p >= plain.size() || plain[p] != '\n')) ++w;
    if (w >= wrapped.size() || p >= plain.size()) break;
    p = step(plain, p);
    w = step(wrapped, w);
  }
  return std::min(w, wrapped.size());
}

CaptureSpan clamp_to_capture_span(std::uint32_t image_w, std::uint32_t image_h, overlay::Rect capture_px, float x) {
  const float W = image_w < 2 ? 1.0f : float(image_w), H = image_h < 2 ? 1.0f : float(image_h);
  const float ch = capture_px.h < 2 ? 1.0f : capture_px.h;
  const float margin = ch * 2.2f / W;
  const float start = capture_px.x / W - margin, end = (capture_px.x + capture_px.w) / W + margin;
  return {std::clamp(x, start, std::max(start, end)), (capture_px.y + capture_px.h / 2) / H, start, ch / H};
}

std::uint8_t ShotAnnotateView::hovered_crop_handle() const {
  const auto rect = crop_or_marquee_rect();
  if (!rect || !hover_point) return 8;
  const gui::Point v = image_to_view({hover_point->x, hover_point->y});
  return std::uint8_t(hit_box_handle({rect->origin.x, rect->origin.y, rect->size.width, rect->size.height}, {v.x, v.y}, 14));
}

std::uint8_t ShotAnnotateView::hovered_slice_edge() const {
  const auto rect = slice_band_rect();
  if (!rect || !hover_point) return 8;
  const gui::Point v = image_to_view({hover_point->x, hover_point->y});
  switch (hit_box_handle({rect->origin.x, rect->origin.y, rect->size.width, rect->size.height}, {v.x, v.y}, 14)) {
    case BoxHandle::top_left:
    case BoxHandle::top_right:
    case BoxHandle::top: return 4;
    case BoxHandle::bottom_left:
    case BoxHandle::bottom_right:
    case BoxHandle::bottom: return 5;
    case BoxHandle::right:
    case BoxHandle::left:
    case BoxHandle::none: break;
  }
  return 8;
}

}  // namespace pivra::shot_annotate
