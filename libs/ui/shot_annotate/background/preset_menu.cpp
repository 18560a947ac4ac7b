// The presets button of the top bar and the menu it opens: None and one row
// per saved look (with its swatch and a delete button), New Preset or the
// name field with Save, and the Default row that unfolds into the list of
// presets new windows can open with.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

namespace {

using Click = gui::ClickEvent;
using toolkit::Icon;
namespace bg = background;

template <class F>
gui::Listener<Click> on_click(AnnotateContext& cx, F run) {
  return cx.listener<Click>([run](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) { run(v, c); });
}

gui::Element menu_row(std::string id, float height, bool highlighted, const ThemeColors& colors) {
  return gui::div()
      .id(std::move(id))
      .w_full()
      .h(height)
      .px(8)
      .rounded(6)
      .flex_row()
      .items_center()
      .gap(8)
      .flex_shrink_0()
      .cursor_pointer()
      .bg(highlighted ? colors.accent_soft : gui::transparent_black())
      .hover([hover = colors.hover_bg, highlighted](gui::StyleRefinement& s) {
        if (!highlighted) s.bg(hover);
      });
}

gui::Element row_text(std::string text, const ThemeColors& colors) {
  return gui::div().flex_1().min_w(0).child(gui::text(std::move(text)).truncate().text_size(12).text_color(colors.text));
}

gui::Element preset_row(const ShotBgPreset& p, bool on, const ThemeColors& colors, AnnotateContext& cx) {
  return menu_row(fmt::format("shot-bg-pre-{}", p.id), 32, on, colors)
      .child(bg::background_swatch(p.bg, 36, 22, colors))
      .child(row_text(p.name, colors))
      .child(bg::small_icon_button(fmt::format("shot-bg-pre-del-{}", p.id), Icon::Trash, manager::t("common-delete"), colors)
                 .on_click(cx.listener<Click>([id = p.id](ShotAnnotateView& v, const Click&, gui::Window& w, AnnotateContext& c) {
                   // The row under the button would apply the preset.
                   w.stop_propagation();
                   bg::delete_preset(v, id, c);
                 })))
      .on_click(on_click(cx, [id = p.id](ShotAnnotateView& v, AnnotateContext& c) { bg::apply_preset(v, id, c); }));
}

gui::Element name_editor(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const toolkit::ThemeColors field_colors = colors.text.r > 0.5f ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
  const bool empty = v.preset_name_input.empty();
  auto field = bg::field_box("shot-bg-preset-name", true, colors)
                   .text_size(12)
                   .text_color(empty ? colors.text_disabled : colors.text)
                   .on_click(on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) { bg::begin_naming(view, c); }));
  if (empty) field.child(gui::text(manager::t("shot-bg-preset-name")));
  else
    field.child(toolkit::textinput::input_line(v.preset_name_input, true, v.field_selection.caret, v.field_selection.anchor,
                                               field_colors));
  return gui::div()
      .h(30)
      .flex_row()
      .items_center()
      .gap(6)
      .child(std::move(field))
      .child(gui::div()
                 .id("shot-bg-preset-save")
                 .h(22)
                 .px(10)
                 .rounded(6)
                 .flex_row()
                 .items_center()
                 .cursor_pointer()
                 .bg(colors.accent)
                 .text_size(11)
                 .text_color(colors.on_accent)
                 .child(gui::text(manager::t("shot-bg-preset-save")))
                 .on_click(on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) { view.save_background_preset(c); })));
}

gui::Element default_list(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  // Sized by its rows: nested in the floating menu, a column is not measured by its content.
  auto list = gui::div()
                  .id("shot-bg-preset-default-list")
                  .w_full()
                  .h(float(v.bg_presets.size() + 1) * 32 - 2)
                  .flex_none()
                  .flex_col()
                  .gap(2);
  const auto check = [&](bool on) { return on ? toolkit::icon(Icon::Check, colors.accent, 12) : gui::div().size(12); };
  const bool none = !v.default_bg_preset_id;
  list.child(menu_row("shot-bg-pre-def-none", 30, none, colors)
                 .child(row_text(manager::t("shot-bg-preset-none"), colors))
                 .child(check(none))
                 .on_click(on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) { bg::clear_default_preset(view, c); })));
  for (const ShotBgPreset& p : v.bg_presets) {
    const bool on = v.default_bg_preset_id == p.id;
    list.child(menu_row(fmt::format("shot-bg-pre-def-{}", p.id), 30, on, colors)
                   .child(bg::background_swatch(p.bg, 36, 22, colors))
                   .child(row_text(p.name, colors))
                   .child(check(on))
                   .on_click(on_click(cx, [id = p.id](ShotAnnotateView& view, AnnotateContext& c) { bg::set_default_preset(view, id, c); })));
  }
  return list;
}

}  // namespace

gui::Element ShotAnnotateView::render_preset_menu(const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx) {
  // The list is as tall as its rows, up to 220 px, and scrolls beyond.
  const float rows_height = float(bg_presets.size() + 1) * 34 - 2;
  auto list = gui::div()
                  .id("shot-bg-preset-list")
                  .w_full()
                  .h(std::min(rows_height, 220.0f))
                  .flex_none()
                  .flex_col()
                  .gap(2)
                  .overflow_y_scroll()
                  .child(menu_row("shot-bg-pre-none", 32, bg::bare_look(*this), colors)
                             .child(bg::background_swatch(std::nullopt, 36, 22, colors))
                             .child(row_text(manager::t("shot-bg-preset-none"), colors))
                             .on_click(on_click(cx, [](ShotAnnotateView& v, AnnotateContext& c) { bg::clear_look(v, c); })));
  for (const ShotBgPreset& p : bg_presets) list.child(preset_row(p, active_preset_id == p.id, colors, cx));

  std::string default_name = manager::t("shot-bg-preset-none");
  if (default_bg_preset_id)
    for (const ShotBgPreset& p : bg_presets)
      if (p.id == *default_bg_preset_id) default_name = p.name;

  auto menu = gui::div()
                  .id("shot-bg-preset-menu")
                  .w(260)
                  .p(6)
                  .flex_col()
                  .gap(4)
                  .rounded(10)
                  .bg(colors.panel_bg)
                  .border(1)
                  .border_color(colors.active_bg)
                  .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.45f}, {0, 8}, 20, 0})
                  .occlude()
                  .child(std::move(list))
                  .child(gui::div().h(1).bg(colors.active_bg));
  if (preset_name_editing)
    menu.child(name_editor(*this, colors, cx));
  else
    menu.child(menu_row("shot-bg-preset-add", 30, false, colors)
                   .child(toolkit::icon(Icon::Plus, colors.text_secondary, 12))
                   .child(row_text(manager::t("shot-bg-preset-add"), colors))
                   .on_click(on_click(cx, [](ShotAnnotateView& v, AnnotateContext& c) { bg::begin_naming(v, c); })));
  menu.child(menu_row("shot-bg-preset-default", 30, false, colors)
                 .child(row_text(manager::t("shot-bg-preset-default"), colors))
                 .child(gui::text(default_name).truncate().text_size(11).text_color(colors.text_muted))
                 .child(toolkit::icon(preset_default_list_open ? Icon::CaretDown : Icon::CaretRight, colors.text_muted, 12))
                 .on_click(on_click(cx, [](ShotAnnotateView& v, AnnotateContext& c) { bg::toggle_default_list(v, c); })));
  if (preset_default_list_open) menu.child(default_list(*this, colors, cx));
  return gui::deferred(gui::div()
                           .absolute()
                           .top(34)
                           .right(0)
                           .w(260)
                           .child(toolkit::widgets::fade_in_maybe_slide(std::move(menu), "shot-bg-preset-in", true)),
                       80);
}

namespace background {

gui::Element presets_button(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  auto button = gui::div()
                    .id("shot-bg-preset")
                    .w(128)
                    .h(28)
                    .px(8)
                    .rounded(6)
                    .flex_row()
                    .items_center()
                    .gap(6)
                    .cursor_pointer()
                    .bg(colors.hover_bg)
                    .hover([hover = colors.border](gui::StyleRefinement& s) { s.bg(hover); })
                    .border(1)
                    .border_color(v.preset_menu_open ? colors.accent : colors.active_bg)
                    .tooltip(toolkit::widgets::chip_tip(manager::t("shot-bg-preset-empty"), tip_colors_of(colors)))
                    .on_click(on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) { toggle_preset_menu(view, c); }))
                    .child(gui::div()
                               .flex_1()
                               .min_w(0)
                               .overflow_hidden()
                               .child(gui::text(presets_button_label(v)).truncate().text_size(11).text_color(colors.text)))
                    .child(toolkit::icon(Icon::CaretDown, colors.text_muted, 12));
  auto wrapper = gui::div().relative().flex_shrink_0().child(std::move(button));
  if (v.preset_menu_open) wrapper.child(v.render_preset_menu(colors, cx));
  return wrapper;
}

}  // namespace background

}  // namespace pivra::shot_annotate
