#include "ui/shot_windows/takeover_view.h"

#include <cmath>

#include "gui/placement.h"
#include "gui/text.h"
#include "gui/window_keys.h"
#include "i18n/manager.h"
#include "ui/pickers/picker_common.h"
#include "ui/shot_windows/theme.h"
#include "ui/toolkit/selectable.h"

namespace pivra::shot_windows {

namespace {

using pickers::ThemePalette;

constexpr float kWidth = 420, kPadding = 24, kGap = 12, kButtonsGap = 20, kButtonHeight = 32;

float text_height(const std::string& text, float size, int weight) {
  gui::ResolvedText style;
  style.size = size;
  style.weight = weight;
  return gui::TextLayout::create(text, style, kWidth - 2 * kPadding)->size().height;
}

}  // namespace

float ShotTakeoverView::content_height(bool with_hint) {
  float h = kPadding + text_height(manager::t("shot-takeover-title"), 17, 700) + kGap +
            text_height(manager::t("shot-takeover-body"), 13, 400);
  if (with_hint) h += kGap + text_height(manager::t("shot-takeover-input-hint"), 12, 400);
  return std::ceil(h + kButtonsGap + kButtonHeight + kPadding);
}

ShotTakeoverView::ShotTakeoverView(StateHandle state, gui::Context<ShotTakeoverView>& cx) : app(std::move(state)) {
  cx.defer([s = app](gui::App& a) { windows::apply_taskbar_rule(s, a); });
  cx.on_release([s = app](ShotTakeoverView&, gui::App& a) {
    a.defer([s](gui::App& later) { windows::apply_taskbar_rule(s, later); });
  });
}

gui::WindowOptions ShotTakeoverView::window_options() {
  gui::WindowOptions o;
  o.title = manager::t("shot-takeover-title");
  o.kind = gui::WindowKind::Normal;
  o.centered = true;
  // Sized to the texts once they are known (render): no band is left empty.
  o.size = {kWidth, 300};
  o.min_size = gui::Size{360, 120};
  o.focus = o.show = true;
  o.movable = true;
  o.resizable = o.minimizable = false;
  // On the display of the chord that asks it: the one the user works on.
  if (const auto d = gui::working_display(gui::displays())) o.display = d->index;
  return o;
}

void ShotTakeoverView::answer(bool take_over, gui::Window& window, gui::Context<ShotTakeoverView>& cx) {
  (void)app.update(cx, [&](state::AppState& st, gui::Context<state::AppState>& scx) {
    st.settings.screenshot.hotkey_takeover = take_over;
    st.settings.screenshot.takeover_prompted = true;
    st.persist_settings(scx, window.id());
    st.window_slots.takeover_prompt.reset();
    scx.notify();
  });
  // Closed once this update has ended; the hotkeys follow the answer after that.
  cx.defer([s = app, id = window.id()](gui::App& a) {
    if (gui::Window* w = a.window(id.index, id.version)) a.close_window(*w);
    windows::ops(a).shot_takeover_answered(s, a);
  });
}

gui::Element ShotTakeoverView::render(gui::Window& window, gui::Context<ShotTakeoverView>& cx) {
  const ThemePalette& p = pickers::palette_of(app, cx);
  const state::AppState* st = app.read(cx);
  const bool input_granted =
      st && st->permissions.input_monitoring == capture::PermissionState::Granted;
  auto body = gui::div()
                  .flex_col()
                  .gap(12)
                  .child(gui::div()
                             .id("takeover-title")
                             .text_size(17)
                             .font_weight(700)
                             .text_color(p.text())
                             .child(toolkit::selectable::selectable_text(manager::t("shot-takeover-title"))))
                  .child(gui::div()
                             .id("takeover-body")
                             .text_size(13)
                             .text_color(p.text_muted())
                             .child(toolkit::selectable::selectable_text(manager::t("shot-takeover-body"))));
  // As tall as what it says, with or without the hint.
  const float wanted = content_height(!input_granted);
  if (std::abs(window.viewport_size().height - wanted) >= 1)
    window.resize_to_content({window.viewport_size().width, wanted});
  if (!input_granted)
    body.child(gui::div()
                   .id(kInputHint)
                   .text_size(12)
                   .text_color(p.warning())
                   .child(toolkit::selectable::selectable_text(manager::t("shot-takeover-input-hint"))));
  window.focus(focus_handle);
  window.set_keys(gui::window_keys(p.accent(), p.panel(), kAccept));
  return gui::div()
      .id(kRoot)
      .size_full()
      .flex_col()
      .gap(kButtonsGap)
      .p(kPadding)
      .bg(p.panel())
      .track_focus(focus_handle)
      .child(std::move(body))
      .child(gui::div()
                 .flex_row()
                 .justify_end()
                 .gap(10)
                 .child(shot_button(kKeep, manager::t("shot-takeover-keep"), false, p,
                                      cx.listener<gui::ClickEvent>([](ShotTakeoverView& v, const gui::ClickEvent&,
                                                                      gui::Window& w, gui::Context<ShotTakeoverView>& c) {
                                        v.answer(false, w, c);
                                      })))
                 .child(shot_button(kAccept, manager::t("shot-takeover-accept"), true, p,
                                      cx.listener<gui::ClickEvent>([](ShotTakeoverView& v, const gui::ClickEvent&,
                                                                      gui::Window& w, gui::Context<ShotTakeoverView>& c) {
                                        v.answer(true, w, c);
                                      }))));
}

}  // namespace pivra::shot_windows
