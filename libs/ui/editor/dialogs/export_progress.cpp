// The running export's panel in the middle of the window: the percent, the
// bar, the worker's last status line and Cancel (also the close button),
// which asks the job to stop; the panel stays until the tick sees the job
// end. It leaves the editor around it usable for previewing.

#include <algorithm>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/overlay_layer.h"

namespace pivra::editor {

namespace {


void cancel_export(EditorView& v) {
  if (v.export_state->export_job) v.jobs.request_cancel(*v.export_state->export_job);
  v.export_state->export_status = manager::t("export-cancelling");
}

}  // namespace

float export_bar_fraction(std::uint8_t percent) { return std::clamp(float(percent) / 100.0f, 0.02f, 1.0f); }

std::optional<HostedDialog> export_progress_dialog(EditorView& v, const FrameInputs& in, Cx& cx) {
  // An audio export keeps the editor busy too, but has no progress to show.
  if (!v.export_state->exporting || !v.export_state->export_job) return std::nullopt;
  const EditorTheme& theme = in.theme;
  const gui::Point offset = v.dialog_offsets[kExportProgressSlot];

  gui::Element title = dialog_title_row("export-progress-title", manager::t("export-in-progress"), "dlg-close-progress",
                                         &cancel_export, kExportProgressSlot, theme, cx);

  gui::Element bar =
      gui::div()
          .id("export-progress-bar")
          .w_full()
          .h(6)
          .rounded_full()
          .bg(theme.control_bg)
          .child(gui::div()
                     .h_full()
                     .rounded_full()
                     .bg(theme.accent)
                     .w(gui::Length::percent(100 * export_bar_fraction(v.export_state->export_percent))));

  gui::Element panel = floating_panel("export-progress-panel", 14, theme)
                           .w(360)
                           .ml(offset.x)
                           .mt(offset.y)
                           .p(16)
                           .gap(10)
                           .child(std::move(title))
                           .child(gui::div().flex_row().justify_end().child(
                               gui::text(fmt::format("{}%", v.export_state->export_percent))
                                   .font_family("SF Mono")
                                   .text_size(12)
                                   .text_color(theme.text_secondary)))
                           .child(std::move(bar));
  if (!v.export_state->export_status.empty())
    panel.child(
        gui::text(v.export_state->export_status).id("export-status").text_size(11).text_color(theme.text_tertiary));
  panel.child(gui::div()
                  .id("export-cancel")
                  .w_full()
                  .h(30)
                  .rounded(8)
                  .border(1)
                  .border_color(theme.border)
                  .flex()
                  .items_center()
                  .justify_center()
                  .cursor(gui::CursorStyle::PointingHand)
                  .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                  .child(gui::text(manager::t("export-cancel")).text_size(12).text_color(theme.text))
                  .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                    cancel_export(view);
                    c.notify();
                  })));

  HostedDialog dialog;
  // The layer around the panel has no handlers: presses beside it reach the editor.
  dialog.view = gui::div().id("export-progress").absolute().inset(0).flex().items_center().justify_center().child(
      std::move(panel));
  return dialog;
}

}  // namespace pivra::editor
