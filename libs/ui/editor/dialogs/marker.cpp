// The marker dialog: one marker's kind (a menu of the eight kinds), label
// and note (typed in place, written when typing ends) and its start and end,
// in a card over the dimmed editor. Done, the close button, a press beside
// the card and Escape close it, keeping what was typed.

#include "i18n/manager.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/markers.h"
#include "ui/editor/overlay_layer.h"

namespace pivra::editor {

std::optional<HostedDialog> marker_dialog(EditorView& v, const FrameInputs& in, Cx& cx) {
  if (!v.marker_ui->marker_dialog || !v.project || *v.marker_ui->marker_dialog >= v.project->edit.markers.size())
    return std::nullopt;
  const std::size_t index = *v.marker_ui->marker_dialog;
  const EditorTheme& theme = in.theme;
  const gui::Point offset = v.dialog_offsets[kMarkerDialogSlot];

  // Dragged by its title; it opens again where it was left.
  gui::Element title = dialog_title_row("marker-dlg-title", manager::t("marker-edit-title"), "dlg-close-marker",
                                        &close_marker_dialog, kMarkerDialogSlot, theme, cx);

  gui::Element card =
      gui::div()
          .id("marker-edit-card")
          .w(360)
          .relative()
          .left(offset.x)
          .top(offset.y)
          .flex_col()
          .gap(10)
          .p(16)
          .rounded(12)
          .bg(theme.panel_bg)
          .border(1)
          .border_color(theme.border)
          .shadow(gui::BoxShadow{gui::hsla(270.0f / 360.0f, 0.40f, 0.10f, 0.45f), {0, 10}, 24, 0})
          .occlude()
          .child(std::move(title))
          // Over the fields below it, the open kind menu is above the rest of the dialog.
          .child(marker_editor_rows(v, index, "mk-sheet-", dialog_priority(DialogSlot::Marker) + 5, theme, cx))
          .child(gui::div()
                     .id("mk-done")
                     .w_full()
                     .h(32)
                     .rounded(8)
                     .bg(theme.accent)
                     .flex()
                     .items_center()
                     .justify_center()
                     .cursor(gui::CursorStyle::PointingHand)
                     .child(gui::text(manager::t("common-done")).text_size(13).font_weight(600).text_color(theme.on_accent))
                     .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                       close_marker_dialog(view);
                       c.notify();
                     })));

  HostedDialog dialog;
  dialog.view = gui::div().id("marker-edit").absolute().inset(0).flex().items_center().justify_center().child(std::move(card));
  dialog.dismiss = &close_marker_dialog;
  dialog.dim = true;
  dialog.backdrop_id = "marker-edit-sheet";
  return dialog;
}

}  // namespace pivra::editor
