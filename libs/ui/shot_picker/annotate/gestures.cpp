// A press, drag and release with the active tool turned into a layer; moving
// a layer and an arrow's ends and bends; undo, redo, delete and the Escape
// steps; the preview the overlay shows and the burn-in of the capture.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QImage>

#include "model/annotation/edit_geometry.h"
#include "model/annotation/text_layer.h"
#include "model/project/overlay_geometry.h"
#include "ui/shot_picker/annotate/annotate.h"

namespace pivra::shot_picker_annotate {

namespace {

constexpr float kMinPos = -1.5f, kMaxPos = 2.5f;
constexpr float kHandleReach = 14;   // points
constexpr float kArrowReach = 12;    // points, for a double click
constexpr float kSelectReach = 0.03f;  // selection fractions
constexpr float kPenStep = 0.004f;
constexpr float kMinDrag = 4;  // canvas pixels

float dist_to_segment(gui::Point p, gui::Point a, gui::Point b) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len = dx * dx + dy * dy;
  float t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Whether a polyline comes within `reach` of p.
bool near_polyline(const std::vector<gui::Point>& line, gui::Point p, float reach) {
  if (line.size() == 1) return std::hypot(p.x - line[0].x, p.y - line[0].y) <= reach;
  for (std::size_t i = 1; i < line.size(); ++i)
    if (dist_to_segment(p, line[i - 1], line[i]) <= reach) return true;
  return false;
}

gui::Point as_point(Point n) { return {n[0], n[1]}; }

bool big_enough(Point a, Point b, std::pair<float, float> canvas) {
  return canvas.first * std::fabs(b[0] - a[0]) >= kMinDrag || canvas.second * std::fabs(b[1] - a[1]) >= kMinDrag;
}

// The layer a shape drag from start to end makes with the template.
ShotLayer shape_layer(const PickerAnnotateState& s, Point start, Point end, std::pair<float, float> canvas) {
  const OverlayMode mode = mode_for_tool(s.tool, s.style);
  ShotLayer out{mode, overlay::OverlayLayer::for_mode(mode), 0};
  overlay::OverlayLayer& l = out.layer;
  l.enabled = true;
  if (s.tool == kStep) s.doc.write_next_step_label(l);
  apply_tool_style(l, s.tool, s.style);
  shot_annotate::apply_drag_geometry(l, mode, start, end, canvas.first, canvas.second);
  if (s.tool != kSpotlight) l.color = overlay::OverlayColor::parse(s.style.color).value_or(overlay::OverlayColor{0});
  l.stroke_px = std::clamp(s.style.stroke_px, 1.0f, 192.0f);
  return out;
}

// The pen stroke of the points, as push_pen_stroke would make it.
ShotLayer pen_layer(const PickerAnnotateState& s, std::vector<Point> points) {
  shot_annotate::AnnotateDoc scratch;
  const std::optional<std::string_view> color =
      s.tool == kSpotlight ? std::nullopt : std::optional<std::string_view>(s.style.color);
  (void)scratch.push_pen_stroke(std::move(points), color, true, s.style.stroke_px);
  ShotLayer out = scratch.layers().back();
  out.group = 0;
  return out;
}

void as_highlighter(ShotLayer& l, const PickerToolStyle& t, float fallback_opacity) {
  l.mode = OverlayMode::highlighter;
  l.layer.content_mut().highlight_style = t.highlight_style;
  l.layer.opacity = std::clamp(t.opacity.value_or(fallback_opacity), 0.28f, 0.62f);
}

bool stroke_tool(const PickerAnnotateState& s) {
  using overlay::HighlightStyle;
  if (s.tool == kPen) return true;
  return s.tool == kHighlighter && (s.style.highlight_style == HighlightStyle::marker ||
                                    s.style.highlight_style == HighlightStyle::chisel ||
                                    s.style.highlight_style == HighlightStyle::soft);
}

bool stroke_reaches(const std::vector<Point>& points, std::pair<float, float> canvas) {
  return std::any_of(points.begin(), points.end(), [&](const Point& p) { return big_enough(points.front(), p, canvas); });
}

// Whether a layer lies under the normalised point, for the select tool.
bool hit_layer(const ShotLayer& l, Point n, std::pair<float, float> canvas) {
  const gui::Point q = as_point(n);
  if (l.mode == OverlayMode::arrow) {
    std::vector<gui::Point> line;
    for (const Point& p : l.layer.path_samples(24)) line.push_back(as_point(p));
    return near_polyline(line, q, kSelectReach);
  }
  if (l.mode == OverlayMode::highlighter || l.mode == OverlayMode::pen) {
    const auto& c = l.layer.view();
    std::vector<gui::Point> line;
    if (c.points.size() >= 2)
      for (const Point& p : c.points) line.push_back(as_point(p));
    else
      line = {as_point(c.from), as_point(c.to)};
    return near_polyline(line, q, kSelectReach);
  }
  const overlay::Rect b = overlay::layer_box_norm_canvas(l.layer, canvas.first, canvas.second);
  constexpr float g = 0.012f;
  return n[0] >= b.x - g && n[0] <= b.x + b.w + g && n[1] >= b.y - g && n[1] <= b.y + b.h + g;
}

std::uint64_t mix(std::uint64_t key, std::uint64_t v) { return (key ^ v) * 16777619ull; }

}  // namespace

Point normalise(gui::Point p, gui::Bounds sel) {
  return {std::clamp((p.x - sel.left()) / std::max(sel.size.width, 1.0f), kMinPos, kMaxPos),
          std::clamp((p.y - sel.top()) / std::max(sel.size.height, 1.0f), kMinPos, kMaxPos)};
}

gui::Point denormalise(Point n, gui::Bounds sel) {
  return {sel.left() + n[0] * sel.size.width, sel.top() + n[1] * sel.size.height};
}

void layers_changed(PickerAnnotateState& s) {
  ++s.generation;
  s.annotated_preview.reset();
}

bool layer_under_point(const PickerAnnotateState& s, std::size_t index, gui::Bounds sel, gui::Point p) {
  const LayerList& layers = s.doc.layers();
  if (index >= layers.size() || layers[index].mode != OverlayMode::arrow) return false;
  std::vector<gui::Point> line;
  for (const Point& n : layers[index].layer.path_samples(48)) line.push_back(denormalise(n, sel));
  return near_polyline(line, p, kArrowReach);
}

std::optional<std::pair<std::uint8_t, std::size_t>> handle_under_point(const PickerAnnotateState& s, gui::Bounds sel,
                                                                       gui::Point p) {
  if (!s.selected_layer || *s.selected_layer >= s.doc.layers().size()) return std::nullopt;
  const ShotLayer& l = s.doc.layers()[*s.selected_layer];
  if (l.mode != OverlayMode::arrow) return std::nullopt;
  auto near = [&](Point n) {
    const gui::Point q = denormalise(n, sel);
    return std::hypot(q.x - p.x, q.y - p.y) <= kHandleReach;
  };
  auto unit = [](Point n) { return Point{std::clamp(n[0], 0.0f, 1.0f), std::clamp(n[1], 0.0f, 1.0f)}; };
  const auto& c = l.layer.view();
  if (near(unit(c.from))) return std::pair<std::uint8_t, std::size_t>{0, 0};
  if (near(unit(c.to))) return std::pair<std::uint8_t, std::size_t>{1, 0};
  if (l.layer.path_kind == overlay::PathKind::curved) {
    const std::vector<Point> knots = l.layer.curve_knots();
    for (std::size_t i = knots.size(); i-- > 0;)
      if (near(knots[i])) return std::pair<std::uint8_t, std::size_t>{2, i};
  }
  return std::nullopt;
}

bool press_annotation(PickerAnnotateState& s, gui::Bounds sel, int clicks, gui::Point p,
                      std::pair<float, float> canvas) {
  if (s.tool >= kToolCount) return false;
  if (p.x < sel.left() || p.x > sel.right() || p.y < sel.top() || p.y > sel.bottom()) return false;
  s.flyout = kFlyoutNone;
  s.canvas = canvas;
  if (s.text_edit) commit_text_edit(s);
  const Point n = normalise(p, sel);
  const LayerList& layers = s.doc.layers();

  const auto handle = handle_under_point(s, sel, p);
  if (clicks > 1 && !handle) {
    std::optional<std::size_t> hit;
    if (s.selected_layer && layer_under_point(s, *s.selected_layer, sel, p)) hit = s.selected_layer;
    for (std::size_t i = layers.size(); !hit && i-- > 0;)
      if (layer_under_point(s, i, sel, p)) hit = i;
    if (hit) {
      // A bend goes in where the double click was; the history takes a step
      // only when it did.
      overlay::OverlayLayer trial = layers[*hit].layer;
      const auto [inserted, knot] = trial.insert_curve_knot(n[0], n[1]);
      if (inserted) {
        s.doc.checkpoint();
        s.doc.layers_mut()[*hit].layer = std::move(trial);
        s.drag = LayerDrag{LayerDrag::Handle, 2, knot, *hit, n, n, n};
      }
      s.selected_layer = hit;
      layers_changed(s);
      return true;
    }
  }
  if (handle) {
    s.doc.checkpoint();
    s.drag = LayerDrag{LayerDrag::Handle, handle->first, handle->second, *s.selected_layer, n, n, n};
    return true;
  }
  if (s.tool == kText) {
    begin_text_layer(s, n, canvas);
    return true;
  }
  if (s.tool == kSelect) {
    s.selected_layer.reset();
    for (std::size_t i = layers.size(); i-- > 0;)
      if (hit_layer(layers[i], n, canvas)) {
        s.selected_layer = i;
        s.drag = LayerDrag{LayerDrag::Move, 0, 0, i, n, n, n};
        break;
      }
    layers_changed(s);
    return true;
  }
  if (stroke_tool(s)) {
    s.pen_points = {n};
    s.drag = LayerDrag{LayerDrag::Pen, 0, 0, 0, n, n, n};
    return true;
  }
  s.drag = LayerDrag{LayerDrag::Shape, 0, 0, 0, n, n, n};
  return true;
}

void advance_layer_drag(PickerAnnotateState& s, Point n) {
  if (!s.drag) return;
  LayerDrag& d = *s.drag;
  switch (d.kind) {
    case LayerDrag::Shape: d.end = n; break;
    case LayerDrag::Pen:
      if (s.pen_points.empty() || std::hypot(n[0] - s.pen_points.back()[0], n[1] - s.pen_points.back()[1]) >= kPenStep)
        s.pen_points.push_back(n);
      d.end = n;
      break;
    case LayerDrag::Move:
      if (std::fabs(n[0] - d.last[0]) > 0.0005f || std::fabs(n[1] - d.last[1]) > 0.0005f) {
        // A move is one step of the history, taken when it starts to move.
        if (!std::exchange(d.moved, true)) s.doc.checkpoint();
        s.doc.patch_translate(d.layer, n[0] - d.last[0], n[1] - d.last[1]);
        d.last = n;
        ++s.generation;
      }
      break;
    case LayerDrag::Handle: {
      if (d.layer >= s.doc.layers().size()) break;
      overlay::OverlayLayer& l = s.doc.layers_mut()[d.layer].layer;
      if (d.handle == 2) {
        l.set_curve_control(d.knot, n[0], n[1]);
      } else {
        auto& c = l.content_mut();
        (d.handle == 0 ? c.from : c.to) = n;
        l.center = {(c.from[0] + c.to[0]) / 2, (c.from[1] + c.to[1]) / 2};
      }
      ++s.generation;
      break;
    }
  }
  s.annotated_preview.reset();
}

std::optional<ShotLayer> pending_layer(const PickerAnnotateState& s, std::pair<float, float> canvas) {
  if (!s.drag || s.tool >= kToolCount) return std::nullopt;
  canvas = {std::max(canvas.first, 1.0f), std::max(canvas.second, 1.0f)};
  if (s.drag->kind == LayerDrag::Shape) {
    if (s.tool == kSelect) return std::nullopt;
    const bool click_makes = s.tool == kMagnifier || s.tool == kStep;
    if (!click_makes && !big_enough(s.drag->start, s.drag->end, canvas)) return std::nullopt;
    return shape_layer(s, s.drag->start, s.drag->end, canvas);
  }
  if (s.drag->kind == LayerDrag::Pen) {
    if (s.pen_points.empty() || !stroke_reaches(s.pen_points, canvas)) return std::nullopt;
    ShotLayer l = pen_layer(s, s.pen_points);
    if (s.tool == kHighlighter) as_highlighter(l, s.style, 0.45f);
    return l;
  }
  return std::nullopt;
}

void finish_layer_drag(PickerAnnotateState& s, gui::Point p, gui::Bounds sel, std::pair<float, float> canvas) {
  if (!s.drag) return;
  canvas = {std::max(canvas.first, 1.0f), std::max(canvas.second, 1.0f)};
  const Point n = normalise(p, sel);
  const LayerDrag d = *s.drag;
  s.drag.reset();
  if (d.kind == LayerDrag::Shape && s.tool >= kArrow && s.tool < kToolCount) {
    const bool click_makes = s.tool == kMagnifier || s.tool == kStep;
    if (click_makes || big_enough(d.start, n, canvas)) {
      ShotLayer layer = shape_layer(s, d.start, n, canvas);
      s.doc.checkpoint();
      s.doc.layers_mut().push_back(std::move(layer));
      s.selected_layer = s.doc.layers().size() - 1;
      ++s.generation;
    }
  } else if (d.kind == LayerDrag::Pen) {
    std::vector<Point> points = std::exchange(s.pen_points, {});
    // The stroke ends where it was released. The release is a point of its
    // own unless it lies within a step of the last move: a flick can come
    // with one move or none between press and release, and putting the
    // release over the last point would lose that move, or the press.
    if (!points.empty()) {
      const Point& last = points.back();
      if (points.size() > 1 && std::hypot(n[0] - last[0], n[1] - last[1]) < kPenStep) points.back() = n;
      else points.push_back(n);
    }
    if (!points.empty() && stroke_reaches(points, canvas)) {
      const std::optional<std::string_view> color =
          s.tool == kSpotlight ? std::nullopt : std::optional<std::string_view>(s.style.color);
      if (auto index = s.doc.push_pen_stroke(std::move(points), color, true, s.style.stroke_px)) {
        ShotLayer& l = s.doc.layers_mut()[*index];
        l.group = 0;
        if (s.tool == kHighlighter) {
          l.mode = OverlayMode::highlighter;
          l.layer.content_mut().highlight_style = s.style.highlight_style;
          if (s.style.opacity) l.layer.opacity = std::clamp(*s.style.opacity, 0.28f, 0.62f);
        }
        s.selected_layer = *index;
        ++s.generation;
      }
    }
  }
  s.annotated_preview.reset();
}

// One step back (undo) or forward in the history; typed text is kept first.
bool step_history(PickerAnnotateState& s, bool forward) {
  if (s.text_edit) commit_text_edit(s);
  if ((forward ? s.doc.redo_stack() : s.doc.undo_stack()).empty()) return false;
  forward ? s.doc.redo() : s.doc.undo();
  s.selected_layer.reset();
  layers_changed(s);
  return true;
}

bool undo(PickerAnnotateState& s) { return step_history(s, false); }
bool redo(PickerAnnotateState& s) { return step_history(s, true); }

bool delete_selected_layer(PickerAnnotateState& s) {
  if (s.text_edit || !s.selected_layer || *s.selected_layer >= s.doc.layers().size()) return false;
  s.doc.remove_layer(*s.selected_layer);  // a step of the history of its own
  s.selected_layer.reset();
  layers_changed(s);
  return true;
}

bool cancel_step(PickerAnnotateState& s) {
  if (s.popover_open()) {
    s.popover = PopoverMode::Closed;
  } else if (s.flyout != kFlyoutNone) {
    s.flyout = kFlyoutNone;
  } else if (s.text_edit) {
    cancel_text_edit(s);
  } else if (s.drag) {
    s.drag.reset();
    s.pen_points.clear();
    s.annotated_preview.reset();
  } else if (s.tool >= kArrow && s.tool < kToolCount) {
    s.tool = kSelect;
  } else {
    return false;
  }
  return true;
}

std::vector<std::uint8_t> burn_layers(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                                      const LayerList& layers) {
  LayerList copy = layers;
  const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
  shot_annotate::refit_text_layers(copy, w, h);
  annotate::SpotlightCache cache;
  return annotate::burn_in_scaled(bgra, width, height, copy, cache, w, h, w);
}

LayerList snapshot_layers(const PickerAnnotateState& s) {
  LayerList out = s.doc.layers();
  if (auto p = pending_layer(s, s.canvas.value_or(std::pair{1.0f, 1.0f}))) out.push_back(std::move(*p));
  return out;
}

state::PickerAnnotations annotate_hand_over(const PickerAnnotateState& s) {
  state::PickerAnnotations out;
  out.layers = s.doc.layers();
  if (const ToolEntry* e = tool_entry(s.tool)) out.tool = std::string(e->name);
  out.step_start = s.doc.step_start;
  out.step_format = std::uint8_t(s.doc.step_format);
  return out;
}

namespace {

// The committed picture as an opaque image (the base is the frozen screen):
// drawn as a plain copy, where one with alpha would be blended pixel by pixel.
QImage opaque_copy(const std::vector<std::uint8_t>& bgra, std::uint32_t w, std::uint32_t h) {
  QImage frame(int(w), int(h), QImage::Format_RGB32);
  const std::size_t row = std::size_t(w) * 4;
  if (frame.bytesPerLine() == qsizetype(row)) {
    std::memcpy(frame.bits(), bgra.data(), row * h);
  } else {
    for (std::uint32_t y = 0; y < h; ++y) std::memcpy(frame.scanLine(int(y)), bgra.data() + y * row, row);
  }
  return frame;
}

// The picture's pixels, rows without padding (an RGB32 image's rows are whole words).
std::span<std::uint8_t> pixels_of(QImage& frame) {
  return {frame.bits(), std::size_t(frame.bytesPerLine()) * std::size_t(frame.height())};
}

// Redraws the pending layer, if any, over `live` as the committed picture
// shows it except where the pending layer was (`s.live_pending`); false when
// its reach is not known (the caller makes the picture anew).
bool redraw_pending(PickerAnnotateState& s, QImage& live, const std::optional<ShotLayer>& pending,
                    std::vector<overlay::Rect>& changed) {
  const auto w = std::uint32_t(live.width()), h = std::uint32_t(live.height());
  std::span<const ShotLayer> over;
  if (pending) over = std::span(&*pending, 1);
  return annotate::redraw_layers_over(s.burned, pixels_of(live), w, h, over, float(w), float(h), float(w),
                                      s.live_pending, changed);
}

}  // namespace

void render_annotated_preview(PickerAnnotateState& s, std::pair<float, float> canvas, bool in_place) {
  if (!s.base || !s.base_width || !s.base_height) return;
  s.canvas = canvas;
  if (s.annotated_preview) return;
  const std::uint32_t w = s.base_width, h = s.base_height;
  // The layer typed in place is shown by its text box, not burned in.
  const LayerList& layers = s.doc.layers();
  const bool typed_apart = s.text_edit && s.text_edit->layer < layers.size();
  const std::size_t committed_count = layers.size() - (typed_apart ? 1 : 0);
  const std::uint64_t key =
      mix(mix(mix(mix(14695981039346656037ull, s.generation), w), h), committed_count + (s.text_edit ? 1u << 20 : 0));
  const std::optional<ShotLayer> pending = pending_layer(s, canvas);
  if (committed_count == 0 && !pending) {
    s.annotated_preview.reset();
    s.live.reset();
    s.live_pending.clear();
    return;
  }
  bool reburned = false;
  if (s.burned_generation != key || s.burned_size != std::pair{w, h}) {
    // Copied only when burned anew (not with every step of a drag).
    LayerList committed = layers;
    if (typed_apart) committed.erase(committed.begin() + std::ptrdiff_t(s.text_edit->layer));
    const auto [cw, ch] = canvas;
    shot_annotate::refit_text_layers(committed, cw, ch);
    // The last drawing is kept, so a change to a few layers redraws only around them.
    s.burn_cache.keep_last = true;
    s.burned = annotate::burn_in_scaled(*s.base, w, h, committed, s.burn_cache, cw, ch, float(w));
    s.burned_generation = key;
    s.burned_size = {w, h};
    reburned = true;
  }
  if (!in_place) {
    QImage frame = opaque_copy(s.burned, w, h);
    if (pending) {
      const ShotLayer one[] = {*pending};
      annotate::composite_layers_scaled(pixels_of(frame), w, h, one, canvas.first, canvas.second, float(w));
    }
    s.annotated_preview = gui::RenderImage::from_qimage(std::move(frame));
    return;
  }
  ++s.live_key;
  if (!reburned && s.live && s.live->image.width() == int(w) && s.live->image.height() == int(h)) {
    // Only the pending layer changed: what it covered comes back from the
    // committed picture, then it is drawn where it is now.
    if (redraw_pending(s, s.live->image, pending, s.live_changed)) {
      s.annotated_preview = s.live;
      return;
    }
  }
  // The shown picture only: it is drawn by the overlay's canvas, by its key.
  s.live = std::make_shared<gui::RenderImage>();
  s.live->image = opaque_copy(s.burned, w, h);
  s.live_pending.clear();
  std::vector<overlay::Rect> unused;
  if (!redraw_pending(s, s.live->image, pending, unused) && pending) {
    // Drawn, with no place to put back from on the next step.
    const ShotLayer one[] = {*pending};
    annotate::composite_layers_scaled(pixels_of(s.live->image), w, h, one, float(w), float(h), float(w));
  }
  s.live_changed_all = true;
  s.live_changed.clear();
  s.annotated_preview = s.live;
}

gui::Element live_preview_element(PickerAnnotateState& s, gui::Bounds sel) {
  std::shared_ptr<const gui::RenderImage> live = s.live;
  auto canvas = gui::canvas([live](gui::Bounds b, gui::CanvasPainter& p) {
    if (live) p.draw_image(*live, b, gui::ObjectFit::Contain);
  });
  canvas.id("shot-picker-annotated-picture").size_full();
  if (!live) return canvas;
  const float iw = float(live->image.width()), ih = float(live->image.height());
  const gui::Bounds target = gui::fit_image({iw, ih}, sel, gui::ObjectFit::Contain);
  const float sx = target.size.width / std::max(iw, 1.0f), sy = target.size.height / std::max(ih, 1.0f);
  if (s.live_changed_all || s.shown_key == 0) {
    canvas.paint_key(s.live_key, 0.0f);
  } else {
    // In points, a pixel over: a scaled picture blends each pixel with its neighbours.
    std::vector<gui::Bounds> changed;
    changed.reserve(s.live_changed.size());
    for (const overlay::Rect& r : s.live_changed)
      changed.push_back({{target.left() + (r.x - 1) * sx - 1, target.top() + (r.y - 1) * sy - 1},
                         {(r.w + 2) * sx + 2, (r.h + 2) * sy + 2}});
    canvas.paint_key(s.live_key, s.shown_key, std::move(changed), 0.0f);
  }
  s.shown_key = s.live_key;
  s.live_changed.clear();
  s.live_changed_all = false;
  return canvas;
}

}  // namespace pivra::shot_picker_annotate
