// The controls that edit one marker, shared by the inspector's Markers tab
// and the marker dialog: the kind menu, the label and note fields and the
// Start and End readouts. Both places build them from the one row table
// below; only the ids' prefix and the open menu's layer differ.

#include <fmt/format.h>

#include "base/utf8.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/markers.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

gui::Element caption(const char* id, const EditorTheme& theme) {
  return gui::text(manager::t(id)).text_size(11).text_color(theme.text_tertiary);
}

template <class F>
gui::Listener<gui::ClickEvent> on_click(Cx& cx, F act) {
  return cx.listener<gui::ClickEvent>([act](EditorView& v, const gui::ClickEvent& e, gui::Window&, Cx& c) {
    act(v, e);
    c.notify();
  });
}

gui::Element kind_menu(EditorView& v, std::size_t index, MarkerKind kind, const std::string& id, int menu_priority,
                       const EditorTheme& theme, Cx& cx) {
  const bool open = v.marker_ui->marker_kind_menu_open;
  gui::Element wrapper = gui::div().relative().w_full();
  wrapper.child(gui::div()
                    .id(id)
                    .w_full()
                    .flex_none()
                    .h(32)
                    .px(10)
                    .flex_row()
                    .items_center()
                    .justify_between()
                    .gap(8)
                    .rounded(8)
                    .bg(theme.control_bg)
                    .border(1)
                    .border_color(open ? theme.accent : marker_kind_color(kind))
                    .cursor(gui::CursorStyle::PointingHand)
                    .child(gui::div().flex_row().items_center().gap(8).child(marker_kind_dot(kind)).child(
                        gui::text(marker_kind_label(kind)).text_size(12).text_color(theme.text)))
                    .child(toolkit::icon(toolkit::Icon::CaretDown, theme.text_tertiary, 12))
                    .on_click(on_click(cx, [](EditorView& view, const gui::ClickEvent&) { toggle_marker_kind_menu(view); })));
  if (!open) return wrapper;
  gui::Element menu = gui::div()
                          .id(id + "-menu")
                          .absolute()
                          .top(36)
                          .left(0)
                          .right(0)
                          .rounded(8)
                          .bg(theme.panel_bg)
                          .border(1)
                          .border_color(theme.border)
                          .p(4)
                          .shadow(gui::BoxShadow{gui::hsla(270.0f / 360.0f, 0.40f, 0.10f, 0.35f), {0, 6}, 16, 0})
                          .flex_col()
                          .occlude();
  for (std::size_t k = 0; k < kMarkerKinds; ++k) {
    const MarkerKind item = static_cast<MarkerKind>(k);
    menu.child(gui::div()
                   .id(fmt::format("{}-opt-{}", id, marker_kind_name(item)))
                   .flex_none()
                   .h(28)
                   .px(8)
                   .flex_row()
                   .items_center()
                   .gap(8)
                   .rounded(6)
                   .bg(item == kind ? theme.accent_active_bg : theme.panel_bg)
                   .hover([c = theme.accent_tint](gui::StyleRefinement& s) { s.bg(c); })
                   .cursor(gui::CursorStyle::PointingHand)
                   .tooltip(toolkit::widgets::marker_kind_tip(k, theme.tip_colors()))
                   .child(marker_kind_dot(item))
                   .child(gui::text(marker_kind_label(item)).text_size(12).text_color(theme.text))
                   .on_click(on_click(cx, [index, item](EditorView& view, const gui::ClickEvent&) {
                     set_marker_kind(view, index, item);
                   })));
  }
  // Over the fields below it without moving them.
  return std::move(wrapper).child(toolkit::widgets::fade_slide_in(std::move(menu), id + "-kind-in").priority(menu_priority));
}

gui::Element text_field(EditorView& v, const std::string& id, std::size_t index, std::uint8_t which,
                        const std::string& stored, const char* placeholder, const EditorTheme& theme, Cx& cx) {
  const bool active = v.marker_text_input && v.marker_text_input->which == which && v.marker_text_input->marker == index;
  const std::string& text = active ? v.marker_text_input->text : stored;
  const std::size_t chars = base::utf8_char_count(text);
  gui::Element field = gui::div()
                           .id(id)
                           .min_h(28)
                           .py(6)
                           .px(8)
                           .rounded(6)
                           .bg(theme.panel_bg)
                           .border(1)
                           .border_color(active ? theme.accent : theme.border)
                           .cursor(gui::CursorStyle::IBeam)
                           .on_click(on_click(cx, [index, which](EditorView& view, const gui::ClickEvent& e) {
                             click_marker_text_field(view, index, which, e.up.click_count);
                           }));
  if (text.empty() && !active) {
    field.child(gui::text(manager::t(placeholder)).text_size(12).text_color(theme.text_tertiary));
  } else {
    field.child(toolkit::textinput::input_line(text, active, std::min<std::size_t>(v.text_selection.end, chars),
                                               std::min<std::size_t>(v.text_selection.start, chars), theme.tip_colors())
                    .text_size(12)
                    .text_color(theme.text));
  }
  return field;
}

gui::Element time_readout(const char* label, std::uint64_t ms, const EditorTheme& theme) {
  return gui::div().flex_1().flex_col().gap(4).child(caption(label, theme)).child(
      gui::div().h(26).px(8).rounded(6).bg(theme.control_bg).flex().items_center().child(
          gui::text(marker_time_text(ms)).font_family("SF Mono").text_size(11).text_color(theme.text)));
}

// The editing rows, top to bottom: each a caption over its control, the id
// of the control being the place's prefix and the row's suffix.
enum class RowControl : std::uint8_t { Kind, Label, Note };
struct EditorRow {
  const char* caption;
  const char* suffix;
  RowControl control;
  const char* placeholder;
};
constexpr EditorRow kEditorRows[] = {
    {"marker-type", "kind", RowControl::Kind, nullptr},
    {"marker-label", "label", RowControl::Label, "marker-label-placeholder"},
    {"marker-note-field", "note", RowControl::Note, "marker-note-placeholder"},
};

}  // namespace

gui::Element marker_kind_dot(MarkerKind kind) {
  return gui::div().flex_none().size(8).rounded_full().bg(marker_kind_color(kind));
}

gui::Element marker_editor_rows(EditorView& v, std::size_t index, std::string_view prefix, int menu_priority,
                                const EditorTheme& theme, Cx& cx) {
  gui::Element column = gui::div().w_full().flex_col().gap(10);
  if (!v.project || index >= v.project->edit.markers.size()) return column;
  const marker::Marker& m = v.project->edit.markers[index];
  for (const EditorRow& row : kEditorRows) {
    const std::string id = fmt::format("{}{}", prefix, row.suffix);
    column.child(caption(row.caption, theme));
    switch (row.control) {
      case RowControl::Kind: column.child(kind_menu(v, index, m.kind, id, menu_priority, theme, cx)); break;
      case RowControl::Label: column.child(text_field(v, id, index, 0, m.label, row.placeholder, theme, cx)); break;
      case RowControl::Note: column.child(text_field(v, id, index, 1, m.note, row.placeholder, theme, cx)); break;
    }
  }
  return std::move(column).child(gui::div()
                                     .flex_row()
                                     .gap(8)
                                     .child(time_readout("common-start", v.on_timeline(m.start_ms), theme))
                                     .child(time_readout("common-end", v.on_timeline(m.end_ms), theme)));
}

}  // namespace pivra::editor
