// The timeline's resize handle at the top of its card and the two slim
// scrollbars it draws itself: a thumb sized by how much of the content
// shows, dragged along its track, a press on the track jumping there, the
// wheel over the vertical bar.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

// One axis of a scroll container: its position, the room it can move and
// the length that shows.
struct Axis {
  float position = 0, room = 0, view = 1;
};
Axis axis_of(const gui::ScrollHandle& h, bool vertical) {
  const gui::Size view = h.viewport(), content = h.content();
  const float v = std::max(vertical ? view.height : view.width, 1.0f);
  const float room = std::max((vertical ? content.height : content.width) - (vertical ? view.height : view.width), 0.0f);
  const gui::Point at = h.offset();
  return {std::max(vertical ? at.y : at.x, 0.0f), room, v};
}
void scroll_to(gui::ScrollHandle& h, bool vertical, float position) {
  gui::Point at = h.offset();
  (vertical ? at.y : at.x) = position;
  if (!vertical) at.y = 0;
  h.set_offset(at);
}

}  // namespace

void follow_playhead(EditorView& v) {
  if (!v.playing || !v.project) return;
  const Axis a = axis_of(v.lanes_scroll, false);
  if (a.room <= 1) {
    v.timeline_state->timeline_followed_x.reset();
    return;
  }
  // A scroll the follower did not make is the user's: the lanes stay where they put them.
  if (v.timeline_state->timeline_followed_x && std::abs(a.position - *v.timeline_state->timeline_followed_x) > 0.5f)
    v.timeline_state->timeline_follows = false;
  if (!v.timeline_state->timeline_follows) return;
  float width = 0;
  {
    std::lock_guard lock(*v.geometry_lock);
    width = v.timeline_bounds->width;
  }
  const float x = playhead_fraction(v.project->edit.clips, v.playhead_ms) * width;
  float to = a.position;
  // A page on as the playhead nears the right edge (or back when it is
  // left of the view): it then stands a tenth of the view in from the left.
  if (x < a.position || x > a.position + a.view * 0.95f) to = std::clamp(x - a.view * 0.1f, 0.0f, a.room);
  if (to != a.position) scroll_to(v.lanes_scroll, false, to);
  v.timeline_state->timeline_followed_x = to;
}

namespace {

gui::ScrollHandle& handle_of(EditorView& v, bool vertical) {
  return vertical ? v.timeline_state->tracks_scroll : v.lanes_scroll;
}
std::optional<AnchoredDrag>& drag_of(EditorView& v, bool vertical) {
  return vertical ? v.timeline_state->v_thumb_drag : v.timeline_state->h_thumb_drag;
}

gui::Element scrollbar(EditorView& v, bool vertical, const EditorTheme& theme, Cx& cx) {
  const Axis a = axis_of(handle_of(v, vertical), vertical);
  const std::string name = vertical ? "tl-v-scrollbar" : "tl-h-scrollbar";
  gui::Element track = gui::div().id(name + "-track").relative().rounded(3).bg(theme.hover_bg);
  if (vertical) track.w(6).h_full();
  else track.flex_1().min_w(0).h(6);
  if (a.room > 1) {
    const float size = std::clamp(a.view / (a.room + a.view), vertical ? 0.08f : 0.06f, 1.0f);
    const float start = (1 - size) * (std::min(a.room, a.position) / a.room);
    gui::Element thumb = gui::div()
                             .id(name + "-thumb")
                             .absolute()
                             .rounded(3)
                             .bg(theme.divider)
                             .hover([c = theme.text_tertiary](gui::StyleRefinement& s) { s.bg(c); })
                             .cursor(gui::CursorStyle::PointingHand);
    if (vertical) {
      thumb.left(0).right(0).top(gui::Length::percent(start * 100)).h(gui::Length::percent(size * 100)).min_h(24);
    } else {
      thumb.top(0).bottom(0).left(gui::Length::percent(start * 100)).w(gui::Length::percent(size * 100)).min_w(28);
    }
    thumb.on_mouse_down(gui::MouseButton::Left,
                        cx.listener<gui::MouseDownEvent>([vertical](EditorView& view, const gui::MouseDownEvent& e,
                                                                    gui::Window& w, Cx& c) {
                          const Axis now = axis_of(handle_of(view, vertical), vertical);
                          drag_of(view, vertical) = AnchoredDrag{e.position, now.position, {}};
                          w.stop_propagation();
                          c.notify();
                        }));
    track.child(std::move(thumb));
    // A press on the track jumps there.
    track.on_mouse_down(gui::MouseButton::Left,
                        cx.listener<gui::MouseDownEvent>([vertical](EditorView& view, const gui::MouseDownEvent& e,
                                                                    gui::Window& w, Cx& c) {
                          const Axis now = axis_of(handle_of(view, vertical), vertical);
                          const gui::Node* scroller = w.tree().find(vertical ? "tl-v-scroll" : "tl-scroll");
                          if (!scroller || now.room <= 1) return;
                          const float from = vertical ? scroller->bounds.origin.y : scroller->bounds.origin.x;
                          const float f = std::clamp(((vertical ? e.position.y : e.position.x) - from) / now.view, 0.0f, 1.0f);
                          scroll_to(handle_of(view, vertical), vertical, now.room * f);
                          c.notify();
                        }));
  }
  gui::Element bar = gui::div().id(name).flex_row().flex_none();
  if (vertical) bar.w(kScrollbarSize).h_full().justify_center();
  else bar.w_full().h(kScrollbarSize).pr(12).items_center();
  bar.child(std::move(track));
  // A thumb drag follows the pointer over the bar while the button is held.
  bar.on_mouse_move(cx.listener<gui::MouseMoveEvent>([vertical](EditorView& view, const gui::MouseMoveEvent& e,
                                                                gui::Window&, Cx& c) {
    auto& drag = drag_of(view, vertical);
    if (!drag) return;
    if (e.pressed_button != gui::MouseButton::Left) {
      drag.reset();
      c.notify();
      return;
    }
    const Axis now = axis_of(handle_of(view, vertical), vertical);
    const float moved = vertical ? e.position.y - drag->pointer.y : e.position.x - drag->pointer.x;
    scroll_to(handle_of(view, vertical), vertical,
              std::clamp(drag->start + moved * (now.room + now.view) / now.view, 0.0f, now.room));
    c.notify();
  }));
  if (vertical) {
    bar.on_scroll_wheel(
        cx.listener<gui::ScrollWheelEvent>([](EditorView& view, const gui::ScrollWheelEvent& e, gui::Window& w, Cx& c) {
          const Axis now = axis_of(view.timeline_state->tracks_scroll, true);
          if (now.room <= 1) return;
          scroll_to(view.timeline_state->tracks_scroll, true,
                    std::clamp(now.position - std::round(e.delta.y), 0.0f, now.room));
          w.stop_propagation();
          c.notify();
        }));
  }
  return bar;
}

}  // namespace

ScrollExtents scroll_extents(const gui::ScrollHandle& tracks, const gui::ScrollHandle& lanes) {
  const Axis v = axis_of(tracks, true), h = axis_of(lanes, false);
  return {v.view, v.room, h.view, h.room};
}

bool ScrollExtents::differs(const ScrollExtents& o) const {
  return std::fabs(v_view - o.v_view) > 0.5f || std::fabs(v_room - o.v_room) > 0.5f ||
         std::fabs(h_view - o.h_view) > 0.5f || std::fabs(h_room - o.h_room) > 0.5f;
}

gui::Element render_v_scrollbar(EditorView& v, const EditorTheme& theme, Cx& cx) { return scrollbar(v, true, theme, cx); }
gui::Element render_h_scrollbar(EditorView& v, const EditorTheme& theme, Cx& cx) { return scrollbar(v, false, theme, cx); }

gui::Element render_resize_handle(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const auto viewport_height = [](const EditorView& view, gui::Window& w) {
    return std::max(w.viewport_size().height - view.menu_height, 0.0f);
  };
  const auto release = [](EditorView& view, const gui::MouseUpEvent&, gui::Window&, Cx& c) { on_resize_release(view, c); };
  gui::Element grip = gui::div()
                          .id("tl-resize-grip")
                          .w(40)
                          .h(3)
                          .rounded_full()
                          .bg(theme.divider)
                          .hover([c = theme.text_tertiary](gui::StyleRefinement& s) { s.bg(c); });
  gui::Element handle =
      gui::div()
          .id("tl-resize")
          .w_full()
          .flex_none()
          .h(kResizeHandleHeight)
          .flex_row()
          .items_center()
          .justify_center()
          .cursor(gui::CursorStyle::ResizeUpDown)
          .tooltip(toolkit::widgets::fixed_tip(toolkit::widgets::FixedTip::TimelineResize, theme.tip_colors()))
          .child(std::move(grip))
          .on_mouse_down(gui::MouseButton::Left,
                         cx.listener<gui::MouseDownEvent>([viewport_height](EditorView& view, const gui::MouseDownEvent& e,
                                                                            gui::Window& w, Cx& c) {
                           on_resize_press(view, e.position.y, viewport_height(view, w), c);
                         }))
          .on_mouse_up(gui::MouseButton::Left, cx.listener<gui::MouseUpEvent>(release))
          .on_mouse_up_out(cx.listener<gui::MouseUpEvent>(release));
  handle.on_drag<TimelineResizeDrag>(TimelineResizeDrag{}, {});
  handle.on_drag_move<TimelineResizeDrag>(
      [self = cx.weak_entity(), viewport_height](const gui::DragMoveEvent<TimelineResizeDrag>& e, gui::Window& w,
                                                 gui::App& app) {
        (void)self.update(app, [&](EditorView& view, Cx& c) { on_resize_move(view, e.position.y, viewport_height(view, w), c); });
      });
  (void)v;
  return handle;
}

}  // namespace pivra::editor
