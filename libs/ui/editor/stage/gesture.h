#pragma once
// The stage's pointer gestures on the framework's drags: a press begins
// one, the drag's moves follow it wherever the pointer goes, the release
// (inside or outside) ends it.

#include <functional>

#include "gui/element.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor::stage {

// The drag of every overlay gesture (layer moves, resizes, drawing, the
// marquee): the card surface follows it once for all the targets.
struct LayerGesture {};

// A gesture on `e`: `begin` at the left press (propagation goes on:
// stopping it would keep the framework's drag from starting), `move` at
// every drag step of the Payload drag, `end` at the release inside or
// outside (true when a gesture ended).
template <class Payload>
void gesture(gui::Element& e, Cx& cx, std::function<void(EditorView&, gui::Point)> begin,
             void (*move)(EditorView&, gui::Point), bool (*end)(EditorView&)) {
  auto release = cx.listener<gui::MouseUpEvent>([end](EditorView& view, const gui::MouseUpEvent&, gui::Window&, Cx& c) {
    if (end(view)) c.notify();
  });
  e.on_mouse_down(gui::MouseButton::Left,
                  cx.listener<gui::MouseDownEvent>([begin = std::move(begin)](EditorView& view, const gui::MouseDownEvent& d,
                                                                              gui::Window&, Cx& c) {
                    begin(view, d.position);
                    c.notify();
                  }))
      .on_mouse_up(gui::MouseButton::Left, release)
      .on_mouse_up_out(release);
  e.on_drag<Payload>(Payload{}, {});
  e.on_drag_move<Payload>([self = cx.weak_entity(), move](const gui::DragMoveEvent<Payload>& d, gui::Window&,
                                                          gui::App& app) {
    (void)self.update(app, [&](EditorView& view, Cx& c) {
      move(view, d.position);
      c.notify();
    });
  });
}

}  // namespace pivra::editor::stage
