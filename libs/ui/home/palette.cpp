#include "ui/home/palette.h"

#include "i18n/manager.h"
#include "ui/state/app_state.h"

namespace pivra::home {

namespace {

gui::Rgba hex(std::uint32_t rgb) { return gui::rgba((rgb << 8) | 0xFF); }
gui::Rgba hex(std::uint32_t rgb, float alpha) { return hex(rgb).with_alpha(alpha); }

}  // namespace

Palette Palette::light() {
  return Palette{{
      hex(0xF5F5F7), hex(0xFFFFFF), hex(0xFFFFFF, 0.851f), hex(0x000000, 0.059f), hex(0xDBDBE1),
      hex(0x000000, 0.141f), hex(0x000000, 0.251f), hex(0x000000, 0.251f), hex(0x1D1D1F), hex(0x4A4A50),
      hex(0x6E6E73), hex(0xA8A8B0), hex(0xFFFFFF), hex(0x6C5CE7), hex(0x7F71EA),
      hex(0x6C5CE7, 0.349f), hex(0x6C5CE7, 0.149f), hex(0xD70015), hex(0x248A3D), hex(0x9A6A00),
      hex(0xD70015), hex(0x0A84FF), hex(0x6C5CE7, 0.6f), hex(0xFFFFFF, 0.4f), hex(0xE8E8ED),
      hex(0xF4F4F6), hex(0x3051D6), hex(0x2440B0), hex(0xE4E4EA), hex(0xFFFFFF),
      hex(0x6C5CE7, 0.2f),
  }, false};
}

Palette Palette::dark_variant() {
  return Palette{{
      hex(0x08080B), hex(0x131318), hex(0x121218, 0.922f), hex(0xFFFFFF, 0.071f), hex(0x25252C),
      hex(0xFFFFFF, 0.059f), hex(0xFFFFFF, 0.122f), hex(0xFFFFFF, 0.071f), hex(0xF4F4F6), hex(0x9898A4),
      hex(0x8A8A94), hex(0x8A8A94), hex(0x08080B), hex(0x9B8CFF), hex(0xB0A4FF),
      hex(0x9B8CFF, 0.4f), hex(0x9B8CFF, 0.141f), hex(0xFF453A), hex(0x30D158), hex(0xFFD60A),
      hex(0xFF453A), hex(0x64D2FF), hex(0x9B8CFF, 0.651f), hex(0xFFFFFF, 0.322f), hex(0x0C0C10),
      hex(0x020203), hex(0x2D4FE0), hex(0x5B7AF0), hex(0x020203), hex(0x0F0F14),
      hex(0x9B8CFF, 0.251f),
  }, true};
}

bool use_dark(settings::Theme theme, gui::Appearance appearance) {
  return theme == settings::Theme::dark ||
         (theme == settings::Theme::system && appearance == gui::Appearance::Dark);
}

Palette palette_for(settings::Theme theme, gui::Appearance appearance) {
  return use_dark(theme, appearance) ? Palette::dark_variant() : Palette::light();
}

Palette palette_of(const state::AppState* st, gui::App& app) {
  if (!st) return Palette::light();
  return palette_for(st->settings.general.theme, gui::window_appearance(app));
}

toolkit::ThemeColors theme_colors(const Palette& p) {
  toolkit::ThemeColors c = p.dark ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
  c.window_bg = p[0];
  c.tooltip_bg = p[1];
  c.border = p[5];
  c.text = p[8];
  c.text_secondary = p[9];
  c.accent = p[13];
  return c;
}

gui::Element window_root(std::string id, const Palette& p) {
  return gui::div().id(std::move(id)).relative().size_full().flex_col().bg(p[0]).text_color(p[8]).pt(52);
}

gui::Element confirm_delete_button(std::string id, float height, float padding_x, const Palette& p) {
  return gui::div()
      .id(std::move(id))
      .h(height)
      .px(padding_x)
      .rounded(6)
      .bg(p[17])
      .flex()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .child(gui::text(manager::t("home-confirm-delete")).text_size(12).text_color(p[12]));
}

}  // namespace pivra::home
