#include "ui/editor/theme.h"

#include "gui/appearance.h"
#include "ui/toolkit/theme.h"

namespace pivra::editor {

EditorTheme EditorTheme::of(bool dark) {
  const toolkit::ThemeSlots& s = toolkit::theme_slots(dark);
  auto c = [&](std::size_t i) { return gui::rgba(s[i]); };
  return {c(0),  c(1),  c(2),  c(3),  c(4),  c(5),  c(6),  c(7),  c(8),  c(9),  c(10),
          c(11), c(12), c(13), c(14), c(15), c(16), c(17), c(18), c(19), c(20), c(21),
          c(22), c(23), c(24), c(25), c(26), c(27), c(28), c(29), c(30), dark};
}

toolkit::ThemeColors EditorTheme::tip_colors() const {
  return dark ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
}

EditorTheme EditorTheme::for_setting(settings::Theme theme, gui::App& app) {
  switch (theme) {
    case settings::Theme::dark: return of(true);
    case settings::Theme::light: return of(false);
    case settings::Theme::system: break;
  }
  return of(gui::window_appearance(app) == gui::Appearance::Dark);
}

}  // namespace pivra::editor
