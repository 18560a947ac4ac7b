// The preset manager over the area picker: a scrim over the whole overlay
// and the panel with its title, hint, the manager's rows and Close. It is
// shown while the picker's `fixed_manager_open` is set (the editor's
// "Manage presets…" and the pause menu's) and closed by its two buttons
// and Escape; the editor it was opened from stays beneath it. The picker's
// own pointer handling stands still while it is up, so a press beside the
// panel does nothing.

#include "i18n/manager.h"
#include "ui/shot_picker/fixed_size/manager.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::shot_picker {

namespace {

namespace fs = shot_fixed_size;
using Cx = gui::Context<ShotAreaPickerView>;

gui::Listener<gui::ClickEvent> close_click(Cx& cx) {
  return cx.listener<gui::ClickEvent>([](ShotAreaPickerView& v, const gui::ClickEvent&, gui::Window& w, Cx& c) {
    w.stop_propagation();
    v.fixed_manager_open = false;
    c.notify();
  });
}

}  // namespace

gui::Element fixed_manager_panel(const ShotAreaPickerView& view, const PickerPalette& p, Cx& cx) {
  const state::AppState* st = view.app_state.read(cx);
  const std::vector<settings::FixedSizePreset> presets =
      st ? st->settings.screenshot.fixed_size_presets : std::vector<settings::FixedSizePreset>{};
  const std::optional<std::string> default_id = st ? st->settings.screenshot.default_fixed_size_preset_id : std::nullopt;
  const fs::ManagerClick click = [&cx](const fs::ManagerAction& action) {
    return cx.listener<gui::ClickEvent>([action](ShotAreaPickerView& v, const gui::ClickEvent&, gui::Window& w, Cx& c) {
      w.stop_propagation();
      v.apply_fixed_manager_action(action, c);
    });
  };

  auto header =
      gui::div()
          .h(44)
          .px(14)
          .flex_none()
          .flex()
          .flex_row()
          .items_center()
          .justify_between()
          .border_b(1)
          .border_color(p.separator())
          .child(gui::text(manager::t("shot-fixed-manage-title")).text_size(13).font_weight(600).text_color(p.text()))
          .child(gui::div()
                     .id("fixed-mgr-close")
                     .size(28)
                     .rounded(8)
                     .flex_shrink_0()
                     .flex()
                     .items_center()
                     .justify_center()
                     .cursor(gui::CursorStyle::PointingHand)
                     .hover([c = p.hover_fill()](gui::StyleRefinement& s) { s.bg(c); })
                     .tooltip(toolkit::widgets::message_tip("common-close", pickers::toolkit_colors(*p.p)))
                     .child(toolkit::icon(toolkit::Icon::X, p.text_tertiary(), 14))
                     .on_click(close_click(cx)));
  auto body = gui::div()
                  .p(14)
                  .flex_col()
                  .gap(8)
                  .min_h(0)
                  .child(gui::text(manager::t("shot-fixed-manage-hint")).text_size(12).whitespace_normal().text_color(
                      p.text_secondary()))
                  // A long list scrolls inside the panel.
                  .child(gui::div().id("shot-fixed-mgr-list").w_full().max_h(260).overflow_y_scroll().child(
                      fs::preset_manager_rows(presets, default_id, fs::kPanelIds, p, click)));
  auto footer = gui::div().pr(14).pb(14).flex().flex_row().justify_end().child(
      gui::div()
          .id("fs-ov-done")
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
          .on_click(close_click(cx)));
  auto panel = gui::div()
                   .id("shot-fixed-mgr")
                   .w(400)
                   .max_h(420)
                   .rounded(12)
                   .bg(p.surface())
                   .border(1)
                   .border_color(p.panel_border())
                   .shadow({gui::Rgba{0, 0, 0, 0.45f}, {0, 12}, 32, 0})
                   .flex_col()
                   .child(std::move(header))
                   .child(std::move(body))
                   .child(std::move(footer));
  return gui::div()
      .id("shot-fixed-mgr-scrim")
      .absolute()
      .inset(0)
      .bg(gui::Rgba{0, 0, 0, 136.0f / 255.0f})
      .flex()
      .items_center()
      .justify_center()
      .child(std::move(panel));
}

void ShotAreaPickerView::apply_fixed_manager_action(const shot_fixed_size::ManagerAction& action, Cx& cx) {
  (void)app_state.update(cx, [&](state::AppState& a, gui::Context<state::AppState>& acx) {
    fs::apply_manager_action(a.settings.screenshot, action);
    a.persist_settings(acx);
    acx.notify();
  });
  // An editor showing the deleted preset no longer names it.
  if (action.kind == fs::ManagerAction::Kind::Remove && fixed_editor && fixed_editor->preset_id == action.id)
    fixed_editor->preset_id.reset();
  cx.notify();
}

}  // namespace pivra::shot_picker
