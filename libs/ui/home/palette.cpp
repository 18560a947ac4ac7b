#include "ui/home/palette.h"

#include "i18n/manager.h"
#include "ui/state/app_state.h"

namespace pivra::home {

const Palette& palette_of(const state::AppState* st, gui::App& app) {
  if (!st) return Palette::light();
  return pickers::palette_for(st->settings.general.theme, app);
}

toolkit::ThemeColors theme_colors(const Palette& p) { return pickers::toolkit_colors(p); }

// The window manager draws the title bar above the window: the content
// starts at its top, with the sides' margin.
gui::Element window_root(std::string id, const Palette& p) {
  return gui::div().id(std::move(id)).relative().size_full().flex_col().bg(p.colors[0]).text_color(p.colors[8]).pt(8);
}

gui::Element confirm_delete_button(std::string id, float height, float padding_x, const Palette& p) {
  return gui::div()
      .id(std::move(id))
      .h(height)
      .px(padding_x)
      .rounded(6)
      .bg(p.colors[17])
      .flex()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .child(gui::text(manager::t("home-confirm-delete")).text_size(12).text_color(p.colors[12]));
}

}  // namespace pivra::home
