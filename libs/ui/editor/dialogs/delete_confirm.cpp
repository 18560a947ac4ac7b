// The typed-word delete confirmation: a zoom segment or an overlay layer is
// removed only after the user types the word of the interface language
// ("DELETE", "删除"); the delete button stays inert until the trimmed text
// is that word, case and all. The scrim, Cancel and Escape close it.

#include <algorithm>

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/editor/overlay_layer.h"

namespace pivra::editor {

namespace {

// The required word in the language shown; looked up on every frame so
// that a language switch changes it at once.
std::string confirm_word() { return manager::t("confirm-type-word"); }

void close_confirm(EditorView& v) {
  v.delete_confirm.reset();
  v.marked_range.reset();
}

gui::Element button(const char* id) {
  return gui::div().id(id).h(32).px(12).rounded(8).flex().items_center();
}

}  // namespace

bool delete_word_matches(std::string_view typed) { return base::trim_unicode_space(typed) == confirm_word(); }

void EditorView::confirm_delete_word(Cx& cx) {
  if (!delete_confirm) return;
  if (!delete_word_matches(delete_confirm->typed)) return;
  const DeleteConfirm target = *delete_confirm;
  close_confirm(*this);
  if (target.overlay) {
    selected_overlays = {target.index};
    selected_overlay = target.index;
    delete_selected_mask();
  } else if (project && target.index < project->edit.zooms.size()) {
    snapshot_for_undo();
    auto& zooms = project->edit.zooms;
    zooms.erase(zooms.begin() + static_cast<std::ptrdiff_t>(target.index));
    selected_zoom.reset();
    diag::log(fmt::format("op: delete zoom {} (confirmed)", target.index));
    save_edit();
  }
  cx.notify();
}

void EditorView::open_mask_delete_confirm(std::size_t overlay) { begin_delete_confirm(overlay, true); }

std::optional<HostedDialog> delete_confirm_dialog(EditorView& v, const FrameInputs& in, Cx& cx) {
  if (!v.delete_confirm) return std::nullopt;
  const EditorTheme& theme = in.theme;
  const std::string word = confirm_word();
  const bool matches = delete_word_matches(v.delete_confirm->typed);
  const std::string& typed = v.delete_confirm->typed;

  gui::Element field = dialog_text_field("delete-confirm-input", typed, v.text_selection, theme, cx);

  // Inert until the word matches; its label stays legible meanwhile.
  gui::Element ok = button("delete-confirm-ok")
                        .bg(matches ? theme.danger_alt : theme.hover_bg)
                        .child(gui::text(manager::t("editor-delete-segment"))
                                   .text_size(12)
                                   .font_weight(600)
                                   .text_color(matches ? theme.on_accent : theme.text_tertiary));
  if (matches) {
    ok.cursor(gui::CursorStyle::PointingHand)
        .on_click(cx.listener<gui::ClickEvent>(
            [](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) { view.confirm_delete_word(c); }));
  }

  gui::Element card =
      gui::div()
          .id("delete-confirm-card")
          .w(360)
          .rounded(12)
          .bg(theme.panel_bg)
          .border(1)
          .border_color(theme.divider)
          .p(16)
          .flex_col()
          .gap(12)
          .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.40f}, {0, 10}, 28, 0})
          .occlude()
          .child(gui::text(manager::t("confirm-delete-title")).text_size(15).font_weight(600).text_color(theme.text))
          .child(gui::text(manager::t_with_str("confirm-type-hint", "word", word))
                     .text_size(12)
                     .text_color(theme.text_secondary))
          .child(std::move(field))
          .child(gui::div()
                     .flex_row()
                     .gap(8)
                     .justify_end()
                     .child(button("delete-confirm-cancel")
                                .bg(theme.hover_bg)
                                .cursor(gui::CursorStyle::PointingHand)
                                .on_click(cx.listener<gui::ClickEvent>(
                                    [](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                                      close_confirm(view);
                                      c.notify();
                                    }))
                                .child(gui::text(manager::t("common-cancel")).text_size(12).text_color(theme.text_secondary)))
                     .child(std::move(ok)));

  // The card sits centred over the scrim, which the host lays beneath it.
  HostedDialog dialog;
  dialog.view = gui::div().id("delete-confirm").absolute().inset(0).flex().items_center().justify_center().child(std::move(card));
  dialog.dismiss = &close_confirm;
  dialog.dim = true;
  dialog.backdrop_id = "delete-confirm-scrim";
  return dialog;
}

}  // namespace pivra::editor
