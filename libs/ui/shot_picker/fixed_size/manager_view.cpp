#include "ui/shot_picker/fixed_size/manager_view.h"

#include "i18n/manager.h"

namespace pivra::shot_fixed_size {

namespace {
using Cx = gui::Context<FixedSizePresetManagerView>;
}

void close_window_soon(gui::Window& w, gui::App& app) {
  app.defer([id = w.id()](gui::App& a) {
    if (gui::Window* win = a.window(id.index, id.version)) win->close();
  });
}

FixedSizePresetManagerView FixedSizePresetManagerView::create(StateHandle state, Cx& cx) {
  // While it is open the application keeps its taskbar entry.
  windows::follow_taskbar_rule(state, cx);
  return FixedSizePresetManagerView{std::move(state), gui::FocusHandle()};
}

void FixedSizePresetManagerView::apply(const ManagerAction& action, Cx& cx) {
  (void)app_state.update(cx.app(), [&](state::AppState& a, gui::Context<state::AppState>& acx) {
    apply_manager_action(a.settings.screenshot, action);
    // A failed write is reported by the state; the change stays in memory.
    a.persist_settings(acx);
    acx.notify();
  });
  cx.notify();
}

gui::Element FixedSizePresetManagerView::render(gui::Window& w, Cx& cx) {
  const state::AppState* st = app_state.read(cx.app());
  const shot_picker::PickerPalette p = shot_picker::picker_palette(app_state, cx.app());
  const std::vector<settings::FixedSizePreset> presets =
      st ? st->settings.screenshot.fixed_size_presets : std::vector<settings::FixedSizePreset>{};
  const std::optional<std::string> default_id = st ? st->settings.screenshot.default_fixed_size_preset_id : std::nullopt;
  // Escape reaches the window whatever was clicked last.
  w.focus(focus_handle);
  const ManagerClick click = [&cx](const ManagerAction& action) {
    return cx.listener<gui::ClickEvent>(
        [action](FixedSizePresetManagerView& v, const gui::ClickEvent&, gui::Window&, Cx& c) { v.apply(action, c); });
  };
  auto close = manager_close_button("fs-mgr-close",
                                    cx.listener<gui::ClickEvent>([](FixedSizePresetManagerView&, const gui::ClickEvent&,
                                                                    gui::Window& win, Cx& c) {
                                      close_window_soon(win, c.app());
                                    }),
                                    p);
  return gui::div()
      .id("fs-mgr-root")
      .size_full()
      .flex_col()
      .bg(p.background())
      .text_color(p.text())
      .track_focus(focus_handle)
      .on_key_down(cx.listener<gui::KeyDownEvent>(
          [](FixedSizePresetManagerView&, const gui::KeyDownEvent& e, gui::Window& win, Cx& c) {
            if (e.key == "escape") close_window_soon(win, c.app());
          }))
      .child(gui::div()
                 .flex_1()
                 .min_h(0)
                 .flex_col()
                 .p(16)
                 .gap(8)
                 .child(gui::text(manager::t("shot-fixed-manage-hint"))
                            .id("fs-mgr-hint")
                            .text_size(12)
                            .whitespace_normal()
                            .text_color(p.text_secondary()))
                 // A long list scrolls.
                 .child(gui::div().id("fs-mgr-list").w_full().flex_1().min_h(0).overflow_y_scroll().child(
                     preset_manager_rows(presets, default_id, kWindowIds, p, click)))
                 .child(gui::div().flex().flex_row().justify_end().child(std::move(close))));
}

}  // namespace pivra::shot_fixed_size
