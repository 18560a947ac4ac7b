#include "ui/capture_bar/palette.h"

#include <array>
#include <cstdint>

namespace pivra::capture_bar {

namespace {

// The theme's slots, in the order of BarPalette's fields.
BarPalette from_slots(const toolkit::ThemeSlots& s, bool dark) {
  auto c = [&](std::size_t i) { return gui::rgba(s[i]); };
  return {c(0),  c(1),  c(2),  c(3),  c(4),  c(5),  c(6),  c(7),  c(8),  c(9),  c(10),
          c(11), c(12), c(13), c(14), c(15), c(16), c(17), c(18), c(19), c(20), c(21),
          c(22), c(23), c(24), c(25), c(26), c(27), c(28), c(29), c(30), dark};
}

}  // namespace

BarPalette BarPalette::dark_set() { return from_slots(toolkit::theme_slots(true), true); }
BarPalette BarPalette::light_set() { return from_slots(toolkit::theme_slots(false), false); }

BarPalette BarPalette::for_theme(settings::Theme theme, gui::Appearance appearance) {
  const bool dark = theme == settings::Theme::dark ||
                    (theme == settings::Theme::system && appearance == gui::Appearance::Dark);
  return dark ? dark_set() : light_set();
}

toolkit::ThemeColors BarPalette::tip_colors() const {
  return dark ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
}

}  // namespace pivra::capture_bar
