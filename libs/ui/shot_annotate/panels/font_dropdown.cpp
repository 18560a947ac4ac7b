// The font chooser of the tool properties and the watermark panel: the
// dropdown shell with the system font first and each installed family
// shown in itself, the keyboard highlight of the font menu's keys kept in
// view through the view's scroll handle.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/toolkit/handlers.h"

namespace pivra::shot_annotate {

namespace {

constexpr float kRowHeight = 28;

gui::Element family_label(const std::string& family, gui::Rgba colour) {
  if (family.empty()) return gui::text(manager::t("shot-font-system")).text_size(11).text_color(colour).truncate();
  return gui::text(family).font_family(family).text_size(11).text_color(colour).truncate();
}

}  // namespace

gui::Element font_dropdown(std::string id, const std::string& current, const std::vector<std::string>& families,
                           bool open, std::optional<std::size_t> highlighted, const gui::ScrollHandle& scroll,
                           const ShotPanelColors& colors, AnnotateContext& cx) {
  const ThemeColors& t = colors.theme;
  std::vector<gui::Element> rows;
  if (open) {
    const std::size_t count = families.size() + 1;
    for (std::size_t j = 0; j < count; ++j) {
      const std::string family = j == 0 ? std::string{} : families[j - 1];
      const bool selected = family == current;
      const bool lit = highlighted == j;
      const gui::Rgba hover = t.hover_bg;
      auto row = gui::div()
                     .id(fmt::format("shot-font-{}-{}", j, family))
                     .h(kRowHeight)
                     .flex_shrink_0()
                     .px(8)
                     .rounded(8)
                     .border(1)
                     .border_color(lit && !selected ? t.accent : gui::transparent_black())
                     .bg(selected || lit ? t.accent_soft : gui::transparent_black())
                     .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
                     .flex_row()
                     .items_center()
                     .cursor_pointer()
                     .child(family_label(family, colors.text));
      rows.push_back(toolkit::widgets::on_click_update(std::move(row), cx.weak_entity(),
                                                       [j, family](ShotAnnotateView& v, AnnotateContext& c) {
                                                         v.font_menu_row = j;
                                                         v.apply_font(family, c);
                                                         v.open_popover = std::uint8_t(OpenMenu::None);
                                                       }));
    }
    // The key handling moves the highlight; the list follows it.
    if (highlighted) {
      gui::ScrollHandle keep = scroll;
      const float top = float(*highlighted) * (kRowHeight + 2), visible = 196 - 8;
      gui::Point at = keep.offset();
      if (top < at.y) at.y = top;
      else if (top + kRowHeight > at.y + visible) at.y = top + kRowHeight - visible;
      keep.set_offset(at);
    }
  }
  return dropdown_field(id, open, std::uint8_t(OpenMenu::Font), family_label(current, colors.text), std::move(rows),
                        colors, cx, &scroll);
}

}  // namespace pivra::shot_annotate
