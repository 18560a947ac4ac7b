// Layers made from the canvas gestures: a dragged shape, arrow, mosaic,
// blur, magnifier or spotlight, a freehand pen or highlighter stroke, a
// clicked step badge (with the linked next badge when dragged on) and a
// clicked text box. Each records a document checkpoint first; the callers
// push the window's undo step.

#include <algorithm>
#include <cmath>

#include "model/annotation/edit_geometry.h"
#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/shot_annotate/shot_annotate_view.h"
#include "ui/shot_annotate/tools/tool_kind.h"

namespace pivra::shot_annotate {

namespace {

constexpr float kPosMin = -1.5f, kPosMax = 2.5f;

overlay::Point clamp_pos(overlay::Point p) { return {std::clamp(p[0], kPosMin, kPosMax), std::clamp(p[1], kPosMin, kPosMax)}; }

std::pair<float, float> canvas_of(const ShotAnnotateView& v) {
  return {float(std::max(v.canvas_size.first, 1u)), float(std::max(v.canvas_size.second, 1u))};
}

// The properties every new layer takes from the current tool; a spotlight
// keeps the dim colour, width and opacity its tool gives it.
ShotLayer new_layer(const ShotAnnotateView& v, OverlayMode mode) {
  ShotLayer l{mode, OverlayLayer::for_mode(mode), std::nullopt};
  tools::configure_line(v, l.layer);
  if (!v.font.empty()) l.layer.content_mut().font = v.font;
  const bool spotlight = mode == OverlayMode::highlight;
  if (!spotlight) {
    if (v.opacity) l.layer.opacity = *v.opacity;
    l.layer.color = overlay::OverlayColor::parse(v.color).value_or(overlay::OverlayColor::rgb(0));
    l.layer.stroke_px = std::clamp(v.stroke_px, 1.0f, 192.0f);
  }
  if (const tools::ToolKind* kind = tools::tool_for_mode(mode); kind && kind->configure) kind->configure(v, mode, l.layer);
  return l;
}

}  // namespace

ShotLayer dragged_layer(const ShotAnnotateView& v, OverlayMode mode, overlay::Point start, overlay::Point end) {
  ShotLayer l = new_layer(v, mode);
  if (mode == OverlayMode::step) v.doc.write_next_step_label(l.layer);
  const auto [W, H] = canvas_of(v);
  apply_drag_geometry(l.layer, mode, clamp_pos(start), clamp_pos(end), W, H);
  return l;
}

std::size_t place_dragged_layer(ShotAnnotateView& v, OverlayMode mode, overlay::Point start, overlay::Point end,
                                const std::vector<overlay::Point>& points) {
  v.doc.checkpoint();
  ShotLayer l = dragged_layer(v, mode, start, end);
  if (!points.empty()) {
    auto& content = l.layer.content_mut();
    content.points.clear();
    for (const auto& p : points) content.points.push_back(clamp_pos(p));
  }
  v.doc.layers_mut().push_back(std::move(l));
  return v.doc.layers().size() - 1;
}

std::size_t place_step_marker(ShotAnnotateView& v, overlay::Point press, overlay::Point release) {
  v.doc.checkpoint();
  ShotLayer step = new_layer(v, OverlayMode::step);
  v.doc.write_next_step_label(step.layer);
  step.layer.stroke_px = std::clamp(v.stroke_px, 1.0f, 64.0f);
  step.layer.center = clamp_pos(press);
  v.doc.layers_mut().push_back(step);
  // Dragged on from the badge: an arrow to the next badge where it was let go.
  const auto [W, H] = canvas_of(v);
  if (drag_exceeds_threshold(press, release, v.canvas_size)) {
    StepLinkRequest request;
    request.color = v.color;
    request.arrow_head = 2;
    request.pointer = clamp_pos(release);
    request.canvas_w = W;
    request.canvas_h = H;
    if (auto link = AnnotateDoc::preview_step_link_from_layer(step.layer, request, v.doc.next_step_label())) {
      v.doc.layers_mut().push_back(std::move(link->first));
      v.doc.layers_mut().push_back(std::move(link->second));
    }
  }
  return v.doc.layers().size() - 1;
}

// The size of a new text where none was chosen: a line kReadableTextPoints
// high on screen at the present view (a fixed 14 reads 8 points on a large
// shot in the fit view), within the size slider's range and never under
// the start value.
float readable_text_size(const ShotAnnotateView& v) {
  constexpr float kReadableTextPoints = 16, kStartSize = 14, kLargest = 64;
  const auto [W, H] = canvas_of(v);
  const gui::Point a = v.image_to_view({0, 0}), b = v.image_to_view({1, 0});
  const float points_per_px = std::hypot(b.x - a.x, b.y - a.y) / W;
  if (!(points_per_px > 0)) return kStartSize;
  const float base = tool_scale_base(v.canvas_size.first, v.canvas_size.second);
  return std::clamp(kReadableTextPoints / (base * points_per_px), kStartSize, kLargest);
}

std::size_t place_text_layer(ShotAnnotateView& v, overlay::Point at) {
  v.doc.checkpoint();
  if (!v.text_size_chosen) v.text_size = std::round(readable_text_size(v));
  ShotLayer l = new_layer(v, OverlayMode::text);
  auto& content = l.layer.content_mut();
  content.text_size = v.text_size;
  content.text_bold = v.bold;
  content.text.clear();
  content.text_bg_radius_px = v.text_bg_radius;
  if (v.text_bg) content.text_bg_color = overlay::OverlayColor::from(v.text_bg_color);
  l.layer.stroke_px = std::clamp(std::max(v.stroke_px, 14.0f), 1.0f, 192.0f);
  const auto [W, H] = canvas_of(v);
  l.layer.center = clamp_pos(at);
  fit_text_layer(l.layer, "", W, H);
  // The click marks where the line starts: the box's top-left corner, from
  // where the typed text runs on (the fit kept the corner of the wider
  // default box, well left of and above the click).
  const overlay::Rect box = text_box_px(l.layer, W, H);
  l.layer.center = {std::clamp(at[0] + box.w / W / 2, kPosMin, kPosMax), std::clamp(at[1] + box.h / H / 2, kPosMin, kPosMax)};
  v.doc.layers_mut().push_back(std::move(l));
  return v.doc.layers().size() - 1;
}

void finish_highlighter_stroke(ShotAnnotateView& v, const std::vector<overlay::Point>& points) {
  if (v.doc.layers().empty()) return;
  ShotLayer& l = v.doc.layers_mut().back();
  l.mode = OverlayMode::highlighter;
  auto& content = l.layer.content_mut();
  content.points = points;
  content.highlight_style = overlay::HighlightStyle(std::min<std::uint8_t>(v.highlight_style, 4));
  if (v.opacity) l.layer.opacity = std::clamp(*v.opacity, 0.28f, 0.62f);
}

void finish_blur_layer(ShotAnnotateView& v, std::optional<float> strength) {
  if (v.doc.layers().empty()) return;
  ShotLayer& l = v.doc.layers_mut().back();
  l.mode = OverlayMode::blur;
  if (strength) l.layer.content_mut().blur_radius = strength;
}

std::optional<ShotLayer> ShotAnnotateView::layer_from_drag(overlay::Point start, overlay::Point current) const {
  const tools::ToolKind* kind = tools::tool_kind(tool);
  if (!kind || !kind->drag_mode) return std::nullopt;
  const auto mode = kind->drag_mode(*this);
  if (!mode || *mode == OverlayMode::pen || *mode == OverlayMode::blur) return std::nullopt;  // brushes
  if (const auto span = held_band_span(start, current)) return dragged_layer(*this, *mode, span->first, span->second);
  if (*mode == OverlayMode::highlighter) return std::nullopt;  // drawn freehand
  return dragged_layer(*this, *mode, start, current);
}

std::optional<ShotLayer> ShotAnnotateView::freehand_layer() const {
  if (freehand_points.size() < 2) return std::nullopt;
  const auto [W, H] = canvas_of(*this);
  const overlay::Point first = freehand_points.front();
  const bool spread = std::ranges::any_of(freehand_points, [&](const overlay::Point& p) {
    return std::fabs(p[0] - first[0]) * W >= 4 || std::fabs(p[1] - first[1]) * H >= 4;
  });
  if (!spread) return std::nullopt;
  // The blur brush keeps the blur tool's strength (its configure sets it).
  const OverlayMode mode = tool == std::uint8_t(AnnotateTool::Highlighter) ? OverlayMode::highlighter
                           : tool == std::uint8_t(AnnotateTool::Blur)      ? OverlayMode::blur
                                                                           : OverlayMode::pen;
  ShotLayer l = new_layer(*this, mode);
  if (mode == OverlayMode::highlighter) l.layer.stroke_px = highlighter_preview_size();
  auto& content = l.layer.content_mut();
  for (const auto& p : freehand_points) content.points.push_back(clamp_pos(p));
  return l;
}

}  // namespace pivra::shot_annotate

namespace pivra::shot_annotate {

ShotLayer ShotAnnotateView::arrow_with_curve_control(ShotLayer arrow, ArrowHandle handle, std::size_t knot,
                                                     overlay::Point at) const {
  at = clamp_pos(at);
  auto& content = arrow.layer.content_mut();
  switch (handle) {
    case ArrowHandle::Knot: arrow.layer.set_curve_control(knot, at[0], at[1]); break;
    case ArrowHandle::Start: content.from = at; break;
    case ArrowHandle::End: content.to = at; break;
  }
  if (handle != ArrowHandle::Knot)
    arrow.layer.center = {(content.from[0] + content.to[0]) / 2, (content.from[1] + content.to[1]) / 2};
  return arrow;
}

std::optional<std::pair<std::size_t, std::size_t>> ShotAnnotateView::insert_arrow_knot(overlay::Point at,
                                                                                       gui::Context<ShotAnnotateView>& cx) {
  const auto& layers = doc.layers();
  const gui::Point v = image_to_view(at);
  auto curved_near = [&](std::size_t i) {
    return i < layers.size() && layers[i].mode == OverlayMode::arrow &&
           layers[i].layer.path_kind == overlay::PathKind::curved && hit_arrow_path(i, v);
  };
  std::optional<std::size_t> found;
  if (selected_layer && curved_near(*selected_layer)) found = selected_layer;
  for (std::size_t i = layers.size(); !found && i-- > 0;)
    if (curved_near(i)) found = i;
  if (!found || hit_arrow_handle(v)) return std::nullopt;
  push_undo();
  doc.checkpoint();
  const auto [inserted, knot] = doc.layers_mut()[*found].layer.insert_curve_knot(at[0], at[1]);
  if (!inserted) {
    // Nothing changed: the step just recorded goes again.
    undo_stack.pop_back();
    doc.undo();
    return std::nullopt;
  }
  selected_layer = found;
  compose_dirty = true;
  cx.notify();
  return std::pair{*found, knot};
}

}  // namespace pivra::shot_annotate
