// The custom transition duration dialog: a number of milliseconds typed for
// the selected transition, held to what its neighbouring clips allow. The
// typed text is the inline field edit of the transition's duration; Done
// (or Enter) applies it as one undo step, Cancel, the close button or
// Escape drop it.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/clip_ops.h"
#include "ui/editor/dialogs/transition_duration.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

using toolkit::Icon;

std::uint64_t custom_duration_ceiling(const EditorView& v) {
  if (!v.project || !v.selected_cut) return project::kMaxTransitionMs;
  return transition_ceiling(v.project->edit, *v.selected_cut);
}

void open_custom_transition_duration(EditorView& v) {
  v.transition_duration_menu_open = false;
  v.transition_custom_open = true;
  v.begin_inline_edit(FieldId::TransitionDuration);
}

void finish_custom_duration(EditorView& v, bool apply) {
  if (apply) {
    v.snapshot_for_undo();
    v.commit_inline_edit();
    v.commit_undo_snapshot();  // a text that changed nothing leaves no step
  } else if (v.inline_edit && v.inline_edit->field == FieldId::TransitionDuration) {
    v.inline_edit.reset();
  }
  v.transition_custom_open = false;
}

bool custom_duration_key(EditorView& v, const std::string& key) {
  if (!v.transition_custom_open) return false;
  if (key == "enter" || key == "return") finish_custom_duration(v, true);
  else if (key == "escape") finish_custom_duration(v, false);
  else return false;
  return true;
}

namespace {

gui::Element button(const char* id, const char* label, bool primary, bool apply, const EditorTheme& theme, Cx& cx) {
  return gui::div()
      .id(id)
      .h(32)
      .px(14)
      .rounded(8)
      .flex()
      .items_center()
      .justify_center()
      .bg(primary ? theme.accent : theme.control_bg)
      .hover([c = primary ? theme.accent_hover : theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .cursor(gui::CursorStyle::PointingHand)
      .child(gui::text(manager::t(label)).text_size(13).font_weight(500).text_color(primary ? theme.on_accent : theme.text))
      .on_click(cx.listener<gui::ClickEvent>([apply](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
        finish_custom_duration(v, apply);
        c.notify();
      }));
}

}  // namespace

gui::Element render_transition_duration_dialog(EditorView& v, gui::Size window, const EditorTheme& theme, Cx& cx) {
  const bool editing = v.inline_edit && v.inline_edit->field == FieldId::TransitionDuration;
  const std::string text = editing ? v.inline_edit->text : std::string("400");
  const std::uint64_t most = custom_duration_ceiling(v);
  const auto tips = theme.tip_colors();

  gui::Element title_row =
      gui::div()
          .flex_row()
          .items_center()
          .justify_between()
          .child(gui::text(manager::t("transition-duration-custom-title"))
                     .id("tr-custom-title")
                     .text_size(14)
                     .font_weight(600)
                     .text_color(theme.text))
          .child(controls::square_hover_button("dlg-close-transition", 28, theme.hover_bg)
                     .tooltip(toolkit::widgets::message_tip("common-close", tips))
                     .child(toolkit::icon(Icon::X, theme.text_secondary, 14))
                     .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                       finish_custom_duration(view, false);
                       c.notify();
                     })));
  const std::string hint = manager::translate(
      "transition-duration-custom-hint", {{"min", manager::number(kShortestTransitionMs)}, {"max", manager::number(most)}});
  gui::Element input =
      gui::div()
          .id("tr-custom-in")
          .h(36)
          .px(10)
          .rounded(8)
          .border(1)
          .border_color(editing ? theme.accent : theme.border)
          .bg(theme.control_bg)
          .flex_row()
          .items_center()
          .gap(6)
          .cursor(gui::CursorStyle::IBeam)
          .child(gui::div().flex_1().min_w(0).child(
              toolkit::textinput::input_line(text, editing, std::size_t(v.text_selection.end),
                                             std::size_t(v.text_selection.start), tips)
                  .id("tr-custom-text")
                  .text_size(13)
                  .text_color(theme.text)))
          .child(gui::text("ms").text_size(12).text_color(theme.text_tertiary))
          .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent& e, gui::Window&, Cx& c) {
            if (!view.inline_edit || view.inline_edit->field != FieldId::TransitionDuration)
              view.begin_inline_edit(FieldId::TransitionDuration);
            if (e.down.click_count >= 2) view.select_all_text();
            c.notify();
          }));
  gui::Element panel =
      gui::div()
          .id("tr-custom-dialog")
          .absolute()
          .left(std::max((window.width - kCustomDurationWidth) / 2, 8.0f))
          .top(std::max(window.height * 0.28f - v.menu_height, 8.0f))
          .w(kCustomDurationWidth)
          .p(18)
          .rounded(14)
          .bg(theme.panel_bg)
          .border(1)
          .border_color(theme.border)
          .shadow(gui::BoxShadow{gui::rgba(0x00000066), {0, 12}, 32, 0})
          .flex_col()
          .gap(12)
          .occlude()
          .child(std::move(title_row))
          .child(gui::text(hint).text_size(12).text_color(theme.text_secondary))
          .child(std::move(input))
          .child(gui::div()
                     .flex_row()
                     .justify_end()
                     .gap(8)
                     .child(button("tr-custom-cancel", "common-cancel", false, false, theme, cx))
                     .child(button("tr-custom-ok", "common-done", true, true, theme, cx)));
  return panel;
}

std::optional<HostedDialog> transition_duration_dialog(EditorView& v, const FrameInputs& in, Cx& cx) {
  if (!v.transition_custom_open) return std::nullopt;
  // A floating dialog: a press beside it leaves it open.
  const gui::Size window{in.viewport.width, in.viewport.height + v.menu_height};
  return HostedDialog{render_transition_duration_dialog(v, window, in.theme, cx), nullptr, false, {}};
}

}  // namespace pivra::editor
