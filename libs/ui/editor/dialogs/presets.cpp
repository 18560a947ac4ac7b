// The style presets panel: a floating list at the window's top right of the
// presets saved (a click on a name applies it; each row's "…" opens Rename,
// Delete, Show in File Manager, Export and Set as Default), the name field
// and Create button that save the project's look as a new one, and Import.
// It is dragged by its title and keeps its place while the editor is open.

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/presets_state.h"
#include "ui/editor/inspector/presets.h"
#include "ui/editor/overlay_layer.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

using toolkit::Icon;

template <class F>
gui::Listener<gui::ClickEvent> on_click(Cx& cx, F act, bool stop = false) {
  return cx.listener<gui::ClickEvent>([act, stop](EditorView& v, const gui::ClickEvent& e, gui::Window& w, Cx& c) {
    if (stop) w.stop_propagation();
    act(v, e, c);
    c.notify();
  });
}

gui::Element text_box(const std::string& text, bool editing, TextSelection sel, const EditorTheme& theme) {
  const std::size_t chars = base::utf8_char_count(text);
  return toolkit::textinput::input_line(text, editing, std::min<std::size_t>(sel.end, chars),
                                        std::min<std::size_t>(sel.start, chars), theme.tip_colors())
      .text_size(12)
      .text_color(theme.text);
}

// The actions of a row's menu, in order.
struct MenuEntry {
  const char* id;
  Icon icon;
  void (*run)(EditorView&, const std::string& id, Cx&);
};
constexpr MenuEntry kMenu[] = {
    {"preset-rename", Icon::PencilSimple, [](EditorView& v, const std::string& id, Cx&) { presets::begin_rename(v, id); }},
    {"preset-delete", Icon::Trash, [](EditorView& v, const std::string& id, Cx&) { presets::remove(v, id); }},
    {"preset-reveal", Icon::Folder, [](EditorView& v, const std::string& id, Cx&) { presets::reveal(v, id); }},
    {"preset-export", Icon::UploadSimple, [](EditorView& v, const std::string& id, Cx& c) { presets::prompt_export(v, id, c); }},
    {"preset-default", Icon::Check, [](EditorView& v, const std::string& id, Cx&) { presets::toggle_default(v, id); }},
};
std::string menu_label(const MenuEntry& m, bool is_default) {
  const std::string_view id = m.id;
  if (id == "preset-rename") return manager::t("common-rename");
  if (id == "preset-delete") return manager::t("common-delete");
  if (id == "preset-reveal") return manager::t("editor-show-in-finder");
  if (id == "preset-export") return manager::t("common-export");
  return manager::t(is_default ? "editor-clear-default" : "editor-set-default");
}

gui::Element preset_menu(const std::string& id, bool is_default, const EditorTheme& theme, Cx& cx) {
  gui::Element menu = gui::div()
                          .id("preset-actions-" + id)
                          .flex_col()
                          .mt(2)
                          .mx(4)
                          .mb(4)
                          .p(4)
                          .rounded(10)
                          .border(1)
                          .border_color(theme.border)
                          .bg(theme.panel_bg);
  for (const MenuEntry& m : kMenu) {
    menu.child(gui::div()
                   .id(m.id)
                   .flex_none()
                   .h(34)
                   .px(10)
                   .rounded(8)
                   .flex_row()
                   .items_center()
                   .gap(10)
                   .cursor(gui::CursorStyle::PointingHand)
                   .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                   .child(toolkit::icon(m.icon, theme.text_secondary, 15))
                   .child(gui::text(menu_label(m, is_default)).text_size(13).text_color(theme.text))
                   .on_click(on_click(
                       cx, [run = m.run, id](EditorView& v, const gui::ClickEvent&, Cx& c) { run(v, id, c); }, true)));
  }
  return toolkit::widgets::fade_slide_in(std::move(menu), "preset-actions-in-" + id);
}

gui::Element preset_row(EditorView& v, const project::StylePreset& p, const EditorTheme& theme, Cx& cx) {
  const bool is_default = v.default_preset_id == p.id;
  const bool menu_open = v.presets_state->preset_menu == p.id;
  const bool renaming = v.presets_state->preset_renaming == p.id;
  gui::Element line = gui::div().flex_row().w_full().h(36).px(4).items_center().gap(4);
  if (renaming) {
    line.child(gui::div()
                   .id("preset-rename-input")
                   .flex_1()
                   .min_w(0)
                   .h(28)
                   .px(8)
                   .rounded(6)
                   .border(1)
                   .border_color(theme.accent)
                   .bg(theme.control_bg)
                   .flex()
                   .items_center()
                   .cursor(gui::CursorStyle::IBeam)
                   .child(text_box(v.presets_state->preset_name_input, true, v.text_selection, theme))
                   .on_click(on_click(cx, [](EditorView& view, const gui::ClickEvent& e, Cx&) {
                     if (e.down.click_count >= 2) view.select_all_text();
                   })));
  } else {
    gui::Element apply = gui::div()
                             .id("preset-apply-" + p.id)
                             .flex_1()
                             .min_w(0)
                             .h_full()
                             .flex_row()
                             .items_center()
                             .gap(6)
                             .cursor(gui::CursorStyle::PointingHand)
                             .child(gui::text(p.name)
                                        .id("preset-name-" + p.id)
                                        .flex_1()
                                        .min_w(0)
                                        .whitespace_nowrap()
                                        .overflow_hidden()
                                        .text_ellipsis()
                                        .text_size(13)
                                        .text_color(theme.text)
                                        .tooltip(toolkit::widgets::text_tip(p.name, theme.tip_colors())))
                             .on_click(on_click(cx, [id = p.id](EditorView& view, const gui::ClickEvent&, Cx&) {
                               presets::apply(view, id);
                             }));
    if (is_default)
      apply.child(gui::div()
                      .flex_none()
                      .h(18)
                      .px(6)
                      .rounded(4)
                      .bg(theme.accent_tint)
                      .flex()
                      .items_center()
                      .child(gui::text(manager::t("common-default")).text_size(10).text_color(theme.accent)));
    line.child(std::move(apply));
  }
  gui::Element more = gui::div()
                          .id("preset-more-" + p.id)
                          .flex_none()
                          .size(28)
                          .rounded(6)
                          .flex()
                          .items_center()
                          .justify_center()
                          .cursor(gui::CursorStyle::PointingHand)
                          .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                          .child(toolkit::icon(Icon::DotsThree, menu_open ? theme.text : theme.text_tertiary, 14))
                          .on_click(on_click(
                              cx, [id = p.id](EditorView& view, const gui::ClickEvent&, Cx&) { presets::toggle_menu(view, id); },
                              true));
  if (menu_open) more.bg(theme.accent_tint);
  line.child(std::move(more));

  gui::Element row = gui::div()
                         .id("preset-" + p.id)
                         .flex_col()
                         .flex_none()
                         .w_full()
                         .py(2)
                         .px(4)
                         .rounded(10)
                         .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                         .child(std::move(line));
  if (menu_open) row.bg(theme.accent_active_bg).child(preset_menu(p.id, is_default, theme, cx));
  return row;
}

void close_panel(EditorView& v) { presets::close(v); }

}  // namespace

std::optional<HostedDialog> presets_dialog(EditorView& v, const FrameInputs& in, Cx& cx) {
  if (!v.presets_state->presets_dialog_open) return std::nullopt;
  const EditorTheme& theme = in.theme;
  const gui::Point offset = v.dialog_offsets[kPresetsDialogSlot];

  gui::Element title = dialog_title_row("preset-dlg-title", manager::t("common-presets"), "dlg-close-preset",
                                        &close_panel, kPresetsDialogSlot, theme, cx);

  gui::Element panel = gui::div()
                           .id("preset-drop")
                           .w(300)
                           .flex_col()
                           .gap(4)
                           .p(8)
                           .rounded(12)
                           .border(1)
                           .border_color(theme.border)
                           .bg(theme.panel_bg)
                           .shadow(gui::BoxShadow{{0, 0, 0, 0.45f}, {0, 10}, 24, 0})
                           .occlude()
                           .child(std::move(title));
  if (v.presets.empty()) {
    panel.child(gui::div().py(16).px(8).child(
        gui::text(manager::t("editor-no-presets")).id("preset-empty").text_size(12).text_color(theme.text_tertiary)));
  } else {
    gui::Element list = gui::div().id("preset-list").flex_col().w_full().gap(2).max_h(280).overflow_y_scroll();
    for (const auto& p : v.presets) list.child(preset_row(v, p, theme, cx));
    panel.child(std::move(list));
  }
  panel.child(gui::div().w_full().h(1).my(6).flex_none().bg(theme.border));

  const bool naming = v.presets_state->preset_naming;
  const bool blank = base::trim_space(v.presets_state->preset_name_input).empty();
  gui::Element name = gui::div()
                          .id("preset-name")
                          .flex_1()
                          .min_w(0)
                          .h(32)
                          .px(10)
                          .rounded(8)
                          .border(1)
                          .border_color(naming ? theme.accent : theme.border)
                          .bg(theme.control_bg)
                          .flex()
                          .items_center()
                          .cursor(gui::CursorStyle::IBeam)
                          .on_click(on_click(cx, [](EditorView& view, const gui::ClickEvent& e, Cx&) {
                            presets::begin_naming(view, e.down.click_count);
                          }));
  if (v.presets_state->preset_name_input.empty() && !naming)
    name.child(gui::text(manager::t("editor-preset-name")).text_size(12).text_color(theme.text_tertiary));
  else
    name.child(text_box(v.presets_state->preset_name_input, naming, v.text_selection, theme));
  gui::Element create = gui::div()
                            .id("preset-create")
                            .flex_none()
                            .h(32)
                            .px(12)
                            .rounded(8)
                            .flex()
                            .items_center()
                            .bg(blank ? theme.control_bg : theme.accent)
                            .opacity(blank ? 0.45f : 1.0f)
                            .child(gui::text(manager::t("common-create"))
                                       .text_size(12)
                                       .font_weight(500)
                                       .text_color(blank ? theme.text : theme.on_accent));
  if (!blank)
    create.cursor(gui::CursorStyle::PointingHand).on_click(on_click(cx, [](EditorView& view, const gui::ClickEvent&, Cx&) {
      presets::create(view);
    }));
  gui::Element import = gui::div()
                            .id("preset-import")
                            .flex_none()
                            .size(32)
                            .rounded(8)
                            .flex()
                            .items_center()
                            .justify_center()
                            .bg(theme.control_bg)
                            .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                            .cursor(gui::CursorStyle::PointingHand)
                            .tooltip(toolkit::widgets::text_tip(manager::t("common-import"), theme.tip_colors()))
                            .child(toolkit::icon(Icon::DownloadSimple, theme.text_secondary, 14))
                            .on_click(on_click(cx, [](EditorView& view, const gui::ClickEvent&, Cx& c) {
                              presets::prompt_import(view, c);
                            }));
  panel.child(gui::div().flex_row().w_full().gap(8).items_center().child(std::move(name)).child(std::move(create)).child(
      std::move(import)));

  // Placed from the top right; a drag moves it freely to the left, never
  // nearer than 8 px to the right edge.
  gui::Element placed = gui::div()
                            .id("preset-panel")
                            .absolute()
                            .top(46 + offset.y)
                            .right(std::max(16 - offset.x, 8.0f))
                            .child(toolkit::widgets::fade_in_maybe_slide(std::move(panel), "ed-preset-in", true));
  HostedDialog dialog;
  dialog.view = std::move(placed);
  return dialog;
}

}  // namespace pivra::editor
