#include "ui/pickers/display_picker_view.h"

#include "i18n/manager.h"

namespace pivra::pickers {

gui::Element DisplayPickerView::render(gui::Window& window, gui::Context<DisplayPickerView>& cx) {
  const ThemePalette& p = begin_picker_render(window, focus_handle, activated, state, cx);
  const auto redraw = redraw_view(cx);
  auto confirm_now = [fn = confirm](gui::Window& w, gui::App& a) {
    if (fn) fn(w, a);
  };

  auto root = gui::div()
                  .id(kRoot, index)
                  .size_full()
                  .relative()
                  .track_focus(focus_handle)
                  .flex()
                  .items_center()
                  .justify_center()
                  .capture_key_down(picker_keys(true, confirm_now, redraw))
                  .capture_any_mouse_down(picker_right_press(redraw));
  dimmed_desktop(root, backdrop, gui::Rgba{0, 0, 0, 102.0f / 255.0f});
  // The outline over the desktop's still, which lines up with the display.
  root.child(gui::div().id(kOutline).absolute().inset(0).border(4).border_color(p.accent()));
  root.child(
      gui::div()
          .flex_col()
          .items_center()
          .gap(12)
          .py(20)
          .px(24)
          .rounded(16)
          .bg(p.panel())
          .border(1)
          .border_color(p.hairline())
          .child(gui::text(manager::t_with_u32("record-display-n", "n", index + 1))
                     .id(kName)
                     .text_size(16)
                     .font_weight(600)
                     .text_color(p.text()))
          .child(gui::text(size_text(width, height))
                     .id(kSize)
                     .font_family(kMonoFamily)
                     .text_size(13)
                     .text_color(p.text_muted()))
          .child(start_button(kStart, p, confirm_now))
          .child(
              gui::text(manager::t("record-esc-cancel")).text_size(11).text_color(p.text_faint())));
  return root;
}

}  // namespace pivra::pickers
