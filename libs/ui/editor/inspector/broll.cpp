// The B-roll tab: the project's full length, then the selected insert's
// panel (its number and delete button, a card naming its media with its
// picture, kind and time range, the placement rows for media with a
// picture and the volume row for media with sound), or a line saying how
// many inserts there are or how to add one, above the library.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/media.h"
#include "ui/services/value_texts.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

using asset::AssetKind;
using toolkit::Icon;

struct KindLook {
  Icon icon;
  const char* label;  // the same English word in every language
};
KindLook kind_look(AssetKind kind) {
  switch (kind) {
    case AssetKind::image: return {Icon::Scan, "Image"};
    case AssetKind::audio: return {Icon::MusicNote, "Audio"};
    case AssetKind::video: break;
  }
  return {Icon::FilmStrip, "Video"};
}

gui::Element delete_button(std::size_t index, const EditorTheme& theme, Cx& cx) {
  return controls::square_hover_button("broll-delete", 26, theme.hover_bg)
      .flex_none()
      .bg(theme.control_bg)
      .tooltip(toolkit::widgets::message_tip("common-delete", theme.tip_colors()))
      .child(toolkit::icon(Icon::Trash, theme.text, 12))
      .on_click(cx.listener<gui::ClickEvent>([index](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
        const std::size_t before = v.project ? v.project->edit.brolls.size() : 0;
        v.remove_broll(index);
        // Told only when an insert went: a stale click removes nothing.
        if (v.project && v.project->edit.brolls.size() < before)
          v.show_toast_text(manager::t("editor-broll-removed"), false);
        c.notify();
      }));
}

}  // namespace

std::string full_length_text(std::uint64_t duration_ms) {
  return manager::t_with_str("editor-full-length", "duration", value_text::clock(duration_ms));
}

gui::Element render_broll_inspector(EditorView& v, std::size_t index, const EditorTheme& theme, Cx& cx) {
  const auto& list = v.project->edit.brolls;
  const broll::BrollSegment b = list[index];
  const asset::Asset* a = v.assets.find(b.asset_id);
  const AssetKind kind = a ? a->kind : AssetKind::video;
  const KindLook look = kind_look(kind);
  const std::string name = a ? a->name : fmt::format("#{}", b.asset_id);
  const Image picture = a ? asset_thumbnail(v, *a, cx) : nullptr;

  gui::Element header =
      gui::div()
          .flex_row()
          .w_full()
          .items_center()
          .justify_between()
          .child(gui::div()
                     .flex_row()
                     .items_center()
                     .gap(6)
                     .child(toolkit::icon(look.icon, theme.accent, 14))
                     .child(gui::text(manager::t_with_u64_pair("editor-segment-index", "index", index + 1, "total",
                                                               std::max<std::uint64_t>(list.size(), 1)))
                                .id("broll-title")
                                .text_size(12)
                                .font_weight(600)
                                .text_color(theme.text)))
          .child(delete_button(index, theme, cx));

  // The media's picture once it has been read, else the stack glyph.
  gui::Element badge = picture ? gui::img(picture).id("broll-thumb").flex_none().w(59).h(36).rounded(4).overflow_hidden()
                               : toolkit::icon(Icon::Stack, theme.text_secondary, 14);
  gui::Element card =
      gui::div()
          .id("broll-card")
          .flex_row()
          .w_full()
          .items_center()
          .gap(8)
          .child(std::move(badge))
          .child(gui::div()
                     .flex_col()
                     .flex_1()
                     .min_w(0)
                     .gap(2)
                     .child(gui::text(name).id("broll-name").truncate().text_size(12).text_color(theme.text))
                     .child(gui::text(fmt::format("{} \u00B7 {}\u2013{}", look.label, value_text::clock(v.on_timeline(b.start_ms)),
                                                  value_text::clock(v.on_timeline(b.end_ms))))
                                .id("broll-meta")
                                .text_size(10)
                                .text_color(theme.text_tertiary)));

  gui::Element column =
      gui::div().id("broll-inspector").flex_col().w_full().gap(10).child(std::move(header)).child(std::move(card));
  if (kind != AssetKind::audio) column = render_media_transform_panel(std::move(column), index, b, theme, cx);
  if (kind != AssetKind::image) column.child(render_broll_row(index, b, kBrollVolumeRow, theme, cx));
  return column;
}

gui::Element render_broll_tab(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  gui::Element column = gui::div().id("broll-tab").flex_col().w_full().gap(12).child(
      gui::text(full_length_text(v.on_timeline(v.duration_ms))).id("broll-length").text_size(12).text_color(theme.text_secondary));
  const std::size_t count = v.project ? v.project->edit.brolls.size() : 0;
  if (v.project && v.selected_broll && *v.selected_broll < count) {
    column.child(render_broll_inspector(v, *v.selected_broll, theme, cx));
  } else {
    column.child(gui::text(count > 0 ? manager::t_with_size("editor-broll-count", "count", count) : manager::t("editor-broll-howto"))
                     .id("broll-hint")
                     .whitespace_normal()
                     .text_size(12)
                     .text_color(theme.text_secondary));
    column.child(render_library(v, theme, cx));
  }
  return column;
}

}  // namespace pivra::editor
