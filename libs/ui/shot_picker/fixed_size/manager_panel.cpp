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

  auto header = dialog_header(
      "shot-fixed-manage-title",
      dialog_close_cross("fixed-mgr-close", p)
          .tooltip(toolkit::widgets::message_tip("common-close", pickers::toolkit_colors(*p.p)))
          .on_click(close_click(cx)),
      p);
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
      fs::manager_close_button("fs-ov-done", close_click(cx), p));
  auto panel = dialog_card("shot-fixed-mgr", 400, 0.45f, p)
                   .max_h(420)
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
