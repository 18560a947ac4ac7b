#include "ui/shot_windows/theme.h"

#include "ui/pickers/picker_common.h"

namespace pivra::shot_windows {

const pickers::ThemePalette& shot_palette(const StateHandle& app, gui::App& a) { return pickers::palette_of(app, a); }

gui::Element shot_button(std::string id, std::string label, bool primary, const pickers::ThemePalette& p,
                         gui::Listener<gui::ClickEvent> on_click) {
  return gui::div()
      .id(std::move(id))
      .h(32)
      .px(14)
      .rounded(8)
      .flex()
      .flex_none()
      .items_center()
      .justify_center()
      .bg(primary ? p.accent() : p.control())
      .hover([](gui::StyleRefinement& s) { s.opacity(0.9f); })
      .cursor_pointer()
      .on_click(std::move(on_click))
      .child(gui::text(std::move(label)).text_size(13).font_weight(600).text_color(primary ? p.inverse() : p.text()));
}

toolkit::ThemeColors shot_tip_colors(const pickers::ThemePalette& p) { return pickers::toolkit_colors(p); }

}  // namespace pivra::shot_windows
