#include "ui/shot_picker/fixed_size/save_name_view.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/shot_picker/fixed_size/fixed_size.h"
#include "ui/shot_picker/fixed_size/manager_view.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/shot_area_picker_view.h"

namespace pivra::shot_fixed_size {

namespace {

using Cx = gui::Context<FixedSizeSaveNameView>;
using toolkit::textinput::InputSel;

// The saved preset into every area picker whose fixed-size editor is open,
// at the picker's selection (else where the editor stood).
void load_into_open_editors(const StateHandle& s, const settings::FixedSizePreset& preset, gui::App& app) {
  const state::AppState* st = s.read(app);
  if (!st) return;
  const gui::WindowHandleList pickers = st->window_slots.shot_area_pickers;
  for (const auto& slot : pickers)
    if (auto handle = slot.as<shot_picker::ShotAreaPickerView>())
      (void)handle->update(app, [&](shot_picker::ShotAreaPickerView& v, gui::Window& w,
                                    gui::Context<shot_picker::ShotAreaPickerView>& cx) {
        if (!v.fixed_editor) return;
        const auto sel = v.selection_rect_px(w.viewport_size());
        load_preset_into_editor(*v.fixed_editor, preset, sel ? sel->x : v.fixed_editor->x,
                                sel ? sel->y : v.fixed_editor->y);
        cx.notify();
      });
}

}  // namespace

std::string stored_preset_name(std::string_view typed, const std::string& id,
                               const std::vector<settings::FixedSizePreset>& existing) {
  const std::string_view trimmed = base::trim_unicode_space(typed);
  if (trimmed.empty()) return {};
  std::vector<settings::FixedSizePreset> others;
  for (const auto& p : existing)
    if (p.id != id) others.push_back(p);
  return unique_preset_name(trimmed, others);
}

FixedSizeSaveNameView FixedSizeSaveNameView::create(StateHandle state, settings::FixedSizePreset pending, Cx& cx) {
  windows::follow_taskbar_rule(state, cx);
  FixedSizeSaveNameView v;
  v.name.text = base::trim_unicode_space(pending.name).empty() ? manager::t("shot-fixed-untitled") : pending.name;
  v.name.limit = kPresetNameLimit;
  const std::size_t n = base::utf8_char_count(v.name.text);
  v.name.sel = InputSel{n, n};
  v.name.active = true;
  v.pending = std::move(pending);
  v.app_state = std::move(state);
  return v;
}

bool FixedSizeSaveNameView::save(gui::Window& w, Cx& cx) {
  const state::AppState* st = app_state.read(cx.app());
  if (!st) return false;
  const std::string stored = stored_preset_name(name.text, pending.id, st->settings.screenshot.fixed_size_presets);
  if (stored.empty()) {
    name_error = true;
    cx.notify();
    return false;
  }
  settings::FixedSizePreset preset = pending;
  preset.name = stored;
  (void)app_state.update(cx.app(), [&](state::AppState& a, gui::Context<state::AppState>& acx) {
    a.settings.screenshot.upsert_fixed_size_preset(preset);
    // Every save makes the saved preset the default.
    a.settings.screenshot.set_default_fixed_size_preset(preset.id);
    a.persist_settings(acx);
    acx.notify();
  });
  load_into_open_editors(app_state, preset, cx.app());
  close_window_soon(w, cx.app());
  return true;
}

gui::Element FixedSizeSaveNameView::render(gui::Window& w, Cx& cx) {
  const shot_picker::PickerPalette p = shot_picker::picker_palette(app_state, cx.app());
  const bool empty = base::trim_unicode_space(name.text).empty();
  // The field takes the keys from the start; a press anywhere gives them back to it.
  w.focus(name.focus);
  gui::Element line;
  if (name.text.empty() && !name.active) {
    line = gui::text(manager::t("shot-fixed-save-placeholder")).text_color(p.text_tertiary());
  } else {
    auto access = toolkit::textinput::field_of(cx.weak_entity(), [](FixedSizeSaveNameView& v) { return &v.name; });
    line = toolkit::textinput::text_field(name, std::move(access), pickers::toolkit_colors(*p.p)).w_full();
  }
  auto field = gui::div()
                   .id("fixed-save-name-field")
                   .h(36)
                   .px(12)
                   .rounded(10)
                   .border(1)
                   .border_color(name.active ? p.accent() : p.separator())
                   .bg(p.hover_fill())
                   .flex()
                   .items_center()
                   .text_size(12)
                   .cursor(gui::CursorStyle::IBeam)
                   .child(gui::div().flex_1().min_w(0).child(std::move(line)))
                   .on_click(cx.listener<gui::ClickEvent>(
                       [](FixedSizeSaveNameView& v, const gui::ClickEvent& e, gui::Window& win, Cx& c) {
                         v.name.active = true;
                         if (e.down.click_count >= 2) v.name.sel = InputSel::all(v.name.text);
                         win.focus(v.name.focus);
                         c.notify();
                       }));
  auto button = [&](const char* id, const char* label) {
    return gui::div().id(id).h(36).px(16).rounded(8).flex().items_center().justify_center().child(
        gui::text(manager::t(label)).text_size(13));
  };
  auto cancel = button("fs-save-cancel", "common-cancel")
                    .text_color(p.text_secondary())
                    .cursor(gui::CursorStyle::PointingHand)
                    .hover([bg = p.hover_fill(), fg = p.text()](gui::StyleRefinement& s) { s.bg(bg).text_color(fg); })
                    .on_click(cx.listener<gui::ClickEvent>(
                        [](FixedSizeSaveNameView&, const gui::ClickEvent&, gui::Window& win, Cx& c) {
                          close_window_soon(win, c.app());
                        }));
  auto ok = button("fs-save-ok", "shot-fixed-save").font_weight(500);
  if (empty) {
    // Without a name Save takes no click; it stays readable, only muted.
    ok.bg(p.hover_fill()).text_color(p.text_tertiary());
  } else {
    ok.bg(p.accent())
        .text_color(p.on_accent())
        .cursor(gui::CursorStyle::PointingHand)
        .hover([c = p.accent_hover()](gui::StyleRefinement& s) { s.bg(c); })
        .on_click(cx.listener<gui::ClickEvent>(
            [](FixedSizeSaveNameView& v, const gui::ClickEvent&, gui::Window& win, Cx& c) { (void)v.save(win, c); }));
  }
  auto body = gui::div()
                  .flex_col()
                  .p(20)
                  .gap(12)
                  .child(gui::text(manager::t("shot-fixed-save-hint")).text_size(12).whitespace_normal().text_color(
                      p.text_secondary()))
                  .child(std::move(field));
  if (name_error && empty)
    body.child(gui::text(manager::t("shot-fixed-save-empty")).id("fixed-save-empty").text_size(12).text_color(
        p.p->error()));
  body.child(gui::div().flex().flex_row().justify_end().gap(8).child(std::move(cancel)).child(std::move(ok)));
  return gui::div()
      .id("fixed-save-root")
      .size_full()
      .flex_col()
      .bg(p.background())
      .text_color(p.text())
      // Escape cancels, Return saves: the field hands on the keys it does not edit with.
      .on_key_down(cx.listener<gui::KeyDownEvent>(
          [](FixedSizeSaveNameView& v, const gui::KeyDownEvent& e, gui::Window& win, Cx& c) {
            if (v.name.marked) return;  // the input method is composing
            if (e.key == "escape") {
              win.stop_propagation();
              close_window_soon(win, c.app());
            } else if (e.key == "enter" || e.key == "return") {
              win.stop_propagation();
              (void)v.save(win, c);
            }
          }))
      .child(std::move(body));
}

}  // namespace pivra::shot_fixed_size
