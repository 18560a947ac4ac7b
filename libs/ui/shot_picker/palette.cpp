#include "ui/shot_picker/palette.h"

#include "i18n/manager.h"
#include "ui/pickers/picker_common.h"
#include "ui/toolkit/icons.h"

namespace pivra::shot_picker {

PickerPalette picker_palette(const gui::Entity<state::AppState>& state, gui::App& app) {
  return {&pickers::palette_of(state, app)};
}

gui::Element dialog_button(std::string id, const char* label_id, bool primary, const PickerPalette& p) {
  auto b = gui::div()
               .id(std::move(id))
               .h(36)
               .px(12)
               .flex_shrink_0()
               .whitespace_nowrap()
               .rounded(8)
               .flex()
               .items_center()
               .justify_center()
               .cursor(gui::CursorStyle::PointingHand)
               .child(gui::text(manager::t(label_id))
                          .text_size(13)
                          .font_weight(primary ? 500 : 400)
                          .text_color(primary ? p.on_accent() : p.text_secondary()));
  if (primary) b.bg(p.accent()).hover([c = p.accent_hover()](gui::StyleRefinement& s) { s.bg(c); });
  else b.hover([c = p.hover_fill()](gui::StyleRefinement& s) { s.bg(c); });
  return b;
}

gui::Element dialog_card(std::string id, float width, float shadow_alpha, const PickerPalette& p) {
  return gui::div()
      .id(std::move(id))
      .w(width)
      .rounded(12)
      .bg(p.surface())
      .border(1)
      .border_color(p.panel_border())
      .shadow({gui::Rgba{0, 0, 0, shadow_alpha}, {0, 12}, 32, 0})
      .flex()
      .flex_col();
}

gui::Element dialog_header(const char* title_id, gui::Element close_cross, const PickerPalette& p) {
  return gui::div()
      .h(44)
      .px(14)
      .flex_none()
      .flex()
      .flex_row()
      .items_center()
      .justify_between()
      .border_b(1)
      .border_color(p.separator())
      .child(gui::text(manager::t(title_id)).text_size(13).font_weight(600).text_color(p.text()))
      .child(std::move(close_cross));
}

gui::Element dialog_close_cross(std::string close_id, const PickerPalette& p) {
  return gui::div()
      .id(std::move(close_id))
      .size(28)
      .rounded(8)
      .flex_shrink_0()
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .hover([c = p.hover_fill()](gui::StyleRefinement& s) { s.bg(c); })
      .child(toolkit::icon(toolkit::Icon::X, p.text_tertiary(), 14));
}

}  // namespace pivra::shot_picker
