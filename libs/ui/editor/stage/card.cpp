// The card on the stage: the screen's rectangle over the composed picture,
// whose laid-out bounds the pointer's card fractions are measured against
// (EditorView::canvas_hit), with the cursor and the click pulse where the
// picture shows them. The pixels are the compositor's; the card holds what
// the pointer meets.

#include <cmath>

#include <fmt/format.h>

#include "render/layout.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/overlays.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor::stage {

gui::Element bounds_probe(std::shared_ptr<std::mutex> lock, std::function<void(gui::Bounds)> store) {
  return gui::canvas([](gui::Bounds, gui::CanvasPainter&) {},
                     [lock = std::move(lock), store = std::move(store)](gui::Bounds b, gui::Window&, gui::App&) {
                       std::lock_guard guard(*lock);
                       store(b);
                     })
      .paint_key(0)  // paints nothing
      .absolute()
      .inset(0);
}

gui::Point CardTilt::shown(gui::Point f) const {
  const auto& c = corners;
  const gui::Point top{c[0].x + (c[1].x - c[0].x) * f.x, c[0].y + (c[1].y - c[0].y) * f.x};
  const gui::Point bottom{c[3].x + (c[2].x - c[3].x) * f.x, c[3].y + (c[2].y - c[3].y) * f.x};
  return {top.x + (bottom.x - top.x) * f.y, top.y + (bottom.y - top.y) * f.y};
}

std::optional<gui::Point> CardTilt::fraction_at(gui::Point p) const {
  // The bilinear blend solved for (u, v): k2 v^2 + k1 v + k0 = 0.
  const auto cross = [](gui::Point a, gui::Point b) { return a.x * b.y - a.y * b.x; };
  const auto minus = [](gui::Point a, gui::Point b) { return gui::Point{a.x - b.x, a.y - b.y}; };
  const auto& c = corners;
  const gui::Point e = minus(c[1], c[0]), f = minus(c[3], c[0]), h = minus(p, c[0]);
  const gui::Point g{c[0].x - c[1].x + c[2].x - c[3].x, c[0].y - c[1].y + c[2].y - c[3].y};
  const double k2 = cross(g, f), k1 = double(cross(e, f)) + cross(h, g), k0 = cross(h, e);
  const auto u_at = [&](double v) -> std::optional<gui::Point> {
    const double dx = e.x + g.x * v, dy = e.y + g.y * v;
    const double along = std::abs(dx) >= std::abs(dy) ? (h.x - f.x * v) / dx : (h.y - f.y * v) / dy;
    if (!std::isfinite(along) || !std::isfinite(v)) return std::nullopt;
    return gui::Point{float(along), float(v)};
  };
  if (std::abs(k2) < 1e-9 * std::max(std::abs(k1), 1e-9)) return std::abs(k1) > 0 ? u_at(-k0 / k1) : std::nullopt;
  const double disc = k1 * k1 - 4 * k0 * k2;
  if (disc < 0) return std::nullopt;
  // Both roots without cancellation; the one nearer the card is the point's.
  const double q = -0.5 * (k1 + (k1 >= 0 ? std::sqrt(disc) : -std::sqrt(disc)));
  const auto a = u_at(q / k2), b = q != 0 ? u_at(k0 / q) : std::nullopt;
  const auto off = [](const std::optional<gui::Point>& r) {
    return r ? std::max({-r->x, r->x - 1, -r->y, r->y - 1, 0.0f}) : INFINITY;
  };
  return off(a) <= off(b) ? a : b;
}

std::optional<CardTilt> card_tilt(const Geometry& g) {
  if (!g.tilted) return std::nullopt;
  const auto corners =
      layout::tilted_card_corners(0.5f, 0.5f, 0.5f, 0.5f, g.pose.yaw, g.pose.pitch, clamp_ordered(g.pose.persp, 0, 1));
  CardTilt tilt;
  for (std::size_t i = 0; i < 4; ++i) tilt.corners[i] = {corners[i][0], corners[i][1]};
  return tilt;
}

gui::Point card_point(const Geometry& g, gui::Point source) {
  const gui::Point f{(g.image_w * source.x + g.image_x) / g.card_w, (g.image_h * source.y + g.image_y) / g.card_h};
  const auto tilt = card_tilt(g);
  return tilt ? tilt->shown(f) : f;
}

gui::Element render_card(EditorView& v, const Geometry& g, const project::EditDecision& edit, const EditorTheme& theme,
                         Cx& cx) {
  gui::Element card = gui::div()
                          .id("stage-card")
                          .absolute()
                          .left(g.screen.x)
                          .top(g.screen.y)
                          .w(g.card_w)
                          .h(g.card_h)
                          .opacity(g.screen_alpha);
  const std::optional<CardTilt> tilt = card_tilt(g);
  {
    std::lock_guard lock(*v.geometry_lock);
    *v.canvas_state->card_tilt = tilt;
  }

  const auto& st = *v.canvas_state->stage_state;
  const Pointer at = pointer_at(v.cursor_path_norm, st.clicks, v.source_position_ms(), edit.cursor);
  // Both are the file's pixels, drawn smaller with the picture.
  CursorBox box = cursor_box(edit.cursor.kind, edit.cursor.scale);
  box.size *= g.pixel_scale;
  box.hotspot = {box.hotspot.x * g.pixel_scale, box.hotspot.y * g.pixel_scale};
  if (at.click) {
    Pulse pulse = click_pulse(at.click_progress, edit.cursor.click_zoom);
    pulse.ring *= g.pixel_scale;
    const gui::Point p = card_point(g, *at.click);
    card.child(gui::div()
                   .id("stage-click-pulse")
                   .absolute()
                   .left(clamp_ordered(p.x, 0, 1) * g.card_w - pulse.ring / 2)
                   .top(clamp_ordered(p.y, 0, 1) * g.card_h - pulse.ring / 2)
                   .size(pulse.ring));
  }
  if (at.cursor) {
    const gui::Point p = card_point(g, *at.cursor);
    card.child(gui::div()
                   .id("stage-cursor")
                   .absolute()
                   .left(clamp_ordered(p.x, 0, 1) * g.card_w - box.hotspot.x)
                   .top(clamp_ordered(p.y, 0, 1) * g.card_h - box.hotspot.y)
                   .size(box.size));
  }

  // The overlays of the playhead with their editing surface.
  add_card_editing(card, v, g.card_w, g.card_h, tilt, theme, cx);

  return card;
}

}  // namespace pivra::editor::stage
