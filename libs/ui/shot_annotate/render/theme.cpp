// The annotation window's colours: the application's theme slots in the
// record's named order.

#include "ui/shot_annotate/render/theme.h"

#include "ui/toolkit/theme.h"

namespace pivra::shot_annotate {

namespace {

ThemeColors from_slots(const toolkit::ThemeSlots& s) {
  auto c = [&](std::size_t i) { return gui::rgba(s[i]); };
  return {c(0),  c(1),  c(2),  c(3),  c(4),  c(5),  c(6),  c(7),  c(8),  c(9),  c(10),
          c(11), c(12), c(13), c(14), c(15), c(16), c(17), c(18), c(19), c(20), c(21),
          c(22), c(23), c(24), c(25), c(26), c(27), c(28), c(29), c(30)};
}

}  // namespace

ThemeColors ThemeColors::light() { return from_slots(toolkit::theme_slots(false)); }
ThemeColors ThemeColors::dark() { return from_slots(toolkit::theme_slots(true)); }

ThemeColors ThemeColors::of(settings::Theme theme, gui::Appearance appearance) {
  const bool light = theme == settings::Theme::light || (theme == settings::Theme::system && appearance == gui::Appearance::Light);
  return light ? ThemeColors::light() : ThemeColors::dark();
}

ShotPanelColors ShotPanelColors::of(const ThemeColors& c) {
  ShotPanelColors p;
  p.panel_bg = c.panel_bg;
  p.surface_bg = c.bg_raised;
  p.border = c.border;
  p.chip_bg = c.hover_bg;
  p.chip_hover_bg = c.active_bg;
  p.accent = c.accent;
  p.text_on_accent = c.on_accent;
  p.text_muted = c.text_muted;
  p.text_dim = c.text_secondary;
  p.text = c.text;
  p.item_selected_bg = c.accent_soft;
  p.primary_button_text = c.on_accent;
  p.theme = c;
  // The tips stand out from the window: dark ones over a light window and the other way round.
  p.tips = c.text.r > 0.5f ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
  return p;
}

}  // namespace pivra::shot_annotate
