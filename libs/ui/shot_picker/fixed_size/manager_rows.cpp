// The rows of the fixed-size preset manager, shared by the picker's panel
// and the manager window.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/shot_picker/fixed_size/manager.h"
#include "ui/toolkit/icons.h"

namespace pivra::shot_fixed_size {

namespace {

using shot_picker::PickerPalette;
using Kind = ManagerAction::Kind;

gui::Element set_default_button(std::string id, gui::Listener<gui::ClickEvent> click, const PickerPalette& p) {
  return gui::div()
      .id(std::move(id))
      .flex_none()
      .h(26)
      .px(8)
      .rounded(6)
      .bg(p.surface())
      .hover([c = p.row_hover()](gui::StyleRefinement& s) { s.bg(c); })
      .flex()
      .flex_row()
      .items_center()
      .cursor(gui::CursorStyle::PointingHand)
      .child(gui::text(manager::t("shot-fixed-set-default")).text_size(11).text_color(p.text_secondary()))
      .on_click(std::move(click));
}

gui::Element row_base(std::string id, float height, const PickerPalette& p) {
  return gui::div().id(std::move(id)).flex_none().h(height).px(10).rounded(8).bg(p.hover_fill()).flex().flex_row()
      .items_center().gap(8);
}

}  // namespace

std::string preset_row_label(const settings::FixedSizePreset& preset) {
  return fmt::format("{} \u00B7 {}\u00D7{}", preset.name, preset.width, preset.height);
}

gui::Element manager_close_button(std::string id, gui::Listener<gui::ClickEvent> click, const PickerPalette& p) {
  return gui::div()
      .id(std::move(id))
      .h(36)
      .px(16)
      .rounded(8)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .text_color(p.text_secondary())
      .hover([bg = p.hover_fill(), fg = p.text()](gui::StyleRefinement& s) { s.bg(bg).text_color(fg); })
      .child(gui::text(manager::t("common-close")).text_size(13))
      .on_click(std::move(click));
}

gui::Element default_badge(const PickerPalette& p) {
  return gui::div().flex_none().h(18).px(6).rounded(4).bg(p.accent_soft()).flex().flex_row().items_center().child(
      gui::text(manager::t("shot-fixed-default")).text_size(10).font_weight(600).text_color(p.text_secondary()));
}

gui::Element preset_manager_rows(const std::vector<settings::FixedSizePreset>& presets,
                                 const std::optional<std::string>& default_id, const ManagerIds& ids,
                                 const PickerPalette& p, const ManagerClick& click) {
  gui::Element list = gui::div().w_full().flex_col().gap(4);
  gui::Element none = row_base(ids.none_row, 44, p).child(
      gui::div()
          .flex_1()
          .min_w(0)
          .flex_col()
          .gap(1)
          .child(gui::text(manager::t("shot-fixed-none")).text_size(12).font_weight(500).text_color(p.text()))
          .child(gui::text(manager::t("shot-fixed-none-hint")).text_size(10).text_color(p.text_tertiary())));
  if (default_id) none.child(set_default_button(ids.none_default, click({Kind::SetDefault, std::nullopt}), p));
  else none.child(default_badge(p));
  list.child(std::move(none));
  for (const settings::FixedSizePreset& preset : presets) {
    gui::Element row = row_base(ids.row + preset.id, 40, p).child(
        gui::div().flex_1().min_w(0).child(
            gui::text(preset_row_label(preset)).text_size(12).font_weight(500).text_color(p.text()).truncate()));
    if (default_id && *default_id == preset.id) row.child(default_badge(p));
    else row.child(set_default_button(ids.set_default + preset.id, click({Kind::SetDefault, preset.id}), p));
    row.child(gui::div()
                  .id(ids.remove + preset.id)
                  .flex_none()
                  .size(26)
                  .rounded(6)
                  .flex()
                  .items_center()
                  .justify_center()
                  .cursor(gui::CursorStyle::PointingHand)
                  .hover([c = p.row_hover()](gui::StyleRefinement& s) { s.bg(c); })
                  .child(toolkit::icon(toolkit::Icon::Trash, p.text_secondary(), 14))
                  .on_click(click({Kind::Remove, preset.id})));
    list.child(std::move(row));
  }
  return list;
}

void apply_manager_action(settings::ScreenshotSettings& s, const ManagerAction& action) {
  switch (action.kind) {
    case Kind::SetDefault: s.set_default_fixed_size_preset(action.id); break;
    case Kind::Remove:
      if (action.id) s.remove_fixed_size_preset(*action.id);
      break;
  }
}

}  // namespace pivra::shot_fixed_size
