// The fixed-size editor over the picker: a dimmed scrim with a dialog of
// three rows (position, size with the aspect lock, delay), the presets
// dropdown, Cancel and Apply; and the picker view's side of it.

#include <chrono>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/pickers/palette.h"
#include "ui/shot_picker/fixed_size/fixed_size.h"
#include "ui/shot_picker/palette.h"
#include "ui/shot_picker/shot_area_picker_view.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_picker {

namespace {

namespace fs = shot_fixed_size;
using Cx = gui::Context<ShotAreaPickerView>;

// A click on an element that changes the view.
template <class F>
gui::Element on_click(gui::Element el, Cx& cx, F fn) {
  return std::move(el.cursor(gui::CursorStyle::PointingHand)
                       .on_click(cx.listener<gui::ClickEvent>(
                           [fn](ShotAreaPickerView& v, const gui::ClickEvent&, gui::Window& w, Cx& c) {
                             w.stop_propagation();
                             fn(v, w, c);
                             c.notify();
                           })));
}

gui::Element check_box(const char* id, bool ticked, bool enabled, const PickerPalette& p) {
  auto box = gui::div().id(id).w(18).h(18).flex_shrink_0().rounded(4).border(1).flex().items_center().justify_center();
  if (ticked) box.bg(p.accent()).border_color(p.accent()).child(toolkit::icon(toolkit::Icon::Check, gui::white(), 12));
  else box.bg(p.surface()).border_color(p.border());
  if (!enabled) box.opacity(0.45f);
  return box;
}

gui::Element numeric_field(const FixedSizeEditor& e, std::uint8_t field, bool enabled, const PickerPalette& p,
                           Cx& cx) {
  static constexpr const char* kIds[] = {"fixed-num-x", "fixed-num-y", "fixed-num-w", "fixed-num-h", "fixed-num-delay"};
  static constexpr char kLetters[] = {'x', 'y', 'w', 'h', 'd'};
  const bool active = e.field == field;
  // Selected with Ctrl+A: the text on a wash of the accent, as a field shows a selection.
  auto value = gui::div().child(gui::text(active ? e.typed : fs::text_form(e, field))
                                    .font_family("DejaVu Sans Mono")
                                    .text_size(12)
                                    .text_color(p.text()));
  if (active && e.typed_selected) {
    gui::Rgba wash = p.accent();
    wash.a = 0.35f;
    value.id(fmt::format("fixed-selected-{}", kLetters[field])).rounded(2).bg(wash);
  }
  auto el = gui::div()
                .id(kIds[field])
                .w(72)
                .h(28)
                .px(8)
                .rounded(6)
                .bg(p.hover_fill())
                .border(1)
                .border_color(active ? p.accent() : p.separator())
                .flex()
                .flex_row()
                .items_center()
                .justify_between()
                .gap(2)
                .child(gui::div().flex_1().flex().flex_row().child(std::move(value)));
  if (!enabled) return std::move(el.opacity(0.45f));
  auto steps = gui::div().flex().flex_col().gap(1);
  for (int step : {1, -1})
    steps.child(on_click(gui::div()
                             .id(fmt::format("fixed-step-{}-{}", kLetters[field], step))
                             .w(14)
                             .h(10)
                             .rounded(2)
                             .flex()
                             .items_center()
                             .justify_center()
                             .hover([c = p.row_hover()](gui::StyleRefinement& s) { s.bg(c); })
                             .child(toolkit::icon(step > 0 ? toolkit::Icon::CaretUp : toolkit::Icon::CaretDown,
                                                  p.text_tertiary(), 8)),
                         cx, [field, step](ShotAreaPickerView& v, gui::Window&, Cx&) {
                           if (!v.fixed_editor) return;
                           fs::commit_editor_field(*v.fixed_editor);
                           fs::nudge_editor_field(*v.fixed_editor, field, step);
                         }));
  el.child(std::move(steps));
  return on_click(std::move(el), cx, [field](ShotAreaPickerView& v, gui::Window&, Cx&) {
    if (v.fixed_editor) fs::begin_field(*v.fixed_editor, field);
  });
}

gui::Element field_pair(const FixedSizeEditor& e, std::uint8_t a, std::uint8_t b, const char* separator,
                        bool enabled, const PickerPalette& p, Cx& cx) {
  return gui::div()
      .flex()
      .flex_row()
      .items_center()
      .gap(6)
      .child(numeric_field(e, a, enabled, p, cx))
      .child(gui::text(separator).text_size(11).text_color(p.text_tertiary()))
      .child(numeric_field(e, b, enabled, p, cx));
}

// The values a pair of fields takes on the display, "(from–to, from–to)",
// under them; nothing without a display.
gui::Element range_hint(const FixedSizeEditor& e, std::uint8_t a, std::uint8_t b, const char* separator,
                        const PickerPalette& p) {
  const auto ra = fs::field_range(e, a), rb = fs::field_range(e, b);
  if (!ra || !rb) return gui::div();
  return gui::text(fmt::format("({}\u2013{}{}{}\u2013{})", ra->min, ra->max, separator, rb->min, rb->max))
      .id(fmt::format("fixed-range-{}", a))
      .text_size(10)
      .text_color(p.text_tertiary());
}

// One row: its switch, its label, its fields.
gui::Element row(const char* check_id, bool on, bool FixedSizeEditor::*flag, const char* label, gui::Element content,
                 const PickerPalette& p, Cx& cx) {
  auto check = on_click(check_box(check_id, on, true, p), cx, [flag](ShotAreaPickerView& v, gui::Window&, Cx&) {
    if (v.fixed_editor) (*v.fixed_editor).*flag = !((*v.fixed_editor).*flag);
  });
  return gui::div()
      .flex()
      .flex_row()
      .items_start()
      .gap(10)
      .child(gui::div().h(28).flex().items_center().child(std::move(check)))
      .child(gui::div().w(52).h(28).flex().items_center().child(
          gui::text(manager::t(label)).text_size(12).font_weight(500).text_color(p.text())))
      .child(gui::div().flex_1().min_w(0).child(std::move(content)));
}

gui::Element menu_item(std::string id, std::string label, bool selected, const PickerPalette& p) {
  auto item = gui::div()
                  .id(std::move(id))
                  .flex_none()
                  .h(28)
                  .px(8)
                  .rounded(6)
                  .flex()
                  .flex_row()
                  .items_center()
                  .gap(6)
                  .hover([c = p.row_hover()](gui::StyleRefinement& s) { s.bg(c); })
                  .child(gui::div().flex_1().min_w(0).child(
                      gui::text(std::move(label)).text_size(12).font_weight(selected ? 600 : 400).text_color(p.text())));
  if (selected) item.bg(p.row_hover()).child(toolkit::icon(toolkit::Icon::Check, p.accent(), 12));
  return item;
}

gui::Element presets_group(const FixedSizeEditor& e, const std::vector<settings::FixedSizePreset>& presets,
                           const PickerPalette& p, Cx& cx) {
  std::string label = manager::t("shot-fixed-presets");
  for (const auto& preset : presets)
    if (e.preset_id && preset.id == *e.preset_id) label = preset.name;
  auto button = on_click(gui::div()
                             .id("fixed-preset-btn")
                             .h(32)
                             .px(10)
                             .rounded(8)
                             .bg(p.hover_fill())
                             .hover([c = p.row_hover()](gui::StyleRefinement& s) { s.bg(c); })
                             .flex()
                             .flex_row()
                             .items_center()
                             .gap(4)
                             .child(gui::text(std::move(label)).text_size(12).text_color(p.text()))
                             .child(toolkit::icon(toolkit::Icon::CaretDown, p.text_tertiary(), 12)),
                         cx, [](ShotAreaPickerView& v, gui::Window&, Cx&) {
                           if (v.fixed_editor) v.fixed_editor->presets_open = !v.fixed_editor->presets_open;
                         });
  auto group = gui::div().relative().child(std::move(button));
  if (!e.presets_open) return group;
  // Opens upwards over the button; a long list scrolls.
  auto list = gui::div().id("fixed-preset-list").flex_none().max_h(168).overflow_y_scroll().flex().flex_col();
  for (std::size_t i = 0; i < presets.size(); ++i)
    list.child(on_click(menu_item(fmt::format("fixed-pre-{}", i), presets[i].name,
                                  e.preset_id && presets[i].id == *e.preset_id, p),
                        cx, [id = presets[i].id](ShotAreaPickerView& v, gui::Window& w, Cx& c) {
                          v.load_fixed_preset(id, w, c);
                        }));
  auto drop = gui::div()
                  .id("fixed-preset-drop")
                  .absolute()
                  .left(0)
                  .bottom(36)
                  .w(200)
                  .p(4)
                  .rounded(10)
                  .bg(p.surface())
                  .border(1)
                  .border_color(p.panel_border())
                  .shadow({gui::Rgba{0, 0, 0, 0.35f}, {0, 8}, 20, 0})
                  .flex()
                  .flex_col()
                  .child(std::move(list));
  if (!presets.empty()) drop.child(gui::div().h(1).m(4).bg(p.separator()));
  drop.child(on_click(menu_item("fixed-pre-save", manager::t("shot-fixed-save-preset"), false, p), cx,
                      [](ShotAreaPickerView& v, gui::Window&, Cx& c) { v.begin_save_fixed_preset(c); }));
  // The manager opens over the editor, which stays beneath it.
  drop.child(on_click(menu_item("fixed-pre-manage", manager::t("shot-fixed-manage"), false, p), cx,
                      [](ShotAreaPickerView& v, gui::Window&, Cx&) {
                        if (v.fixed_editor) v.fixed_editor->presets_open = false;
                        v.dwell.reset();
                        v.fixed_manager_open = true;
                      }));
  return std::move(group.child(std::move(drop)));
}

}  // namespace

gui::Element fixed_editor_panel(const ShotAreaPickerView& view, const PickerPalette& p, Cx& cx) {
  const FixedSizeEditor& e = *view.fixed_editor;
  const state::AppState* st = view.app_state.read(cx);
  const std::vector<settings::FixedSizePreset> presets =
      st ? st->settings.screenshot.fixed_size_presets : std::vector<settings::FixedSizePreset>{};
  const auto cancel = [](ShotAreaPickerView& v, gui::Window&, Cx& c) { v.cancel_fixed_editor(c); };

  auto size_cell = gui::div()
                       .flex()
                       .flex_col()
                       .gap(6)
                       .child(field_pair(e, fs::kWidth, fs::kHeight, "\u00D7", e.size_on, p, cx))
                       .child(range_hint(e, fs::kWidth, fs::kHeight, " \u00D7 ", p));
  auto lock = check_box("fixed-aspect", e.aspect_lock, e.size_on, p);
  if (e.size_on)
    lock = on_click(std::move(lock), cx, [](ShotAreaPickerView& v, gui::Window&, Cx&) {
      if (!v.fixed_editor) return;
      FixedSizeEditor& ed = *v.fixed_editor;
      ed.aspect_lock = !ed.aspect_lock;
      if (ed.aspect_lock && ed.height != 0) ed.aspect = float(ed.width) / float(ed.height);
    });
  size_cell.child(gui::div().flex().flex_row().items_center().gap(8).pl(4).child(std::move(lock)).child(
      gui::text(manager::t("shot-fixed-aspect")).text_size(11).text_color(p.text_secondary())));
  auto delay_cell = gui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(6)
                        .child(numeric_field(e, fs::kDelay, e.delay_on, p, cx))
                        .child(gui::text(manager::t("shot-fixed-secs")).text_size(11).text_color(p.text_secondary()))
                        .child(gui::text("(0.0\u201360.0)").text_size(10).text_color(p.text_tertiary()));

  auto dialog =
      dialog_card("shot-fixed-editor", 360, 0.4f, p)
          .child(dialog_header("shot-fixed-editor-title", on_click(dialog_close_cross("fixed-ed-close", p), cx, cancel), p))
          .child(gui::div()
                     .p(14)
                     .flex()
                     .flex_col()
                     .gap(10)
                     .child(row("fixed-pos", e.position_on, &FixedSizeEditor::position_on, "shot-fixed-position",
                                gui::div()
                                    .flex()
                                    .flex_col()
                                    .gap(6)
                                    .child(field_pair(e, fs::kX, fs::kY, ",", e.position_on, p, cx))
                                    .child(range_hint(e, fs::kX, fs::kY, ", ", p)),
                                p, cx))
                     .child(row("fixed-size", e.size_on, &FixedSizeEditor::size_on, "shot-fixed-size", std::move(size_cell), p, cx))
                     .child(row("fixed-delay", e.delay_on, &FixedSizeEditor::delay_on, "shot-fixed-delay",
                                std::move(delay_cell), p, cx)))
          .child(gui::div()
                     .pt(4)
                     .pr(14)
                     .pb(14)
                     .pl(14)
                     .flex()
                     .flex_row()
                     .items_center()
                     .justify_between()
                     .gap(8)
                     .child(presets_group(e, presets, p, cx))
                     .child(gui::div()
                                .flex()
                                .flex_row()
                                .gap(8)
                                .child(on_click(dialog_button("fixed-cancel", "common-cancel", false, p), cx, cancel))
                                .child(on_click(dialog_button("fixed-apply", "common-apply", true, p), cx,
                                                [](ShotAreaPickerView& v, gui::Window& w, Cx& c) {
                                                  v.apply_fixed_editor(w, c);
                                                }))));
  return gui::div()
      .id("shot-fixed-editor-scrim")
      .absolute()
      .inset(0)
      .bg(gui::Rgba{0, 0, 0, 0.4f})
      .flex()
      .items_center()
      .justify_center()
      .child(std::move(dialog));
}

// ---- the picker view's side

void ShotAreaPickerView::cancel_fixed_editor(Cx& cx) {
  if (!fixed_editor) return;
  const auto back = fixed_editor->dwell_anchor;
  fixed_editor.reset();
  if (back) open_dwell(*back);
  cx.notify();
}

void ShotAreaPickerView::load_fixed_preset(const std::string& id, gui::Window& window, Cx& cx) {
  const gui::Size size = window.viewport_size();
  const settings::CaptureArea s = selection_rect_px(size).value_or(settings::CaptureArea{0, 0, 500, 500});
  const state::AppState* st = app_state.read(cx);
  if (!st) return;
  std::optional<settings::FixedSizePreset> preset;
  for (const auto& p : st->settings.screenshot.fixed_size_presets)
    if (p.id == id) preset = p;
  if (!preset) return;
  if (!fixed_editor) {
    FixedSizeEditor opened;
    opened.bounds = display_px(size);
    fs::load_preset_into_editor(opened, *preset, s.x, s.y);
    fixed_editor = std::move(opened);
    if (dwell) fixed_editor->dwell_anchor = dwell->anchor;
  } else {
    fs::load_preset_into_editor(*fixed_editor, *preset, s.x, s.y);
  }
  const fs::Placement r = fs::placement(*fixed_editor, s.x, s.y, s.width, s.height);
  set_selection_px(size, r.x, r.y, r.width, r.height);
  (void)app_state.update(cx, [&](state::AppState& a, gui::Context<state::AppState>& acx) {
    a.settings.screenshot.set_default_fixed_size_preset(preset->id);
    a.persist_settings(acx);
  });
  cx.notify();
}

void ShotAreaPickerView::apply_fixed_editor(gui::Window& window, Cx& cx) {
  const gui::Size size = window.viewport_size();
  const auto s = selection_rect_px(size);
  if (!s || !fixed_editor) return;
  fs::commit_editor_field(*fixed_editor);
  const fs::Placement r = fs::placement(*fixed_editor, s->x, s->y, s->width, s->height);
  fixed_editor.reset();
  set_selection_px(size, r.x, r.y, r.width, r.height);
  if (r.delay_secs) {
    remember_selection_area(size, cx);
    hide_window(window, cx);
    const capture::AreaSource area{r.x, r.y, r.width, r.height};
    cx.defer([st = app_state, area, delay = *r.delay_secs](gui::App& app) {
      windows::ops(app).close_shot_pickers(st, app);
      windows::ops(app).start_timed_shot_target(st, delay, area, app);
    });
    return;
  }
  // The frame follows the pointer until a click takes that place.
  selection_ready = placed = moving = dragging = fixed_follow = true;
  move_origin = pointer;
  cx.notify();
}

void ShotAreaPickerView::begin_save_fixed_preset(Cx& cx) {
  if (!fixed_editor) return;
  // The field being typed in ends without its text: the preset is what the editor shows.
  fixed_editor->presets_open = false;
  fixed_editor->field = fs::kNone;
  fixed_editor->typed.clear();
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::uint64_t(std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), 0));
  const state::AppState* st = app_state.read(cx);
  if (!st) return;
  settings::FixedSizePreset pending =
      fs::preset_from_editor(*fixed_editor, manager::t("shot-fixed-untitled"), st->settings.screenshot.fixed_size_presets, ms);
  // The name is asked for in a dialog of its own, once this update has ended.
  cx.defer([s = app_state, pending = std::move(pending)](gui::App& app) {
    windows::ops(app).open_fixed_size_name(s, pending, app);
  });
  cx.notify();
}

bool ShotAreaPickerView::fixed_editor_key(const gui::KeyDownEvent& e, gui::Window& window, Cx& cx, bool in_event) {
  if (!fixed_editor) return false;
  if (e.key == "escape" || e.key == "esc") return false;  // the Escape order of the view
  if ((e.key == "enter" || e.key == "return") && fixed_editor->field == fs::kNone) {
    if (in_event) window.stop_propagation();
    apply_fixed_editor(window, cx);
    return true;
  }
  if (fs::editor_key_down(*fixed_editor, e.key, e.modifiers)) {
    if (in_event) window.stop_propagation();
    cx.notify();
  }
  // Nothing below the editor takes keys while it is open.
  return true;
}

}  // namespace pivra::shot_picker
