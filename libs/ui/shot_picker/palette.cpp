#include "ui/shot_picker/palette.h"

#include "i18n/manager.h"
#include "ui/pickers/picker_common.h"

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

}  // namespace pivra::shot_picker
