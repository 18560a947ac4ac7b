// A number of the inspector that is both dragged and typed: its name, a
// track that follows the pointer, and a value box that takes typed text.
// The Auto Zoom tab's four defaults and the Keyboard tab's hold time are
// rows of this kind.

#include "ui/editor/inspector/controls.h"
#include "ui/toolkit/textinput.h"

namespace pivra::editor::controls {

gui::Element switch_row(const EditorView& v, std::string label, std::string id, bool on, std::uint8_t toggle,
                        Write write, const EditorTheme& theme, Cx& cx) {
  const InspectorFocus focus{InspectorFocus::Toggle{toggle}};
  return gui::div()
      .flex_row()
      .w_full()
      .h(28)
      .items_center()
      .justify_between()
      .child(gui::text(std::move(label)).text_size(13).text_color(theme.text))
      .child(toggle_switch(std::move(id), on, has_focus(v, focus), theme, change(cx, std::move(write), focus)));
}

gui::Element field_slider_row(EditorView& v, const FieldSlider& s, const EditorTheme& theme, Cx& cx) {
  const bool typing = v.inline_edit && v.inline_edit->field == s.field;
  const bool focused = !typing && has_focus(v, InspectorFocus{InspectorFocus::Field{s.field}});
  gui::Element row =
      gui::div()
          .id(s.id + "-row")
          .flex_none()
          .flex_row()
          .w_full()
          .items_center()
          .gap(10)
          .py(2)
          .px(4)
          .rounded(8)
          .child(gui::text(s.label).flex_none().w(92).whitespace_nowrap().text_size(12).text_color(theme.text))
          .child(gui::div().flex_1().min_w(0).child(slider_track(s.id, s.fraction, s.set_fraction, theme, cx, s.field)))
          .child(value_box(v, {s.id + "-in", s.id + "-text", s.field, s.value_text, 52, 11, false}, theme, cx));
  return focusable_row(std::move(row), InspectorFocus{InspectorFocus::Field{s.field}}, focused, theme, cx);
}

}  // namespace pivra::editor::controls
