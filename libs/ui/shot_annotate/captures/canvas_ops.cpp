// The canvas of several captures: compositing the placed captures into the
// canvas image, re-compositing after one moved or went, removing one with
// the layers drawn on it, and the crop and band cut of such a canvas.
//
// Captures are placed in canvas units, the units the layers' sizes and the
// image overlays use (`canvas_size`). A shot wider than the shown canvas
// keeps its pixels: its capture is drawn scaled down, and the composite is
// rendered at the finest density of its captures, so nothing is lost.

#include <algorithm>
#include <cmath>

#include "ui/shot_annotate/captures/captures.h"
#include "ui/shot_annotate/overlays/overlays.h"

namespace pivra::shot_annotate {

namespace {

using shot_canvas::CanvasSize;

constexpr float kMaxDensity = 4;

std::pair<float, float> canvas_units(const ShotAnnotateView& v) {
  return {float(std::max(v.canvas_size.first, 1u)), float(std::max(v.canvas_size.second, 1u))};
}

// Pixels per canvas unit of the finest capture, within what one image may hold.
float composite_density(std::span<const CanvasCapture> captures, std::uint32_t w, std::uint32_t h) {
  float density = 1;
  for (const CanvasCapture& c : captures) density = std::max(density, 1 / c.effective_scale());
  density = std::min(density, kMaxDensity);
  const float longest = float(std::max(w, h));
  return std::max(1.0f, std::min(density, float(kMaxShotHeight) / std::max(longest, 1.0f)));
}

// Moves every image overlay's centre row as the rows of a band cut move.
void move_overlays_across_cut(std::vector<ShotImageOverlay>& overlays, float top, float bottom) {
  const float cut = bottom - top;
  for (ShotImageOverlay& o : overlays) {
    const float centre = o.y + float(o.height) * std::max(o.scale, 0.05f) / 2;
    if (centre >= bottom) o.y -= cut;
    else if (centre > top) o.y -= centre - top;
  }
}

void clear_image_selection(ShotAnnotateView& v) {
  v.selected_layer.reset();
  v.multi_selection.clear();
  v.selected_capture.reset();
  v.selected_overlay.reset();
}

}  // namespace

namespace captures {

CanvasCapture capture_of_canvas(const ShotAnnotateView& v) {
  CanvasCapture c;
  if (v.canvas_image && !v.canvas_image->pixels.empty()) {
    c.image = std::make_shared<const std::vector<std::uint8_t>>(v.canvas_image->pixels);
    c.width = std::max(v.canvas_image->width, 1u);
    c.height = std::max(v.canvas_image->height, 1u);
  }
  c.capture_rect = v.shot.capture_rect;
  // Drawn at the canvas's size in canvas units, whatever its pixel size.
  c.scale = float(std::max(v.canvas_size.first, 1u)) / float(c.width);
  return c;
}

void ensure_placed_captures(ShotAnnotateView& v) {
  if (v.captures.empty()) {
    v.captures.push_back(capture_of_canvas(v));
    return;
  }
  // The opening capture as the window placed it: pixel-sized at the origin.
  // On a canvas shown narrower than the shot it is drawn at the canvas's size.
  if (v.captures.size() == 1) {
    CanvasCapture& only = v.captures.front();
    if (only.width != v.canvas_size.first && std::fabs(only.scale - 1) < 1e-4f && only.x == 0 && only.y == 0)
      only.scale = float(std::max(v.canvas_size.first, 1u)) / float(std::max(only.width, 1u));
  }
}

float append_gap_units(const CanvasCapture& first) { return shot_canvas::append_gap(first) * first.effective_scale(); }

}  // namespace captures

void ShotAnnotateView::composite_canvas_at(std::uint32_t width, std::uint32_t height,
                                           gui::Context<ShotAnnotateView>& cx) {
  if (captures.empty()) return;
  const std::uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  const float density = composite_density(captures, w, h);
  std::vector<CanvasCapture> at_density = captures;
  for (CanvasCapture& c : at_density) {
    c.x *= density;
    c.y *= density;
    c.scale = c.effective_scale() * density;
  }
  const auto pw = std::uint32_t(std::ceil(float(w) * density)), ph = std::uint32_t(std::ceil(float(h) * density));
  bgra::Image composed = shot_canvas::composite_captures(at_density, pw, ph, captures.size() > 1);
  canvas_size = {w, h};
  if (captures.size() == 1) shot.capture_rect = captures.front().capture_rect;
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(composed.pixels);
  shot.width = composed.width;
  shot.height = composed.height;
  canvas_image = std::make_shared<const bgra::Image>(std::move(composed));
  display_image.reset();
  compose_frame.reset();
  overlays::invalidate(*this, cx);
}

void ShotAnnotateView::recomposite_captures(gui::Context<ShotAnnotateView>& cx) {
  if (captures.empty()) return;
  const overlay::Rect bounds = shot_canvas::captures_bounds(captures);
  if (std::fabs(bounds.x) > 0.01f || std::fabs(bounds.y) > 0.01f)
    for (CanvasCapture& c : captures) {
      c.x -= bounds.x;
      c.y -= bounds.y;
    }
  const auto [old_w, old_h] = canvas_units(*this);
  const std::uint32_t w = std::max(std::uint32_t(std::ceil(bounds.w)), 1u);
  const std::uint32_t h = std::max(std::uint32_t(std::ceil(bounds.h)), 1u);
  doc.replace_layers(shot_canvas::remap_layers_keep_pixels(doc.layers(), CanvasSize{old_w, old_h},
                                                           CanvasSize{float(w), float(h)}, {-bounds.x, -bounds.y}));
  composite_canvas_at(w, h, cx);
}

void ShotAnnotateView::remove_capture(std::size_t index, gui::Context<ShotAnnotateView>& cx) {
  if (captures.size() < 2 || index >= captures.size()) return;
  push_undo();
  const auto [W, H] = canvas_units(*this);
  std::vector<std::size_t> on_it;
  const auto& layers = doc.layers();
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (shot_canvas::layer_on_capture(layers[i], captures[index], W, H)) on_it.push_back(i);
  if (!on_it.empty()) doc.remove_layers(std::move(on_it));
  captures.erase(captures.begin() + std::ptrdiff_t(index));
  clear_image_selection(*this);
  recomposite_captures(cx);
  cx.notify();
}

namespace captures {

bool crop_placed_captures(ShotAnnotateView& v, overlay::Rect rect, gui::Context<ShotAnnotateView>& cx) {
  if (v.captures.size() < 2) return false;
  const auto [W, H] = canvas_units(v);
  // The whole canvas kept is no crop: the crop mode just ends (as for one shot).
  const float kWhole = 0.5f;
  if (rect.x * W < kWhole && rect.y * H < kWhole && (1 - rect.x - rect.w) * W < kWhole && (1 - rect.y - rect.h) * H < kWhole)
    return false;
  const overlay::Point o{rect.x * W, rect.y * H};
  const overlay::Point s{std::max(rect.w * W, 1.0f), std::max(rect.h * H, 1.0f)};
  std::vector<CanvasCapture> pieces = v.captures;
  shot_canvas::crop_captures(pieces, {o[0], o[1], s[0], s[1]});
  // Outside every capture: the single-shot crop of the composite serves.
  if (pieces.empty()) return false;
  v.push_undo();
  const std::uint32_t kept_w = std::max(std::uint32_t(std::lround(s[0])), 1u);
  const std::uint32_t kept_h = std::max(std::uint32_t(std::lround(s[1])), 1u);
  v.doc.crop(rect.x, rect.y, rect.w, rect.h, {W, H, float(kept_w), float(kept_h)});
  v.captures = std::move(pieces);
  for (ShotImageOverlay& ov : v.image_overlays) {
    ov.x -= o[0];
    ov.y -= o[1];
  }
  for (CanvasCapture& c : v.captures) c.locked = true;
  clear_image_selection(v);
  v.composite_canvas_at(kept_w, kept_h, cx);
  return true;
}

bool slice_placed_captures(ShotAnnotateView& v, float top_fraction, float bottom_fraction,
                           gui::Context<ShotAnnotateView>& cx) {
  if (v.captures.size() < 2) return false;
  const auto [W, H] = canvas_units(v);
  const auto rows = std::uint32_t(H);
  if (rows < 3) return true;  // nothing to cut; the band stays
  const std::uint32_t top = std::clamp(std::uint32_t(std::max(std::lround(top_fraction * H), 0l)), 0u, rows - 1);
  const std::uint32_t bottom =
      std::clamp(std::uint32_t(std::max(std::lround(bottom_fraction * H), 0l)), top + 1, rows);
  // Everything cut: nothing would be left to edit.
  if (top == 0 && bottom == rows) return true;
  v.push_undo();
  const std::uint32_t kept_h = std::max(rows - (bottom - top), 1u);
  v.doc.slice_vertical_band(float(top) / H, float(bottom) / H, {W, H, W, float(kept_h)});
  shot_canvas::slice_captures(v.captures, float(top), float(bottom));
  move_overlays_across_cut(v.image_overlays, float(top), float(bottom));
  for (CanvasCapture& c : v.captures) c.locked = true;
  clear_image_selection(v);
  v.slice_band.reset();
  v.slice_pending = 0;
  v.composite_canvas_at(std::uint32_t(W), kept_h, cx);
  return true;
}

void move_overlays_for_cut(ShotAnnotateView& v, float top_fraction, float bottom_fraction) {
  const float H = canvas_units(v).second;
  move_overlays_across_cut(v.image_overlays, top_fraction * H, bottom_fraction * H);
}

}  // namespace captures

}  // namespace pivra::shot_annotate
