// The pose pad: a small card in the edited pose that the pointer aims
// (yaw and pitch) or slides (x and y); the wheel pushes in or pulls back.
// Every accepted step writes the pose and saves, so the stage follows the
// pointer; the drag is one press-to-release gesture.

#include <algorithm>
#include <cmath>

#include "gui/window.h"
#include "render/layout.h"
#include "ui/editor/inspector/transform3d_state.h"
#include "ui/editor/inspector/motion.h"

namespace pivra::editor::motion {

namespace {

constexpr float kPadHeight = 148, kJitter = 0.2f, kWheelDeadZone = 0.1f;
constexpr gui::Rgba kCard{0x3F / 255.0f, 0x3F / 255.0f, 0x46 / 255.0f, 1};
constexpr gui::Rgba kShadow{0, 0, 0, 64 / 255.0f};
constexpr gui::Rgba kDiagonal{1, 1, 1, 40 / 255.0f};

gui::Path quad(const std::array<std::array<float, 2>, 4>& c, gui::Point shift = {}) {
  gui::Path p;
  p.move_to({c[0][0] + shift.x, c[0][1] + shift.y});
  for (std::size_t i = 1; i < 4; ++i) p.line_to({c[i][0] + shift.x, c[i][1] + shift.y});
  p.close();
  return p;
}

void paint_card(gui::Bounds b, gui::CanvasPainter& painter, const Transform3dPose& pose, gui::Rgba outline) {
  const float w = std::max(b.size.width, 1.0f), h = std::max(b.size.height, 1.0f);
  const float scale = std::isfinite(pose.scale) ? pose.scale : 1;
  const float hw = 0.52f * w * scale / 2, hh = 0.52f * w * 0.62f * scale / 2;
  const float cx = b.left() + 0.5f * w + 0.55f * w * pose.x;
  const float cy = b.top() + 0.52f * h - 0.45f * h * pose.y;
  const auto corners = layout::tilted_card_corners(cx, cy, hw, hh, pose.yaw, pose.pitch, std::clamp(pose.persp, 0.0f, 1.0f));
  painter.fill_path(quad(corners, {0, 4}), kShadow);
  painter.fill_path(quad(corners), kCard);
  painter.stroke_path(quad(corners), gui::Stroke{1.5f, outline, gui::LineCap::Round, gui::LineJoin::Round});
  for (std::size_t i = 0; i < 2; ++i) {
    gui::Path d;
    d.move_to({corners[i][0], corners[i][1]}).line_to({corners[i + 2][0], corners[i + 2][1]});
    painter.stroke_path(d, gui::Stroke{1, kDiagonal});
  }
}

}  // namespace

void pad_press(EditorView& v, gui::Point at) { v.transform3d_state->xform3d_pad_drag = at; }

void pad_release(EditorView& v) { v.transform3d_state->xform3d_pad_drag.reset(); }

bool pad_move(EditorView& v, gui::Point at) {
  if (!v.transform3d_state->xform3d_pad_drag) return false;
  const gui::Point from = *v.transform3d_state->xform3d_pad_drag;
  const float dx = at.x - from.x, dy = at.y - from.y;
  // Small moves add up: the recorded point stays until they pass the jitter.
  if (std::abs(dx) < kJitter && std::abs(dy) < kJitter) return false;
  v.transform3d_state->xform3d_pad_drag = at;
  const bool slide = v.transform3d_state->xform3d_pad_slide;
  // Right raises yaw or x; up (y grows downwards on screen) raises pitch or y.
  (void)edit_pose(v, [&](Transform3dPose& p) {
    if (slide) {
      p.x = std::clamp(p.x + kSlidePerPx * dx, -0.35f, 0.35f);
      p.y = std::clamp(p.y - kSlidePerPx * dy, -0.35f, 0.35f);
    } else {
      p.yaw = std::clamp(p.yaw + kAimYawPerPx * dx, -0.9f, 0.9f);
      p.pitch = std::clamp(p.pitch - kAimPitchPerPx * dy, -0.5f, 0.5f);
    }
  });
  return true;
}

bool pad_scroll(EditorView& v, float dy) {
  if (!std::isfinite(dy) || std::abs(dy) < kWheelDeadZone) return false;
  // One step however far the wheel went: positive pulls back, negative pushes in.
  const float step = dy > 0 ? -kScaleStep : kScaleStep;
  (void)edit_pose(v, [&](Transform3dPose& p) { p.scale = std::clamp(p.scale + step, 0.55f, 1.35f); });
  return true;
}

gui::Element render_pose_pad(EditorView& v, const Transform3dPose& shown, const EditorTheme& theme, Cx& cx) {
  const gui::Rgba outline = theme.accent;
  return gui::div()
      .id("xform3d-pad")
      .relative()
      .flex_none()
      .w_full()
      .h(kPadHeight)
      .rounded(8)
      .border(1)
      .border_color(theme.border)
      .bg(theme.dark ? theme.surface_1 : theme.surface_2)
      .overflow_hidden()
      .cursor(v.transform3d_state->xform3d_pad_slide ? gui::CursorStyle::OpenHand : gui::CursorStyle::PointingHand)
      .child(gui::canvas([shown, outline](gui::Bounds b, gui::CanvasPainter& p) { paint_card(b, p, shown, outline); })
                 .paint_key(gui::paint_key_of(shown, outline))
                 .id("xform3d-pad-card")
                 .absolute()
                 .inset(0)
                 .size_full())
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([](EditorView& view, const gui::MouseDownEvent& e, gui::Window& w,
                                                         Cx&) {
                       pad_press(view, e.position);
                       w.stop_propagation();
                     }))
      .on_mouse_up(gui::MouseButton::Left,
                   cx.listener<gui::MouseUpEvent>([](EditorView& view, const gui::MouseUpEvent&, gui::Window&, Cx&) {
                     pad_release(view);
                   }))
      // A release anywhere else ends the drag too, so a later move without
      // the button held does not keep turning the card.
      .on_mouse_up_out(cx.listener<gui::MouseUpEvent>([](EditorView& view, const gui::MouseUpEvent& e, gui::Window&, Cx&) {
        if (e.button == gui::MouseButton::Left) pad_release(view);
      }))
      .on_mouse_move(cx.listener<gui::MouseMoveEvent>([](EditorView& view, const gui::MouseMoveEvent& e, gui::Window&,
                                                         Cx& c) {
        if (!view.transform3d_state->xform3d_pad_drag) return;
        if (pad_move(view, e.position)) {
          view.save_edit();
          c.notify();
        }
      }))
      .on_scroll_wheel(cx.listener<gui::ScrollWheelEvent>([](EditorView& view, const gui::ScrollWheelEvent& e,
                                                             gui::Window& w, Cx& c) {
        if (!pad_scroll(view, e.delta.y)) return;
        view.save_edit();
        // The inspector does not scroll under the pad.
        w.stop_propagation();
        c.notify();
      }));
}

}  // namespace pivra::editor::motion
