// Vector outlines of what a drag draws or moves, painted over the shown
// frame while that frame is composed off the UI thread (a card tilted in
// 3D takes the compositor tens of milliseconds): the drag follows the
// pointer at once and the composed frame catches up. Every point is taken
// through image_to_view, so the outlines lie on the tilted card too.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/render/frame.h"

namespace pivra::shot_annotate {

namespace {

constexpr int kEllipseSegments = 24;
constexpr unsigned kArrowSamples = 48;
constexpr float kHeadAngle = 0.49f;  // radians either side of the shaft

gui::Rgba layer_colour(const ShotLayer& l) {
  const std::uint32_t v = l.layer.color.is_transparent() ? 0 : l.layer.color.value;
  const float alpha = std::clamp(l.layer.opacity, 0.0f, 1.0f);
  return gui::Rgba{float((v >> 16) & 0xFF) / 255, float((v >> 8) & 0xFF) / 255, float(v & 0xFF) / 255,
                   l.layer.color.is_transparent() ? 0.0f : std::max(alpha, 0.35f)};
}

// The layer's outline in image pixels: its box, turned, or the ellipse in it.
std::vector<overlay::Point> box_outline_px(const ShotLayer& l, float W, float H) {
  const overlay::Rect b = layer_box_px(l.layer, W, H);
  const float cx = b.x + b.w / 2, cy = b.y + b.h / 2;
  std::vector<overlay::Point> out;
  const bool round = l.mode == OverlayMode::circle ||
                     (l.mode != OverlayMode::text && l.mode != OverlayMode::mosaic && l.mode != OverlayMode::highlighter &&
                      (l.layer.shape == overlay::OverlayShape::circle || l.layer.shape == overlay::OverlayShape::ellipse));
  if (round) {
    for (int i = 0; i < kEllipseSegments; ++i) {
      const float a = 2 * std::numbers::pi_v<float> * float(i) / kEllipseSegments;
      out.push_back({cx + b.w / 2 * std::cos(a), cy + b.h / 2 * std::sin(a)});
    }
  } else {
    out = {{b.x, b.y}, {b.x + b.w, b.y}, {b.x + b.w, b.y + b.h}, {b.x, b.y + b.h}};
  }
  const float turn = l.layer.rotate * std::numbers::pi_v<float> / 180;
  if (std::isfinite(turn) && std::fabs(l.layer.rotate) > 0.01f)
    for (overlay::Point& p : out) {
      const float dx = p[0] - cx, dy = p[1] - cy;
      p = {cx + dx * std::cos(turn) - dy * std::sin(turn), cy + dx * std::sin(turn) + dy * std::cos(turn)};
    }
  return out;
}

// An arrow head at `tip`, coming from `from`: two strokes back from the tip.
void add_head(std::vector<VectorPreview>& out, gui::Point from, gui::Point tip, float width, gui::Rgba colour) {
  const float dx = tip.x - from.x, dy = tip.y - from.y, len = std::hypot(dx, dy);
  if (len < 0.5f) return;
  const float head = std::max(3 * width, 10.0f), a = std::atan2(dy, dx);
  const gui::Point left{tip.x - head * std::cos(a - kHeadAngle), tip.y - head * std::sin(a - kHeadAngle)};
  const gui::Point right{tip.x - head * std::cos(a + kHeadAngle), tip.y - head * std::sin(a + kHeadAngle)};
  out.push_back({{left, tip, right}, false, width, colour});
}

}  // namespace

bool wants_vector_previews(const ShotAnnotateView& v) { return v.three_d.has_value() && v.drag_changes_layers(); }

std::vector<VectorPreview> vector_previews(const ShotAnnotateView& v) {
  std::vector<VectorPreview> out;
  if (!wants_vector_previews(v)) return out;
  const auto rect = v.canvas_image_rect();
  if (!rect) return out;
  const float W = float(std::max(v.canvas_size.first, 1u)), H = float(std::max(v.canvas_size.second, 1u));
  // View points per image pixel (the shot's share of the composed frame).
  const float display = rect->size.width * (v.compose_image_rect ? v.compose_image_rect->w : 1.0f) / W;
  const float base = tool_scale_base(v.canvas_size.first, v.canvas_size.second);
  const auto to_view = [&](overlay::Point p) { return v.image_to_view(p); };
  for (const ShotLayer& l : v.preview_drag_layers().second) {
    const float width = std::clamp(std::max(l.layer.stroke_px * base, 1.0f) * display, 1.0f, 96.0f);
    const gui::Rgba colour = layer_colour(l);
    const auto& points = l.layer.view().points;
    const bool stroke = l.mode == OverlayMode::pen || l.mode == OverlayMode::highlighter || l.mode == OverlayMode::blur;
    if (stroke && points.size() > 1) {
      VectorPreview line{{}, false, width, colour};
      for (const overlay::Point& p : points) line.points.push_back(to_view(p));
      if (l.mode == OverlayMode::blur) {
        line.width = std::max(line.width, 8.0f);
        line.color = gui::Rgba{44.0f / 255, 44.0f / 255, 44.0f / 255, 136.0f / 255};
      }
      out.push_back(std::move(line));
    } else if (l.mode == OverlayMode::arrow) {
      VectorPreview shaft{{}, false, width, colour};
      for (const overlay::Point& p : l.layer.path_samples(kArrowSamples)) shaft.points.push_back(to_view(p));
      if (shaft.points.size() < 2) continue;
      const auto n = shaft.points.size();
      add_head(out, shaft.points[n - 2], shaft.points[n - 1], width, colour);
      if (l.layer.arrow_head == overlay::ArrowHead::both) add_head(out, shaft.points[1], shaft.points[0], width, colour);
      out.push_back(std::move(shaft));
    } else {
      VectorPreview box{{}, true, std::min(width, 8.0f), colour};
      if (l.mode == OverlayMode::mosaic) box.color = gui::Rgba{44.0f / 255, 44.0f / 255, 44.0f / 255, 0.6f};
      for (const overlay::Point& p : box_outline_px(l, W, H)) box.points.push_back(to_view({p[0] / W, p[1] / H}));
      out.push_back(std::move(box));
    }
  }
  return out;
}

void paint_vector_previews(const std::vector<VectorPreview>& previews, gui::Point origin, gui::CanvasPainter& painter) {
  for (const VectorPreview& p : previews) {
    gui::Path path;
    for (const gui::Point& q : p.points) path.line_to({origin.x + q.x, origin.y + q.y});
    if (p.closed) path.close();
    painter.stroke_path(path, gui::Stroke{p.width, p.color, gui::LineCap::Round, gui::LineJoin::Round});
  }
}

std::uint64_t vector_previews_key(const std::vector<VectorPreview>& previews) {
  std::uint64_t key = gui::paint_key_of(previews.size());
  for (const VectorPreview& p : previews) {
    key = gui::paint_key_of(key, p.closed, p.width, p.color, p.points.size());
    for (const gui::Point& q : p.points) key = gui::paint_key_of(key, q.x, q.y);
  }
  return key;
}

}  // namespace pivra::shot_annotate
