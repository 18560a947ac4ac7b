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

}  // namespace pivra::shot_annotate
