// The toolbar over the stage: the canvas aspect button (the current
// aspect's glyph and label) that opens the aspect menu under it.

#include "i18n/manager.h"
#include "ui/editor/panels.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor {

gui::Element render_canvas_toolbar(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  gui::Element bar =
      gui::div().id("editor-canvas-toolbar").relative().flex_row().flex_none().items_center().gap(8).h(kCanvasToolbarHeight - 8);
  if (!v.project) return bar;
  const auto& bg = v.project->edit.bg;
  gui::Element button =
      gui::div()
          .id("canvas-aspect-button")
          .relative()
          .flex_row()
          .items_center()
          .gap(6)
          .h(28)
          .px(10)
          .rounded(8)
          .cursor(gui::CursorStyle::PointingHand)
          .bg(v.aspect_menu_open ? theme.accent_tint : theme.control_bg)
          .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
          .child(stage::aspect_glyph(stage::current_aspect_glyph(bg), theme.text, 16, 12))
          .child(gui::text(manager::t(stage::current_aspect_key(bg))).text_size(12).text_color(theme.text))
          .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            view.aspect_menu_open = !view.aspect_menu_open;
            c.notify();
          }));
  if (v.aspect_menu_open) {
    button.child(gui::deferred(gui::div().absolute().top(32).left(0).w(560).child(stage::aspect_menu(v, theme, cx)), 10));
  }
  bar.child(std::move(button));
  return bar;
}

}  // namespace pivra::editor
