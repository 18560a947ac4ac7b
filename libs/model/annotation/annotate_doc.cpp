#include "model/annotation/annotate_doc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/annotation/text_layer.h"
#include "model/project/step_label.h"

namespace pivra::shot_annotate {

namespace {

using overlay::OverlayColor;
using overlay::OverlayContent;

constexpr float kPosMin = -1.5f;
constexpr float kPosMax = 2.5f;

float clamp_pos(float v) { return std::clamp(v, kPosMin, kPosMax); }
Point clamp_pos(Point p) { return {clamp_pos(p[0]), clamp_pos(p[1])}; }

// Every position of the rich part: the arrow ends, the bubble tail, the points.
template <class F>
void each_rich_point(OverlayContent& c, F&& f) {
  f(c.from);
  f(c.to);
  if (c.text_tail) f(*c.text_tail);
  for (Point& p : c.points) f(p);
}

bool is_step(const ShotLayer& l) { return l.mode == OverlayMode::step; }

// Layers whose geometry is their points.
bool is_point_based(OverlayMode m) {
  return m == OverlayMode::highlighter || m == OverlayMode::blur || m == OverlayMode::pen;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t s = std::uint64_t{a} + b;
  return s > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(s);
}

}  // namespace

AnnotateDoc::AnnotateDoc() : layers_(std::make_shared<LayerList>()) {}

void AnnotateDoc::checkpoint() {
  undo_.push_back(layers_);
  if (undo_.size() > kMaxUndo) undo_.erase(undo_.begin(), undo_.end() - kMaxUndo);
  redo_.clear();
}

LayerList& AnnotateDoc::layers_mut() {
  // The standard pointer tells no weak count, so a list held only here is
  // changed in place; any snapshot makes it shared and gets it copied.
  if (layers_.use_count() != 1) layers_ = std::make_shared<LayerList>(*layers_);
  return *layers_;
}

void AnnotateDoc::restore_from(std::vector<Snapshot>& from, std::vector<Snapshot>& keep) {
  if (from.empty()) return;
  Snapshot back = std::move(from.back());
  from.pop_back();
  keep.push_back(std::move(layers_));
  layers_ = std::const_pointer_cast<LayerList>(std::move(back));
}

void AnnotateDoc::undo() { restore_from(undo_, redo_); }

// No trimming here: the next checkpoint trims.
void AnnotateDoc::redo() { restore_from(redo_, undo_); }

void AnnotateDoc::replace_layers(LayerList layers) {
  layers_ = std::make_shared<LayerList>(std::move(layers));
}

void AnnotateDoc::remove_layer(std::size_t index) {
  if (index >= layers().size()) return;
  checkpoint();
  auto& list = layers_mut();
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  renumber_steps();
}

void AnnotateDoc::remove_layers(std::vector<std::size_t> indices) {
  const std::size_t n = layers().size();
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  indices.erase(std::lower_bound(indices.begin(), indices.end(), n), indices.end());
  if (indices.empty()) return;
  checkpoint();
  auto& list = layers_mut();
  for (auto it = indices.rbegin(); it != indices.rend(); ++it)
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
  renumber_steps();
}

void AnnotateDoc::renumber_steps() {
  // Only touch the list (and so copy it) when a label changes.
  std::uint64_t k = 0;
  std::vector<std::pair<std::size_t, std::string>> changes;
  const auto& list = layers();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!is_step(list[i]) || list[i].layer.view().step_custom) continue;
    std::string label = overlay::format_step_number(step_format, saturating_add(step_start, k));
    ++k;
    if (label != list[i].layer.view().text) changes.emplace_back(i, std::move(label));
  }
  if (changes.empty()) return;
  auto& out = layers_mut();
  for (auto& [i, label] : changes) out[i].layer.content_mut().text = std::move(label);
}

StepLabel AnnotateDoc::next_step_label() const {
  const auto& list = layers();
  auto last = std::find_if(list.rbegin(), list.rend(), is_step);
  if (last == list.rend()) return {overlay::format_step_number(step_format, step_start), false};
  std::string label = overlay::shift_step_label(last->layer.view().text, step_format, +1);
  const auto count = static_cast<std::uint64_t>(std::count_if(list.begin(), list.end(), is_step));
  const bool manual = last->layer.view().step_custom ||
                      label != overlay::format_step_number(step_format, saturating_add(step_start, count));
  return {std::move(label), manual};
}

void AnnotateDoc::write_next_step_label(OverlayLayer& layer) const {
  StepLabel label = next_step_label();
  auto& c = layer.content_mut();
  c.text = std::move(label.text);
  c.step_custom = label.manual;
}

bool AnnotateDoc::set_step_label(std::size_t index, std::string_view text) {
  if (index >= layers().size() || !is_step(layers()[index])) return false;
  std::string clean = overlay::sanitize_step_label(text);
  if (clean.empty()) return false;
  const auto& view = layers()[index].layer.view();
  if (clean == view.text && view.step_custom) return false;
  auto& c = layers_mut()[index].layer.content_mut();
  c.text = std::move(clean);
  c.step_custom = true;
  return true;
}

bool AnnotateDoc::bump_step_label(std::size_t index, int step) {
  if (step == 0 || index >= layers().size() || !is_step(layers()[index])) return false;
  const std::string& current = layers()[index].layer.view().text;
  std::string next = overlay::shift_step_label(current, step_format, step > 0 ? 1 : -1);
  if (next == current) return false;
  return set_step_label(index, next);
}

std::optional<std::pair<Point, Point>> step_link_arrow_ends(Point a, float sa, Point b, float sb,
                                                            float W, float H) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float t = std::hypot(dx, dy);
  if (t < 0.0001f) return std::nullopt;
  const float w = std::max(W, 1.0f), h = std::max(H, 1.0f), m = std::min(w, h);
  const float ra = std::max(sa * m, 8.0f) / 2, rb = std::max(sb * m, 8.0f) / 2;
  const float ux = dx / std::max(t, 0.000001f), uy = dy / std::max(t, 0.000001f);
  auto rim = [&](float r) {
    return 1 / std::hypot(ux / std::max(r / w, 0.000001f), uy / std::max(r / h, 0.000001f));
  };
  const float ea = rim(ra), eb = rim(rb);
  const float g = std::hypot(ux * 12 / w, uy * 12 / h);
  if (t <= ea + eb + 2 * g) return std::nullopt;
  return std::pair{Point{a[0] + ux * (ea + g), a[1] + uy * (ea + g)},
                   Point{b[0] - ux * (eb + g), b[1] - uy * (eb + g)}};
}

std::optional<StepLink> AnnotateDoc::preview_step_link(std::size_t index,
                                                       const StepLinkRequest& request) const {
  if (index >= layers().size() || !is_step(layers()[index])) return std::nullopt;
  return preview_step_link_from_layer(layers()[index].layer, request, next_step_label());
}

std::optional<StepLink> AnnotateDoc::preview_step_link_from_layer(const OverlayLayer& source,
                                                                  const StepLinkRequest& request,
                                                                  const StepLabel& label) {
  const Point target = clamp_pos(request.pointer);
  auto ends = step_link_arrow_ends(source.center, source.size, target, source.size,
                                   request.canvas_w, request.canvas_h);
  if (!ends) return std::nullopt;

  ShotLayer step{OverlayMode::step, OverlayLayer::for_mode(OverlayMode::step), std::nullopt};
  OverlayLayer& s = step.layer;
  s.shape = source.shape;
  s.size = source.size;
  s.aspect = source.aspect;
  s.color = source.color;
  s.opacity = source.opacity;
  const OverlayContent& from = source.view();
  OverlayContent& sc = s.content_mut();
  sc.step_style = from.step_style;
  sc.text_color = from.text_color;
  sc.text_bold = from.text_bold;
  sc.text_size = from.text_size;
  sc.font = from.font;
  sc.text = label.text;
  sc.step_custom = label.manual;
  s.center = target;

  ShotLayer arrow{OverlayMode::arrow, OverlayLayer::for_mode(OverlayMode::arrow), std::nullopt};
  OverlayLayer& a = arrow.layer;
  a.arrow_head = request.arrow_head >= 1 && request.arrow_head <= 6
                     ? static_cast<overlay::ArrowHead>(request.arrow_head)
                     : overlay::ArrowHead::open;
  a.both_ends = false;
  a.path_kind = overlay::PathKind::straight;
  if (request.color) a.color = OverlayColor::from(*request.color);
  if (request.width_given) a.stroke_px = std::clamp(request.stroke_width, 1.0f, 192.0f);
  auto& ac = a.content_mut();
  ac.from = ends->first;
  ac.to = ends->second;
  a.center = {(ac.from[0] + ac.to[0]) / 2, (ac.from[1] + ac.to[1]) / 2};
  return StepLink{std::move(arrow), std::move(step)};
}

std::optional<std::size_t> AnnotateDoc::push_step_link(std::size_t index,
                                                       const StepLinkRequest& request) {
  auto link = preview_step_link(index, request);
  if (!link) return std::nullopt;
  checkpoint();
  auto& list = layers_mut();
  list.push_back(std::move(link->first));
  list.push_back(std::move(link->second));
  return list.size() - 1;
}

void AnnotateDoc::retarget_curve_trail(std::size_t index, const std::vector<Point>& trail) {
  if (index >= layers().size()) return;
  const ShotLayer& l = layers()[index];
  if (l.mode != OverlayMode::arrow || l.layer.path_kind == overlay::PathKind::straight) return;
  layers_mut()[index].layer.reset_curve_controls_directed(trail);
}

std::optional<std::size_t> AnnotateDoc::push_pen_stroke(std::vector<Point> points,
                                                        std::optional<std::string_view> color,
                                                        bool width_given, float width) {
  if (points.empty()) return std::nullopt;
  checkpoint();
  for (Point& p : points) p = clamp_pos(p);
  if (points.size() == 1) points.push_back(points.front());

  float x0 = points[0][0], x1 = x0, y0 = points[0][1], y1 = y0;
  for (const Point& p : points) {
    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
    y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  }
  ShotLayer pen{OverlayMode::pen, OverlayLayer::for_mode(OverlayMode::pen), std::nullopt};
  OverlayLayer& l = pen.layer;
  l.color = OverlayColor::from(color ? *color : std::string_view("#EF4444"));
  l.opacity = 1.0f;
  l.feather = 0;
  l.center = {(x0 + x1) / 2, (y0 + y1) / 2};
  l.size = 0.36f;
  l.aspect = 1.0f;
  l.round = 0.16f;
  l.rotate = 0;
  l.polygon_sides = 6;
  l.shape = overlay::OverlayShape::circle;
  l.stroke_px = width_given ? std::clamp(width, 1.0f, 192.0f) : 6.0f;
  l.stroke_speed = 0.45f;
  l.arrow_head = overlay::ArrowHead::open;
  l.stroke_style = overlay::OverlayStrokeStyle::solid;
  l.dashed = l.both_ends = l.stroke_reverse = false;
  l.path_kind = overlay::PathKind::straight;
  l.stroke_motion = overlay::StrokeMotion::static_;
  l.stroke_loop = true;
  l.enabled = true;
  l.fade_in_ms = l.fade_out_ms = 0;
  OverlayContent c;
  c.from = points.front();
  c.to = points.back();
  c.points = std::move(points);
  l.content = std::move(c);

  auto& list = layers_mut();
  list.push_back(std::move(pen));
  return list.size() - 1;
}

void AnnotateDoc::patch_translate(std::size_t index, float dx, float dy) {
  if (index >= layers().size()) return;
  OverlayLayer& l = layers_mut()[index].layer;
  auto move = [&](Point& p) { p = clamp_pos(Point{p[0] + dx, p[1] + dy}); };
  move(l.center);
  if (l.content) each_rich_point(*l.content, move);
}

namespace {

float side(float v) { return std::isfinite(v) ? std::max(v, 1.0f) : 1.0f; }

// A layer kept by a crop keeps its size on the picture. `px` is how many
// pixels of the new canvas one of the old covers; lengths that are drawn at
// the canvas's text scale (text, bubble corners, blur, mosaic) also make up
// for that scale's change, `text`.
void keep_picture_size(ShotLayer& s, const CropCanvas& c, float px, float text) {
  OverlayLayer& l = s.layer;
  const bool circle = l.shape == overlay::OverlayShape::circle;
  const float from = circle ? std::min(side(c.from_w), side(c.from_h)) : side(c.from_w);
  const float to = circle ? std::min(side(c.to_w), side(c.to_h)) : side(c.to_w);
  l.size = std::clamp(l.size * px * from / to, 0.002f, 8.0f);
  const float stroke = l.stroke_px;
  l.stroke_px = std::clamp(stroke * px, 1.0f, 192.0f);
  // Text sized by its stroke width: the stroke alone would not carry the
  // scale's change (nor a width that reaches the smallest size).
  if (s.mode == OverlayMode::text && !l.view().text_size) {
    const float font = std::max(stroke, 8.0f) * text;
    if (std::fabs(std::max(l.stroke_px, 8.0f) - font) > 0.01f) l.content_mut().text_size = font / text;
  }
  if (!l.content) return;
  OverlayContent& rich = *l.content;
  if (rich.text_size) rich.text_size = std::clamp(*rich.text_size * text, 8.0f, 256.0f);
  if (rich.text_bg_radius_px) *rich.text_bg_radius_px *= text;
  if (rich.blur_radius) *rich.blur_radius *= text;
  if (rich.mosaic_cell > 0) rich.mosaic_cell *= text;
}

// Every layer kept by a crop or a band cut that keeps `kept_w` of the old
// canvas's width.
void keep_picture_sizes(std::vector<ShotLayer>& list, const CropCanvas& c, float kept_w) {
  const float px = side(c.to_w) / (kept_w * side(c.from_w));
  const float text = px * canvas_text_scale(c.from_w, c.from_h) / canvas_text_scale(c.to_w, c.to_h);
  for (ShotLayer& s : list) keep_picture_size(s, c, px, text);
}

}  // namespace

void AnnotateDoc::crop(float x, float y, float w, float h, const CropCanvas& canvas) {
  if (!(w > 0.01f) || !(h > 0.01f)) return;
  checkpoint();
  auto map = [&](Point& p) { p = {(p[0] - x) / w, (p[1] - y) / h}; };
  auto inside = [](const Point& p) { return p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1; };
  auto& list = layers_mut();
  std::erase_if(list, [&](ShotLayer& s) {
    OverlayLayer& l = s.layer;
    map(l.center);
    if (l.content) each_rich_point(*l.content, map);
    if (inside(l.center)) return false;
    const OverlayContent& c = l.view();
    if (s.mode == OverlayMode::arrow && (inside(c.from) || inside(c.to))) return false;
    if ((s.mode == OverlayMode::blur || s.mode == OverlayMode::pen) &&
        std::any_of(c.points.begin(), c.points.end(), inside))
      return false;
    return true;
  });
  keep_picture_sizes(list, canvas, w);
  renumber_steps();
}

void AnnotateDoc::slice_vertical_band(float y0, float y1, const CropCanvas& canvas) {
  y0 = std::clamp(y0, 0.0f, 1.0f);
  y1 = std::clamp(y1, 0.0f, 1.0f);
  const float lo = std::min(y0, y1), hi = std::max(y0, y1);
  if (!(hi - lo > 0.000001f) || hi - lo >= 0.998f) return;
  checkpoint();
  auto in_band = [&](float v) { return lo + 0.0001f < v && v < hi - 0.0001f; };
  auto& list = layers_mut();
  std::erase_if(list, [&](const ShotLayer& s) {
    if (!in_band(s.layer.center[1])) return false;
    const OverlayContent& c = s.layer.view();
    if (is_point_based(s.mode) &&
        std::any_of(c.points.begin(), c.points.end(), [&](const Point& p) { return !in_band(p[1]); }))
      return false;
    if (s.mode == OverlayMode::arrow && (!in_band(c.from[1]) || !in_band(c.to[1]))) return false;
    return true;
  });
  for (ShotLayer& s : list) s.layer.remap_slice_y(lo, hi);
  keep_picture_sizes(list, canvas, 1);
  renumber_steps();
}

}  // namespace pivra::shot_annotate
