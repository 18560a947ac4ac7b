// The Markers tab: how many markers there are, one row per marker (its
// kind's dot, its label or else its kind's name, its time range and its
// note) that selects it, then the selected marker's kind, label and note
// with its Start and End, and a line saying what markers are for.

#include <fmt/format.h>

#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/bodies.h"
#include "ui/editor/markers.h"

namespace pivra::editor {

namespace {

// Over the inspector's own controls, under the editor's menus and dialogs.
constexpr int kKindMenuLayer = 40;

std::string row_title(const marker::Marker& m) {
  const std::string_view label = base::trim_unicode_space(m.label);
  return label.empty() ? marker_kind_label(m.kind) : std::string(label);
}

gui::Element marker_row(const marker::Marker& m, std::size_t index, bool selected, const EditorTheme& theme, Cx& cx) {
  gui::Element text =
      gui::div()
          .flex_col()
          .flex_1()
          .min_w(0)
          .gap(2)
          .child(gui::text(row_title(m)).text_size(12).text_color(theme.text).truncate());
  // The times and the note share a line: every row is as tall as the others.
  gui::Element second = gui::div().flex_row().items_center().gap(6).min_w(0).child(
      gui::text(fmt::format("{}\u2013{}", marker_time_text(m.start_ms), marker_time_text(m.end_ms)))
          .flex_none()
          .font_family("SF Mono")
          .text_size(10)
          .text_color(theme.text_secondary));
  if (const std::string_view note = base::trim_unicode_space(m.note); !note.empty())
    second.child(gui::text(std::string(note)).flex_1().min_w(0).text_size(10).text_color(theme.text_secondary).truncate());
  text.child(std::move(second));
  gui::Element row = gui::div()
                         .id("mk-row", index)
                         .w_full()
                         .py(6)
                         .px(8)
                         .rounded(6)
                         .flex_row()
                         .items_center()
                         .gap(8)
                         .cursor(gui::CursorStyle::PointingHand)
                         .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                         .child(marker_kind_dot(m.kind))
                         .child(std::move(text))
                         .on_click(cx.listener<gui::ClickEvent>(
                             [index](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
                               v.select_marker(index, c);
                               c.notify();
                             }));
  if (selected) row.bg(theme.accent_active_bg);
  return row;
}

}  // namespace

gui::Element render_marker_tab(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  const std::size_t count = v.project ? v.project->edit.markers.size() : 0;
  gui::Element column = gui::div().id("marker-tab").flex_col().w_full().gap(12).child(
      gui::text(count > 0 ? manager::t_with_size("marker-list-count", "count", count) : manager::t("marker-list-empty"))
          .id("mk-count")
          .text_size(12)
          .font_weight(600)
          .text_color(theme.text_secondary));
  if (count > 0) {
    // Only the rows the inspector shows are built.
    column.child(gui::view_list(cx, "mk-list", count, [theme](EditorView& view, std::size_t i, Cx& c) {
                   if (!view.project || i >= view.project->edit.markers.size()) return gui::div();
                   return gui::div().pb(2).child(
                       marker_row(view.on_timeline(view.project->edit.markers[i]), i, view.selected_marker == i, theme, c));
                 }).w_full());
  }
  if (v.selected_marker && *v.selected_marker < count)
    column.child(marker_editor_rows(v, *v.selected_marker, "mk-insp-", kKindMenuLayer, theme, cx));
  return std::move(column).child(gui::text(manager::t("marker-hint"))
                                     .id("mk-hint")
                                     .whitespace_normal()
                                     .text_size(11)
                                     .text_color(theme.text_tertiary));
}

}  // namespace pivra::editor
