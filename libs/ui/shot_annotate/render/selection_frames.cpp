// The frames drawn around what is selected or being drawn: a bordered box
// (or, when turned, a painted outline through the turned corners) with
// round corner handles where it can be resized, and the round handles of a
// selected curved arrow and text layer.

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "gui/paint.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

constexpr float kTurnedMargin = 16;
constexpr float kHandle = 16;

gui::Element corner_handle(std::size_t index, gui::Point corner, gui::Point frame_origin, const ThemeColors& colors) {
  return gui::div()
      .id("shot-bh", index)
      .absolute()
      .left(corner.x - frame_origin.x - kHandle / 2)
      .top(corner.y - frame_origin.y - kHandle / 2)
      .size(kHandle)
      .rounded(9999)
      .bg(colors.accent)
      .border(2)
      .border_color(colors.on_accent);
}

}  // namespace

gui::Element selection_frame(gui::Bounds box, float rotation, bool handles, const ThemeColors& colors) {
  const float x = box.origin.x, y = box.origin.y, w = box.size.width, h = box.size.height;
  std::array<gui::Point, 4> corners{{{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}}};
  if (!std::isfinite(rotation) || std::fabs(rotation) < 0.5f) {
    auto frame = gui::div().absolute().left(x).top(y).w(std::max(w, 1.0f)).h(std::max(h, 1.0f)).border(1).border_color(colors.accent);
    if (handles)
      for (std::size_t i = 0; i < corners.size(); ++i) frame.child(corner_handle(i, corners[i], {x, y}, colors));
    return frame;
  }
  // Turned clockwise on screen about the box's centre.
  const float cx = x + w / 2, cy = y + h / 2, r = rotation * float(M_PI) / 180, c = std::cos(r), s = std::sin(r);
  for (auto& p : corners) p = {cx + (p.x - cx) * c - (p.y - cy) * s, cy + (p.x - cx) * s + (p.y - cy) * c};
  float l = corners[0].x, t = corners[0].y, rr = l, b = t;
  for (const auto& p : corners) {
    l = std::min(l, p.x);
    t = std::min(t, p.y);
    rr = std::max(rr, p.x);
    b = std::max(b, p.y);
  }
  const gui::Point origin{l - kTurnedMargin, t - kTurnedMargin};
  const std::uint64_t outline_key = gui::paint_key_of(corners, origin, colors.accent);
  auto outline = [corners, origin, color = colors.accent](gui::Bounds bounds, gui::CanvasPainter& painter) {
    gui::Path path;
    const std::array<gui::Point, 4> ring{corners[0], corners[1], corners[3], corners[2]};
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const gui::Point p{bounds.origin.x + ring[i].x - origin.x, bounds.origin.y + ring[i].y - origin.y};
      i == 0 ? path.move_to(p) : path.line_to(p);
    }
    path.close();
    painter.stroke_path(path, gui::Stroke{1.5f, color});
  };
  auto frame = gui::div()
                   .absolute()
                   .left(origin.x)
                   .top(origin.y)
                   .w(std::max(rr - l + 2 * kTurnedMargin, 1.0f))
                   .h(std::max(b - t + 2 * kTurnedMargin, 1.0f))
                   .child(gui::canvas(std::move(outline)).paint_key(outline_key).size_full());
  if (handles)
    for (std::size_t i = 0; i < corners.size(); ++i) frame.child(corner_handle(i, corners[i], origin, colors));
  return frame;
}

namespace {

struct HandleLook {
  float size;
  gui::Rgba background, border;
};

// Round handles centred on their points; they keep their identity by index.
void add_handles(std::vector<gui::Element>& out, std::string_view prefix, std::span<const HandlePoint> handles,
                 auto look_of) {
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i].kind == 2) break;  // ends the list
    const HandleLook look = look_of(handles[i].kind);
    out.push_back(gui::div()
                      .id(prefix, i)
                      .absolute()
                      .left(handles[i].at.x - look.size / 2)
                      .top(handles[i].at.y - look.size / 2)
                      .size(look.size)
                      .rounded(9999)
                      .bg(look.background)
                      .border(2)
                      .border_color(look.border)
                      .cursor_pointer());
  }
}

}  // namespace

std::vector<gui::Element> render_overlay_frames(const ShotAnnotateView& v, const OverlayGeometry& geo,
                                                const ThemeColors& colors) {
  std::vector<gui::Element> out;
  for (const LayerFrame& f : geo.layer_frames) out.push_back(selection_frame(f.box, f.rotation, f.resizable, colors));
  if (geo.capture_box) out.push_back(selection_frame(geo.capture_box->box, geo.capture_box->rotation, true, colors));
  if (geo.overlay_box) out.push_back(selection_frame(geo.overlay_box->box, geo.overlay_box->rotation, true, colors));
  for (const SnapLine& g : geo.snap_guides)
    out.push_back(gui::div()
                      .id(fmt::format("{}{}", g.vertical ? "shot-qorm-v-" : "shot-qorm-h-", g.index))
                      .absolute()
                      .left(g.line.origin.x)
                      .top(g.line.origin.y)
                      .w(g.line.size.width)
                      .h(g.line.size.height)
                      .bg(colors.accent));
  if (geo.draw_box) {
    const bool eraser = v.tool == std::uint8_t(AnnotateTool::Mosaic) && v.mosaic_erase;
    out.push_back(selection_frame(*geo.draw_box, 0, !eraser, colors));
  }
  add_handles(out, "shot-ah", geo.arrow_handles, [&](std::uint8_t kind) {
    return kind == 0 ? HandleLook{12, colors.accent, colors.on_accent} : HandleLook{10, colors.panel_bg, colors.accent};
  });
  add_handles(out, "shot-tb", geo.text_handles, [&](std::uint8_t kind) {
    return kind == 0 ? HandleLook{9, colors.panel_bg, colors.accent} : HandleLook{12, colors.accent, colors.accent};
  });
  return out;
}

std::vector<gui::Element> render_selection_frames(const ShotAnnotateView& v, const ThemeColors& colors) {
  return render_overlay_frames(v, overlay_geometry(v), colors);
}

}  // namespace pivra::shot_annotate
