#include "ui/pickers/palette.h"

#include <cstdint>

#include "ui/toolkit/theme.h"

namespace pivra::pickers {

namespace {

ThemePalette column(bool dark) {
  ThemePalette p;
  const toolkit::ThemeSlots& slots = toolkit::theme_slots(dark);
  for (std::size_t i = 0; i < p.colors.size(); ++i) p.colors[i] = gui::rgba(slots[i]);
  return p;
}

}  // namespace

const ThemePalette& ThemePalette::light() {
  static const ThemePalette p = column(false);
  return p;
}

const ThemePalette& ThemePalette::dark() {
  static const ThemePalette p = column(true);
  return p;
}

const ThemePalette& palette_for(settings::Theme theme, gui::Appearance appearance) {
  switch (theme) {
    case settings::Theme::dark: return ThemePalette::dark();
    case settings::Theme::light: return ThemePalette::light();
    case settings::Theme::system: break;
  }
  return appearance == gui::Appearance::Dark ? ThemePalette::dark() : ThemePalette::light();
}

const ThemePalette& palette_for(settings::Theme theme, gui::App& app) {
  return palette_for(theme, gui::window_appearance(app));
}

toolkit::ThemeColors toolkit_colors(const ThemePalette& p) {
  const bool dark = p.colors[0] == ThemePalette::dark().colors[0];
  toolkit::ThemeColors c = dark ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
  c.window_bg = p.colors[0];
  c.tooltip_bg = p.panel();
  c.border = p.hairline();
  c.text = p.text();
  c.text_secondary = p.text_muted();
  c.accent = p.accent();
  return c;
}

}  // namespace pivra::pickers
