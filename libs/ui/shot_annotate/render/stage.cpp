// The canvas stage: the clipped area in which the shot is shown and
// edited. It records its own place in the window for the coordinate
// mappings, carries the pointer listeners of every canvas gesture, and
// holds, in paint order, the image frame (with a checkerboard under shots
// that can be transparent), the highlighter's and mosaic's brush marker,
// the hole and live image of a dragged capture, the selection frames and
// handles, the crop and slice overlay and the inline text editor.

#include <algorithm>
#include <cmath>

#include <QWidget>

#include "gui/paint.h"
#include "ui/shot_annotate/render/frame.h"

namespace pivra::shot_annotate {

namespace {

using K = CanvasDrag::Kind;

constexpr gui::Rgba kCheckerLight = gui::Rgba{1, 1, 1, 1};
const gui::Rgba kCheckerDark = gui::rgba(0xC8C8C8FF);

bool shows_checkerboard(const ShotAnnotateView& v) {
  if (v.background) return v.background->canvas_radius >= 0.5f || v.background->fill == project::BackgroundFill::transparent;
  return v.canvas_radius >= 0.5f || v.captures.size() >= 2;
}

constexpr float kFrameRadius = 4;

// The stage's colour over the frame's four corners, which rounds them as a
// clip would: a rounded clip makes the painter draw the picture span by
// span, where unclipped it copies it whole (a 4K shot's frame is redrawn on
// every motion of a drag).
void paint_frame_corners(gui::Bounds b, gui::Rgba stage, gui::CanvasPainter& painter) {
  constexpr int kArcSteps = 6;
  const float r = std::min({kFrameRadius, b.size.width / 2, b.size.height / 2});
  if (r <= 0) return;
  const struct {
    gui::Point corner;
    float sx, sy;
  } corners[] = {{{b.left(), b.top()}, 1, 1},
                 {{b.right(), b.top()}, -1, 1},
                 {{b.right(), b.bottom()}, -1, -1},
                 {{b.left(), b.bottom()}, 1, -1}};
  for (const auto& c : corners) {
    gui::Path cap;
    cap.move_to(c.corner);
    for (int i = 0; i <= kArcSteps; ++i) {
      const float a = float(M_PI) / 2 * float(i) / kArcSteps;
      cap.line_to({c.corner.x + c.sx * r * (1 - std::cos(a)), c.corner.y + c.sy * r * (1 - std::sin(a))});
    }
    cap.close();
    painter.fill_path(cap, stage);
  }
}

// The picture, drawn by a canvas whose key follows the frame's pixels and
// place: a drag that patched the frame repaints only where it did.
gui::Element frame_picture(ShotAnnotateView& v, std::shared_ptr<const gui::RenderImage> shown, gui::Bounds at) {
  const QImage& image = shown->image;
  FrameChanges& changes = v.frame_changes;
  const std::uint64_t key = gui::paint_key_of(changes.generation, shown.get(), at.origin.x, at.origin.y,
                                              at.size.width, at.size.height);
  auto picture = gui::canvas([shown](gui::Bounds b, gui::CanvasPainter& p) { p.draw_image(*shown, b, gui::ObjectFit::Fill); })
                     .id("shot-annotate-picture")
                     .w(at.size.width)
                     .h(at.size.height);
  if (changes.whole || !changes.drawn_key || changes.drawn_image != shown.get() || image.isNull()) {
    picture.paint_key(key, 0.0f);
  } else {
    // In the window's coordinates (`at` is the stage's), a pixel over, in
    // points: a scaled picture blends each pixel with its neighbours.
    const gui::Point stage = v.read_canvas_bounds().value_or(gui::Bounds{}).origin;
    const float left = stage.x + at.left(), top = stage.y + at.top();
    const float sx = at.size.width / float(image.width()), sy = at.size.height / float(image.height());
    std::vector<gui::Bounds> changed;
    changed.reserve(changes.rects.size());
    for (const overlay::Rect& r : changes.rects)
      changed.push_back({{left + (r.x - 1) * sx - 1, top + (r.y - 1) * sy - 1}, {(r.w + 2) * sx + 2, (r.h + 2) * sy + 2}});
    picture.paint_key(key, changes.drawn_key, std::move(changed), 0.0f);
  }
  changes.drawn_key = key;
  changes.drawn_image = shown.get();
  changes.whole = false;
  changes.rects.clear();
  return picture;
}

gui::Element image_frame(ShotAnnotateView& v, gui::Bounds at, gui::Rgba stage) {
  // Nothing in it reaches past it, so it clips nothing.
  auto frame = gui::div()
                   .id("shot-annotate-image")
                   .absolute()
                   .left(at.origin.x)
                   .top(at.origin.y)
                   .w(at.size.width)
                   .h(at.size.height);
  // Behind the picture, not beside it: the frame lays its children out in a row.
  if (shows_checkerboard(v)) frame.child(checkerboard().absolute().inset(0));
  std::shared_ptr<const gui::RenderImage> shown = v.compose_frame ? v.compose_frame->image : v.display_image;
  if (shown) frame.child(frame_picture(v, std::move(shown), at));
  frame.child(gui::canvas([stage](gui::Bounds b, gui::CanvasPainter& p) { paint_frame_corners(b, stage, p); })
                  .paint_key(gui::paint_key_of(stage))
                  .absolute()
                  .inset(0));
  return frame;
}

// The hole a dragged capture leaves, and its image following the pointer.
std::vector<gui::Element> capture_drag_pieces(const ShotAnnotateView& v, const OverlayGeometry& geo) {
  std::vector<gui::Element> out;
  if (geo.capture_ghost_box) {
    const gui::Bounds b = *geo.capture_ghost_box;
    out.push_back(gui::div()
                      .id("shot-capture-hole")
                      .absolute()
                      .left(b.origin.x)
                      .top(b.origin.y)
                      .w(b.size.width)
                      .h(b.size.height)
                      .overflow_hidden()
                      .child(checkerboard().size_full()));
  }
  const bool capture_drag = v.drag && (v.drag->kind == K::MoveCapture || v.drag->kind == K::ResizeCapture ||
                                       v.drag->kind == K::RotateCapture);
  if (capture_drag && v.hover_preview && geo.capture_box) {
    const gui::Bounds b = geo.capture_box->box;
    const float w = std::max(b.size.width, 1.0f), h = std::max(b.size.height, 1.0f);
    out.push_back(gui::div()
                      .id("shot-capture-live")
                      .absolute()
                      .left(b.origin.x)
                      .top(b.origin.y)
                      .w(w)
                      .h(h)
                      .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.22f}, {0, 2}, 8, 0})
                      .child(gui::img(v.hover_preview).id("shot-capture-live-img").object_fit(gui::ObjectFit::Fill).w(w).h(h)));
  }
  return out;
}

}  // namespace

float checker_cell(gui::Size size) { return std::clamp(std::max(size.width, size.height) * 0.03125f, 8.0f, 16.0f); }

gui::Element checkerboard() {
  // What it paints follows from its bounds alone.
  return gui::canvas(paint_checkerboard).paint_key(gui::paint_key_of(kCheckerLight, kCheckerDark));
}

void paint_checkerboard(gui::Bounds b, gui::CanvasPainter& painter) {
  painter.fill_quad({b, kCheckerLight});
  const float c = checker_cell(b.size);
  const int rows = int(std::ceil(b.size.height / c)), cols = int(std::ceil(b.size.width / c));
  if (rows < 1 || cols < 1) return;
  for (int i = 0; i < rows; ++i)
    for (int j = (i + 1) % 2; j < cols; j += 2) {
      const float x = b.origin.x + float(j) * c, y = b.origin.y + float(i) * c;
      const float w = std::max(std::min(c, b.right() - x), 0.0f), h = std::max(std::min(c, b.bottom() - y), 0.0f);
      if (w > 0 && h > 0) painter.fill_quad({{{x, y}, {w, h}}, kCheckerDark});
    }
}

std::optional<gui::Element> brush_marker(const ShotAnnotateView& v) {
  const bool highlighter = v.tool == std::uint8_t(AnnotateTool::Highlighter);
  if (!highlighter && v.tool != std::uint8_t(AnnotateTool::Mosaic)) return std::nullopt;
  std::optional<gui::Point> pointer;
  if (v.drag) pointer = v.image_to_view(v.drag->current);
  else if (v.hover_point) pointer = v.image_to_view({v.hover_point->x, v.hover_point->y});
  if (!pointer) return std::nullopt;
  float left = pointer->x - 4, top = pointer->y - 10, w = 8, h = 20, opacity = 0.4f;
  if (const auto* band = v.shown_text_band()) {
    // Over a line of text the marker is as tall as the line and stays within
    // reach of it (2.2 line heights past either end).
    const overlay::Rect r = v.text_band_rect(*band);
    const gui::Point a = v.image_to_view({r.x, r.y}), b = v.image_to_view({r.x + r.w, r.y + r.h});
    h = std::max(b.y - a.y, 8.0f);
    w = std::clamp(0.38f * h, 8.0f, 36.0f);
    const float lo = a.x - 2.2f * h + w / 2, hi = std::max(b.x + 2.2f * h - w / 2, a.x - 2.2f * h);
    // A mirrored or turned shot can leave the range empty: the lower end wins.
    const float centre = std::max(std::min(pointer->x, hi), lo);
    left = centre - w / 2;
    top = a.y;
    opacity = 1;
  }
  return gui::div()
      .id("shot-brush-marker")
      .absolute()
      .left(left)
      .top(top)
      .w(w)
      .h(h)
      .opacity(opacity)
      .rounded(h / 2)
      .border(1)
      .bg(gui::rgba(highlighter ? 0xF5D90A78 : 0x2C2C2C70))
      .border_color(gui::rgba(highlighter ? 0xC4A000EE : 0x111111CC));
}

gui::Element render_canvas_stage(ShotAnnotateView& v, const ThemeColors& colors, const OverlayGeometry& geo,
                                 gui::CursorStyle cursor, AnnotateContext& cx) {
  // The recorder covers the stage and stores its bounds as they are laid out;
  // moves under half a point and size changes under one are sub-pixel jitter.
  auto record = [view = cx.weak_entity()](gui::Bounds b, gui::Window& w, gui::App& app) {
    record_canvas_bounds(b, w.qt_widget() ? float(w.qt_widget()->devicePixelRatioF()) : 1.0f, view, app);
  };
  auto stage = gui::div()
                   .id("shot-annotate-canvas")
                   .flex_grow(1)
                   .flex_shrink(1)
                   .flex_basis(gui::Length::percent(0))
                   .min_w(0)
                   .min_h(0)
                   .h_full()
                   .relative()
                   .overflow_hidden()
                   .bg(colors.bg_alt)
                   .cursor(cursor)
                   .on_mouse_down(gui::MouseButton::Left, cx.listener<gui::MouseDownEvent>(on_canvas_press))
                   .on_mouse_move(cx.listener<gui::MouseMoveEvent>(on_canvas_move))
                   .on_mouse_move_out(cx.listener<gui::MouseMoveEvent>(on_canvas_move_outside))
                   .on_scroll_wheel(cx.listener<gui::ScrollWheelEvent>(on_canvas_wheel))
                   .on_hover([view = cx.weak_entity()](bool over, gui::Window& w, gui::App& app) {
                     (void)view.update(app, [&](ShotAnnotateView& v, AnnotateContext& c) { on_canvas_hover(v, over, w, c); });
                   })
                   .on_mouse_up(gui::MouseButton::Left, cx.listener<gui::MouseUpEvent>(on_canvas_release))
                   .on_mouse_down(gui::MouseButton::Right, cx.listener<gui::MouseDownEvent>(on_canvas_right_press))
                   .on_mouse_up(gui::MouseButton::Right, cx.listener<gui::MouseUpEvent>(on_canvas_right_release))
                   .on_mouse_up_out(cx.listener<gui::MouseUpEvent>(on_canvas_release_outside))
                   .child(gui::canvas(nullptr, std::move(record)).absolute().inset(0));  // paints nothing
  if (geo.image_rect) stage.child(image_frame(v, *geo.image_rect, colors.bg_alt));
  if (auto previews = vector_previews(v); !previews.empty()) {
    const std::uint64_t key = vector_previews_key(previews);
    stage.child(gui::canvas([previews = std::move(previews)](gui::Bounds b, gui::CanvasPainter& p) {
                  paint_vector_previews(previews, b.origin, p);
                }).paint_key(key).id("shot-vector-previews").absolute().inset(0));
  }
  if (auto marker = brush_marker(v)) stage.child(std::move(*marker));
  stage.children(capture_drag_pieces(v, geo));
  stage.children(render_overlay_frames(v, geo, colors));
  stage.children(render_crop_overlay(v, geo, colors, cx));
  if (auto editor = render_inline_text(v, geo, colors, cx)) stage.child(std::move(*editor));
  return stage;
}

}  // namespace pivra::shot_annotate
