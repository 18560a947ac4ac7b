// The editor's title bar: the file menu button (and the menu while open),
// the logo and the project's title, the assistant, presets and command
// palette buttons and the export button; while an export runs, a line under
// it says that editing waits for it.

#include "i18n/manager.h"
#include "ui/editor/dialogs/palette.h"
#include "ui/editor/inspector/presets_state.h"
#include "ui/editor/inspector/presets.h"
#include "ui/editor/panels.h"
#include "ui/services/brand.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

using toolkit::Icon;

namespace {
constexpr float kBarHeight = 48;
}

namespace {

// An icon button of the bar (30 px unless said), in the accent while what it opens is open.
gui::Element icon_button(const char* id, Icon icon, bool open, toolkit::widgets::TooltipBuilder tip,
                         const EditorTheme& theme, gui::Listener<gui::ClickEvent> click, float size = 30,
                         float radius = 8) {
  return gui::div()
      .id(id)
      .size(size)
      .rounded(radius)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .child(toolkit::icon(icon, open ? theme.accent : theme.text_secondary, 16))
      .tooltip(std::move(tip))
      .on_click(std::move(click));
}

}  // namespace

gui::Element render_title_bar(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  const bool open = v.file_menu_open;
  gui::Element menu_button = icon_button(
      "ed-file-menu", Icon::List, open, toolkit::widgets::message_tip("editor-menu", theme.tip_colors()), theme,
      cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        const bool opening = !view.file_menu_open;
        view.clear_interaction();
        view.file_menu_open = opening;
        c.notify();
      }));
  if (open) menu_button.bg(theme.accent_active_bg);
  gui::Element left = gui::div().id("ed-title-left").relative().flex_none().child(std::move(menu_button));
  if (open) left.child(render_file_menu(v, theme, cx));

  const std::string title = v.project ? v.project->name() : std::string("Untitled");
  gui::Element title_group = gui::div()
                                 .flex_1()
                                 .min_w(0)
                                 .flex_row()
                                 .items_center()
                                 .gap(10)
                                 .child(gui::div()
                                            .flex_row()
                                            .items_center()
                                            .gap(10)
                                            .min_w(0)
                                            .child(brand::logo(22))
                                            .child(gui::div().w(1).h(14).flex_none().bg(theme.divider))
                                            .child(gui::text(title)
                                                       .id("ed-title")
                                                       .min_w(0)
                                                       .overflow_hidden()
                                                       .whitespace_nowrap()
                                                       .text_size(14)
                                                       .font_weight(600)
                                                       .text_color(theme.text)));

  const bool running = v.exporting();
  gui::Element export_button =
      gui::div()
          .id("ed-export")
          .h(30)
          .px(14)
          .rounded(8)
          .flex_row()
          .items_center()
          .gap(6)
          .cursor(gui::CursorStyle::PointingHand)
          .bg(v.export_dialog_open() ? theme.accent_hover : theme.accent)
          .opacity(running ? 0.85f : 1.0f)
          .child(toolkit::icon(Icon::DownloadSimple, theme.on_accent, 14))
          .child(gui::text(running ? manager::t_with_percent("export-encoding-pct", v.export_percent())
                                   : manager::t("common-export"))
                     .text_size(12)
                     .font_weight(600)
                     .text_color(theme.on_accent))
          .tooltip(toolkit::widgets::export_button_tip(
              running ? std::optional<std::uint32_t>(v.export_percent()) : std::nullopt,
              theme.tip_colors()))
          .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            view.toggle_export_dialog();
            c.notify();
          }));
  if (!v.export_dialog_open()) export_button.shadow(gui::BoxShadow{theme.accent_glow, {0, 2}, 12, 0});

  // The style presets panel drops from here, at the window's top right.
  gui::Element presets_button = icon_button(
      "ed-presets", Icon::Star, v.presets_state->presets_dialog_open,
      toolkit::widgets::text_tip(manager::t("common-presets"), theme.tip_colors()), theme,
      cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        if (view.presets_state->presets_dialog_open) presets::close(view);
        else presets::open(view);
        c.notify();
      }));
  if (v.presets_state->presets_dialog_open) presets_button.bg(theme.accent_tint);

  // The assistant's panel: opened and closed here (Escape closes it too).
  gui::Element assistant_button = icon_button(
      "ed-assistant", Icon::Sparkle, v.ai_input_active, toolkit::widgets::message_tip("editor-ai-chat", theme.tip_colors()),
      theme, cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        view.toggle_ai_panel();
        c.notify();
      }));
  if (v.ai_input_active) assistant_button.bg(theme.accent_active_bg);

  // The command palette, the way to the panels that have no button of their own.
  gui::Element palette_button = icon_button(
      "ed-palette", Icon::MagnifyingGlass, false,
      toolkit::widgets::message_tip("settings-palette-shortcut", theme.tip_colors()), theme,
      cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        toggle_palette(view);
        c.notify();
      }),
      28, 6);

  gui::Element bar = gui::div()
                         .id("editor-title-bar")
                         .flex_none()
                         .h(kBarHeight)
                         .pl(12)
                         .pr(12)
                         .flex_row()
                         .items_center()
                         .gap(10)
                         .bg(theme.bar_bg)
                         .border_b(1)
                         .border_color(theme.border)
                         .child(std::move(left))
                         .child(std::move(title_group))
                         .child(gui::div()
                                    .flex_none()
                                    .flex_row()
                                    .items_center()
                                    .gap(6)
                                    .child(std::move(assistant_button))
                                    .child(std::move(presets_button))
                                    .child(std::move(palette_button))
                                    .child(std::move(export_button)));
  if (!running) return bar;
  return gui::div().flex_none().flex_col().child(std::move(bar)).child(
      gui::div()
          .id("ed-export-locked")
          .h(28)
          .px(16)
          .flex_row()
          .items_center()
          .bg(theme.accent_tint)
          .child(gui::text(manager::t("editor-export-locked")).text_size(12).text_color(theme.text_secondary)));
}

}  // namespace pivra::editor
