// The text layer being typed into, shown in place: a box over the layer in
// its font, size, weight and colour, with its background box when it has
// one, holding the typed text with its caret. A press inside the box keeps
// the edit going.

#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/textinput.h"

namespace pivra::shot_annotate {

namespace {

std::size_t char_count(std::string_view s, std::size_t bytes) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < std::min(bytes, s.size()); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::optional<gui::Element> render_inline_text(ShotAnnotateView& v, const OverlayGeometry& geo,
                                               const ThemeColors& colors, AnnotateContext&) {
  if (!v.text_edit || !geo.text_editor) return std::nullopt;
  const TextEditorBox& e = *geo.text_editor;
  auto box = gui::div()
                 .id("shot-text-editor")
                 .absolute()
                 .left(e.box.origin.x)
                 .top(e.box.origin.y)
                 .w(e.box.size.width)
                 .h(e.box.size.height);
  if (e.has_background) box.bg(e.background).rounded(e.radius);
  auto text = gui::div()
                  .id("shot-text-editor-text")
                  .size_full()
                  .flex()
                  .flex_col()
                  .items_start()
                  .font_family(e.font_family)
                  .text_size(e.font_size)
                  .line_height(1.2f * e.font_size)
                  .font_weight(e.bold ? 700 : 400)
                  .whitespace_nowrap()
                  .text_color(gui::rgba((e.color << 8) | 0xFF))
                  .on_mouse_down(gui::MouseButton::Left,
                                 [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); });
  if (e.has_background) text.pt(e.padding.y).pb(e.padding.y).pl(e.padding.x).pr(e.padding.x);
  else text.p(2);
  // The caret, and the other end of a selection made with Shift and the arrows.
  const std::size_t caret = char_count(v.text_edit->text, v.text_edit->caret);
  const std::size_t anchor = v.field_selection.caret == caret ? v.field_selection.anchor : caret;
  const toolkit::ThemeColors field_colors = colors.text.r > 0.5f ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
  text.child(toolkit::textinput::input_line(v.text_edit->text, true, caret, anchor, field_colors, {}, std::nullopt,
                                            toolkit::textinput::Lines::Wrap));
  box.child(std::move(text));
  return box;
}

}  // namespace pivra::shot_annotate
