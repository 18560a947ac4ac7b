// The geometry of what render draws over the canvas, computed once at the
// start of a render in stage coordinates: the frames of the selected layers
// as the running drag would leave them, the crop or marquee box, the box of
// a layer being drawn, the selected capture's and image overlay's boxes,
// the ghost of a dragged capture, the handles of a selected curved arrow or
// text layer, and the inline text editor's box, font and colours.

#include <algorithm>
#include <cmath>
#include <tuple>

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/render/frame.h"

namespace pivra::shot_annotate {

namespace {

using K = CanvasDrag::Kind;

constexpr float kMinDrawPx = 4;

bool drawing_drag(const std::optional<CanvasDrag>& d) {
  return d && (d->kind == K::DrawLayer || d->kind == K::Freehand || d->kind == K::StepPlace);
}

// The axis-aligned stage box of a normalised rectangle, through the shot's turn.
gui::Bounds stage_box_of(const ShotAnnotateView& v, overlay::Rect r) {
  const overlay::Rect b = v.view_box(r);
  return {{b.x, b.y}, {std::max(b.w, 0.0f), std::max(b.h, 0.0f)}};
}

std::pair<float, float> canvas_px(const ShotAnnotateView& v) {
  return {float(std::max(v.canvas_size.first, 1u)), float(std::max(v.canvas_size.second, 1u))};
}

// A placed image (capture or overlay) framed: scale at least 0.05, sides at least 1 px.
template <class Placed>
TurnedBox placed_box(const ShotAnnotateView& v, const Placed& p) {
  const auto [W, H] = canvas_px(v);
  const float s = std::max(p.scale, 0.05f);
  return {stage_box_of(v, {p.x / W, p.y / H, std::max(s * float(p.width), 1.0f) / W, std::max(s * float(p.height), 1.0f) / H}),
          p.rotation};
}

std::optional<gui::Bounds> new_layer_box(const ShotAnnotateView& v) {
  if (!v.drag || v.drag->kind != K::DrawLayer) return std::nullopt;
  if (v.tool == std::uint8_t(AnnotateTool::Step) || v.tool == std::uint8_t(AnnotateTool::Magnifier)) return std::nullopt;
  const auto [W, H] = canvas_px(v);
  overlay::Point s = v.drag->start, c = v.drag->current;
  const auto on_band = v.held_band_span(s, c);
  if (!on_band && std::fabs(c[0] - s[0]) * W < kMinDrawPx && std::fabs(c[1] - s[1]) * H < kMinDrawPx) return std::nullopt;
  if (v.tool >= 2 && v.tool <= 4) {
    if (v.alt_down) c = lock_drag_square(s, c, W, H);
  } else if (v.tool == std::uint8_t(AnnotateTool::Mosaic) && v.mosaic_erase && on_band) {
    std::tie(s, c) = *on_band;
  } else if (v.tool == std::uint8_t(AnnotateTool::Mosaic) && v.mosaic_erase) {
    // A flat eraser drag stays on the line it started on.
    if (std::fabs(c[1] - s[1]) * H <= std::max(std::fabs(c[0] - s[0]) * W * 0.08f, 8.0f)) c[1] = s[1];
  } else {
    return std::nullopt;
  }
  const gui::Point a = v.image_to_view(s), b = v.image_to_view(c);
  return gui::Bounds{{std::min(a.x, b.x), std::min(a.y, b.y)},
                     {std::max(std::fabs(b.x - a.x), 1.0f), std::max(std::fabs(b.y - a.y), 1.0f)}};
}

std::vector<HandlePoint> arrow_handles(const ShotAnnotateView& v) {
  if (drawing_drag(v.drag) || (v.tool != 0 && v.tool != 1)) return {};
  const auto& layers = v.doc.layers();
  if (!v.selected_layer || *v.selected_layer >= layers.size() || layers[*v.selected_layer].mode != OverlayMode::arrow)
    return {};
  ShotLayer arrow = layers[*v.selected_layer];
  // Where the preview draws it while a drag moves or bends it.
  const auto [moving, drawn] = v.preview_drag_layers();
  if (const auto at = std::ranges::find(moving, *v.selected_layer); at != moving.end())
    if (const auto i = std::size_t(at - moving.begin()); i < drawn.size()) arrow = drawn[i];
  auto clamp01 = [](overlay::Point p) { return overlay::Point{std::clamp(p[0], 0.0f, 1.0f), std::clamp(p[1], 0.0f, 1.0f)}; };
  const auto [from, to] = arrow.layer.arrow_points();
  std::vector<HandlePoint> out{{v.image_to_view(clamp01(from)), 0}};
  if (arrow.layer.path_kind == overlay::PathKind::curved)
    for (const overlay::Point& k : arrow.layer.curve_knots()) out.push_back({v.image_to_view(k), 1});
  out.push_back({v.image_to_view(clamp01(to)), 0});
  return out;
}

// A text layer's frame stands this far outside its text, so that the frame
// and the round handles on its edges (9 points) never cover a letter.
constexpr float kTextFrameGap = 7;

gui::Bounds text_frame(gui::Bounds text) {
  return {{text.origin.x - kTextFrameGap, text.origin.y - kTextFrameGap},
          {text.size.width + 2 * kTextFrameGap, text.size.height + 2 * kTextFrameGap}};
}

std::vector<HandlePoint> text_handles(const ShotAnnotateView& v) {
  const auto& layers = v.doc.layers();
  if (!v.selected_layer || *v.selected_layer >= layers.size() || layers[*v.selected_layer].mode != OverlayMode::text)
    return {};
  const auto [W, H] = canvas_px(v);
  const OverlayLayer& l = layers[*v.selected_layer].layer;
  const overlay::Rect px = layer_box_px(l, W, H);
  const gui::Bounds b = text_frame(stage_box_of(v, {px.x / W, px.y / H, px.w / W, px.h / H}));
  std::vector<HandlePoint> out{{{b.center().x, b.top()}, 0},
                               {{b.right(), b.center().y}, 0},
                               {{b.center().x, b.bottom()}, 0},
                               {{b.left(), b.center().y}, 0}};
  if (v.drag && v.drag->kind == K::BubbleTail && v.drag->index == v.selected_layer)
    out.push_back({v.image_to_view(v.drag->current), 1});
  else if (l.view().text_tail)
    out.push_back({v.image_to_view(*l.view().text_tail), 1});
  return out;
}

std::optional<TextEditorBox> text_editor_box(const ShotAnnotateView& v, std::optional<gui::Bounds> image_rect) {
  if (!v.text_edit) return std::nullopt;
  const auto layer = v.editing_text_preview();
  if (!layer) return std::nullopt;
  const auto [W, H] = canvas_px(v);
  const OverlayLayer& l = layer->layer;
  const overlay::OverlayContent& style = l.view();
  const float base = tool_scale_base(v.canvas_size.first, v.canvas_size.second);
  // Points on screen per canvas pixel.
  const std::optional<float> display_scale =
      image_rect ? std::optional<float>(image_rect->size.width / W) : std::nullopt;
  const float size = style.text_size.value_or(std::max(l.size, 8.0f));
  const float image_size = std::clamp(std::max(size, 1.0f) * base, 12.0f, 512.0f);
  const float font = display_scale ? std::clamp(image_size * *display_scale, 6.0f, 512.0f) : image_size;
  TextEditorBox e;
  const overlay::Rect px = layer_box_px(l, W, H);
  e.box = stage_box_of(v, {px.x / W, px.y / H, px.w / W, px.h / H});
  e.box.size.width = std::max(e.box.size.width, 2 * font);
  e.box.size.height = std::max(e.box.size.height, 1.55f * font);
  e.font_size = font;
  if (style.text_bg_color) {
    float r = std::clamp(style.text_bg_radius_px.value_or(6), 0.0f, 48.0f) * base;
    r = std::clamp(r, 0.0f, 96.0f);
    if (display_scale) r = std::clamp(r * *display_scale, 0.0f, 96.0f);
    e.has_background = true;
    e.padding = {std::max(0.28f * font, r), std::max(0.16f * font, 0.5f * r)};
    const std::uint32_t rgb = style.text_bg_color->is_transparent() ? 0 : style.text_bg_color->value;
    // The layer comes with a live opacity slider applied (editing_text_preview).
    e.background = gui::rgba((rgb << 8) | std::uint32_t(std::lround(std::clamp(l.opacity, 0.0f, 1.0f) * 255)));
    e.radius = r;
  } else {
    e.padding = {0.22f * font, 0.10f * font};
    e.radius = 0.22f * font;
  }
  e.color = l.color.is_transparent() ? 0 : l.color.value & 0xFFFFFF;
  e.bold = style.text_bold;
  std::string family = style.font;
  const auto first = family.find_first_not_of(" \t\n"), last = family.find_last_not_of(" \t\n");
  family = first == std::string::npos ? std::string() : family.substr(first, last - first + 1);
  e.font_family = family.empty() ? "SF Pro Text" : family;
  return e;
}

}  // namespace

float tool_scale_base(std::uint32_t width, std::uint32_t height) {
  return std::clamp(float(std::max(std::min(width, height), 1u)) / 1080.0f, 0.75f, 4.0f);
}

std::vector<LayerFrame> ShotAnnotateView::layer_frames() const {
  if (text_edit || drawing_drag(drag)) return {};
  const auto& layers = doc.layers();
  // Drawing tools show the frame of a selected text layer only.
  const bool drawing = tool == 1 || tool >= 5;
  if (drawing && !(selected_layer && *selected_layer < layers.size() && layers[*selected_layer].mode == OverlayMode::text))
    return {};
  const auto [W, H] = canvas_px(*this);
  std::vector<LayerFrame> out;
  for (std::size_t i : selected_layers()) {
    if (i >= layers.size() || layers[i].mode == OverlayMode::arrow) continue;
    ShotLayer l = layers[i];
    if (drag && drag->kind == K::MoveLayers) {
      const float dx = drag->current[0] - drag->start[0], dy = drag->current[1] - drag->start[1];
      for_each_position(l.layer, [&](overlay::Point& p) { p = {p[0] + dx, p[1] + dy}; });
    } else if (drag && drag->index == i && drag->original) {
      if (drag->kind == K::RotateLayer)
        apply_layer_rotate(l.layer, drag->original->layer, drag->start, drag->current, W, H);
      else if (drag->kind == K::ResizeLayer && l.mode != OverlayMode::text)
        apply_box_resize(l.layer, l.mode, BoxHandle(remap_handle_for_transform(transform, drag->handle)),
                         drag->original->layer, drag->start, drag->current, W, H);
    }
    const auto& pts = l.layer.view().points;
    const bool stroke = l.mode == OverlayMode::highlighter || l.mode == OverlayMode::blur || l.mode == OverlayMode::pen;
    overlay::Rect box;
    if (stroke && pts.size() > 1) {
      box = stroke_points_box(pts);
    } else {
      const overlay::Rect px = layer_box_px(l.layer, W, H);
      box = {px.x / W, px.y / H, px.w / W, px.h / H};
    }
    const gui::Bounds shown = stage_box_of(*this, box);
    out.push_back({l.mode == OverlayMode::text ? text_frame(shown) : shown,
                   l.mode != OverlayMode::text && l.mode != OverlayMode::step, l.layer.rotate});
  }
  return out;
}

std::vector<SnapLine> snap_lines(const ShotAnnotateView& v) {
  std::vector<SnapLine> out;
  const bool capture_move = v.drag && v.drag->kind == K::MoveCapture;
  if (!capture_move) return out;
  const auto [W, H] = canvas_px(v);
  const auto guides = v.capture_snap_guides();
  for (std::size_t i = 0; i < guides.size(); ++i) {
    const auto& g = guides[i];
    if (g.x_snapped) {
      const gui::Point a = v.image_to_view({g.x / W, 0}), b = v.image_to_view({g.x / W, 1});
      out.push_back({true, i, {{a.x, std::min(a.y, b.y)}, {1, std::max(std::fabs(b.y - a.y), 1.0f)}}});
    }
    if (g.y_snapped) {
      const gui::Point a = v.image_to_view({0, g.y / H}), b = v.image_to_view({1, g.y / H});
      out.push_back({false, i, {{std::min(a.x, b.x), a.y}, {std::max(std::fabs(b.x - a.x), 1.0f), 1}}});
    }
  }
  return out;
}

std::optional<gui::Bounds> input_method_rect(const OverlayGeometry& geo, std::optional<gui::Bounds> stage) {
  if (!geo.text_editor || !stage) return std::nullopt;
  const gui::Bounds& box = geo.text_editor->box;
  return gui::Bounds{{stage->origin.x + box.origin.x, stage->origin.y + box.origin.y},
                     {std::max(box.size.width, 48.0f), std::max(box.size.height, 18.0f)}};
}

OverlayGeometry overlay_geometry(const ShotAnnotateView& v) {
  OverlayGeometry g;
  const auto bounds = v.read_canvas_bounds();
  const auto rect = v.canvas_image_rect();
  if (bounds && rect)
    g.image_rect = gui::Bounds{{rect->origin.x - bounds->origin.x, rect->origin.y - bounds->origin.y}, rect->size};
  g.layer_frames = v.layer_frames();
  g.marquee_box = v.crop_or_marquee_rect();
  g.draw_box = new_layer_box(v);
  g.slice_band = v.slice_band_rect();
  if (v.selected_capture && v.captures.size() >= 2) {
    const auto placed = v.captures_with_drag();
    if (*v.selected_capture < placed.size()) g.capture_box = placed_box(v, placed[*v.selected_capture]);
  }
  if (v.selected_overlay) {
    const auto placed = v.image_overlays_with_drag();
    if (*v.selected_overlay < placed.size()) g.overlay_box = placed_box(v, placed[*v.selected_overlay]);
  }
  const bool capture_drag = v.drag && (v.drag->kind == K::MoveCapture || v.drag->kind == K::ResizeCapture ||
                                       v.drag->kind == K::RotateCapture);
  if (capture_drag && v.capture_drag_origin) {
    const auto& c = *v.capture_drag_origin;
    const auto [W, H] = canvas_px(v);
    const float s = std::max(c.scale, 0.05f);
    const overlay::Rect r = overlay::rotated_aabb(
        {c.x, c.y, std::max(float(c.width) * s, 1.0f), std::max(float(c.height) * s, 1.0f)}, c.rotation);
    g.capture_ghost_box = stage_box_of(v, {r.x / W, r.y / H, r.w / W, r.h / H});
  }
  g.snap_guides = snap_lines(v);
  g.arrow_handles = arrow_handles(v);
  g.text_handles = text_handles(v);
  g.text_editor = text_editor_box(v, g.image_rect);
  return g;
}

}  // namespace pivra::shot_annotate
