// The top bar's file menu (Open, Export, Save, Copy, Share, Close) under
// its menu button, and what its rows and the bar's buttons run. Every row
// closes the menu first; Share and Pin bring every pending edit into the
// document and flatten an owned copy in the background.

#include "i18n/manager.h"
#include "ui/shot_annotate/events/file_menu.h"
#include "ui/shot_annotate/events/text_fields.h"
#include "ui/shot_annotate/ops/ops.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

namespace {

using Click = gui::ClickEvent;
using toolkit::Icon;
using Run = void (*)(ShotAnnotateView&, gui::Window&, AnnotateContext&);

struct FileRow {
  std::string_view id;
  Icon icon;
  std::string_view label;
  std::string_view keys;  // the shortcut shown beside it ("" for none)
  Run run;
};

constexpr float kWidth = 200, kRowHeight = 32, kPadding = 6;
constexpr float kSeparatorHeight = 1 + 2 * 4;  // the line and its margins

constexpr FileRow kRows[] = {
    {"shot-file-open", Icon::Folder, "shot-open", "cmd-o",
     [](ShotAnnotateView& v, gui::Window&, AnnotateContext& cx) { v.prompt_open(cx); }},
    {"shot-file-export", Icon::DownloadSimple, "shot-export", "cmd-e",
     [](ShotAnnotateView& v, gui::Window&, AnnotateContext& cx) { v.copy_or_open_export(true, cx); }},
    {"shot-file-save", Icon::Stack, "shot-save", "cmd-s",
     [](ShotAnnotateView& v, gui::Window&, AnnotateContext& cx) { v.save_shot_package(cx); }},
    {"shot-file-copy", Icon::Copy, "shot-copy", "cmd-c",
     [](ShotAnnotateView& v, gui::Window&, AnnotateContext& cx) { v.copy_or_open_export(false, cx); }},
    {"shot-file-share", Icon::Share, "shot-share", "",
     [](ShotAnnotateView& v, gui::Window&, AnnotateContext& cx) { share_annotated(v, cx); }},
    {"shot-file-close", Icon::X, "common-close", "cmd-w",
     [](ShotAnnotateView& v, gui::Window& w, AnnotateContext& cx) { v.close_and_bake(w, cx); }},
};

gui::Element file_row(const FileRow& row, const ThemeColors& colors, AnnotateContext& cx) {
  auto r = gui::div()
               .id(std::string(row.id))
               .h(kRowHeight)
               .px(10)
               .rounded(8)
               .flex_row()
               .items_center()
               .gap(8)
               .cursor_pointer()
               .hover([hover = colors.border](gui::StyleRefinement& s) { s.bg(hover); })
               .on_click(cx.listener<Click>([run = row.run](ShotAnnotateView& v, const Click&, gui::Window& w,
                                                            AnnotateContext& c) {
                 v.open_popover = std::uint8_t(OpenMenu::None);
                 run(v, w, c);
                 c.notify();
               }))
               .child(toolkit::icon(row.icon, colors.text_secondary, 14))
               .child(gui::div().flex_1().child(gui::text(manager::t(row.label)).text_size(13).text_color(colors.text)));
  if (const std::string hint = toolkit::widgets::shortcut_label(row.keys); !hint.empty())
    r.child(gui::text(hint).text_size(11).text_color(colors.text_muted));
  return r;
}

}  // namespace

gui::Element render_file_menu(const ThemeColors& colors, AnnotateContext& cx) {
  auto pop = gui::div()
                 .id("shot-annotate-file-pop")
                 .w(kWidth)
                 .p(kPadding)
                 .flex_col()
                 .rounded(10)
                 .bg(colors.panel_bg)
                 .border(1)
                 .border_color(colors.active_bg)
                 .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.45f}, {0, 8}, 20, 0});
  for (const FileRow& row : kRows) {
    if (row.id == "shot-file-close") pop.child(gui::div().h(1).my(4).mx(6).bg(colors.active_bg));
    pop.child(file_row(row, colors, cx));
  }
  // The placing box carries the popup's size: an absolute box under the
  // 32-pixel button would otherwise squeeze the popup to the button's size.
  constexpr float kHeight = std::size(kRows) * kRowHeight + kSeparatorHeight + 2 * kPadding + 2;
  return gui::deferred(gui::div()
                           .absolute()
                           .top(36)
                           .left(0)
                           .w(kWidth)
                           .h(kHeight)
                           .occlude()
                           .child(toolkit::widgets::fade_in_maybe_slide(std::move(pop), "shot-annotate-file-in", true)),
                       80);
}

void toggle_file_menu(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.open_popover == std::uint8_t(OpenMenu::FileMenu)) {
    v.open_popover = std::uint8_t(OpenMenu::None);
  } else {
    v.open_popover = std::uint8_t(OpenMenu::FileMenu);
    if (v.preset_menu_open) close_presets_popover(v);
  }
  cx.notify();
}

void commit_for_snapshot(ShotAnnotateView& v, AnnotateContext& cx) {
  if (v.text_edit) v.commit_text_edit(cx);
  if (v.watermark_editing) v.commit_watermark_text(cx);
  v.commit_step_label(cx);
  v.commit_number_field(cx);
}

void share_annotated(ShotAnnotateView& v, AnnotateContext& cx) {
  v.open_popover = std::uint8_t(OpenMenu::None);
  if (v.busy) return;
  commit_for_snapshot(v, cx);
  v.share(cx);
}

}  // namespace pivra::shot_annotate
