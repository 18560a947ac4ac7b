// The Transition tab: the kind of the selected cut's transition (13 tiles,
// each its icon and name),
// its duration (six presets up to what the neighbouring clips allow, and
// "Custom…", which opens the duration dialog), and its removal. Without a
// selected transition the tab says how to add one.

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/clip_ops.h"
#include "ui/editor/dialogs/transition_duration.h"
#include "ui/editor/inspector/bodies.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

using toolkit::Icon;

void EditorView::set_transition_kind(std::size_t cut, project::TransitionKind kind) {
  if (!project || !transition_at(project->edit, cut)) return;
  snapshot_for_undo();
  transition_at(project->edit, cut)->kind = kind;
  save_edit();
}

void EditorView::delete_transition(std::size_t cut) {
  if (!project) return;
  snapshot_for_undo();
  base::erase_if(project->edit.transitions, [cut](const project::ClipTransition& t) { return t.boundary == cut; });
  if (selected_cut == cut) selected_cut.reset();
  transition_frames.erase(cut);
  save_edit();
}

namespace {

gui::Element kind_tile(project::TransitionKind kind, bool selected, std::size_t cut, const EditorTheme& theme, Cx& cx) {
  const TransitionKindLook& look = transition_kind_look(kind);
  return gui::div()
      .id(fmt::format("tr-k-{}", look.code))
      .rounded(8)
      .border(1)
      .border_color(selected ? theme.accent : theme.border)
      .bg(selected ? theme.accent_active_bg : theme.hover_bg)
      .cursor(gui::CursorStyle::PointingHand)
      .child(transition_kind_face(kind, selected ? theme.accent : theme.text_secondary, 28))
      .on_click(controls::transition_kind_tile_click(cx, cut, kind));
}

template <class F>
gui::Listener<gui::MouseDownEvent> menu_press(Cx& cx, F act) {
  // The menu stops presses from reaching what lies under it, so its rows act on the press.
  return cx.listener<gui::MouseDownEvent>([act](EditorView& v, const gui::MouseDownEvent&, gui::Window& w, Cx& c) {
    w.stop_propagation();
    act(v);
    c.notify();
  });
}

gui::Element duration_row(std::string id, std::string label, bool current, bool enabled, const EditorTheme& theme) {
  gui::Element row = gui::div()
                         .id(std::move(id))
                         .flex_none()
                         .h(30)
                         .px(10)
                         .rounded(8)
                         .flex_row()
                         .items_center()
                         .child(gui::text(std::move(label)).text_size(12).text_color(enabled ? theme.text : theme.text_tertiary));
  if (current) row.bg(theme.accent_tint);
  if (enabled) row.cursor(gui::CursorStyle::PointingHand).hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); });
  return row;
}

gui::Element duration_menu(std::size_t cut, std::uint64_t current, std::uint64_t most, const EditorTheme& theme, Cx& cx) {
  gui::Element menu = gui::div()
                          .id("tr-dur-menu")
                          .absolute()
                          .top(36)
                          .left(0)
                          .right(0)
                          // A floating box is not measured from its rows: its height is theirs.
                          .h(2 + 4 + 7 * 30 + 9 + 4)
                          .p(4)
                          .rounded(10)
                          .bg(theme.window_bg)
                          .border(1)
                          .border_color(theme.border)
                          .shadow(gui::BoxShadow{gui::rgba(0x00000047), {0, 6}, 16, 0})
                          .flex_col()
                          .occlude()
                          .on_mouse_down(gui::MouseButton::Left,
                                         [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); });
  bool preset = false;
  for (const std::uint64_t p : kTransitionPresetsMs) {
    preset = preset || p == current;
    gui::Element row = duration_row(fmt::format("tr-dur-{}", p), manager::t_with_u64("transition-duration-ms", "ms", p),
                                     p == current, p <= most, theme);
    if (p <= most) row.on_mouse_down(gui::MouseButton::Left, menu_press(cx, [cut, p](EditorView& v) {
      set_transition_duration(v, cut, p);
    }));
    menu.child(std::move(row));
  }
  menu.child(gui::div().flex_none().h(1).my(4).mx(6).bg(theme.border));
  gui::Element custom = duration_row("tr-dur-custom", manager::t("transition-duration-custom"), !preset, true, theme);
  custom.on_mouse_down(gui::MouseButton::Left, menu_press(cx, [](EditorView& v) { open_custom_transition_duration(v); }));
  menu.child(std::move(custom));
  return gui::deferred(toolkit::widgets::fade_in_maybe_slide(std::move(menu), "tr-dur-in", true), kContextMenuLayer);
}

}  // namespace

gui::Element render_transitions_panel(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  const project::ClipTransition* t = v.project && v.selected_cut ? transition_at(v.project->edit, *v.selected_cut) : nullptr;
  if (!t) {
    return gui::div().id("tr-empty").flex_col().gap(8).child(
        gui::text(manager::t("transition-empty")).text_size(12).text_color(theme.text_secondary));
  }
  const std::size_t cut = *v.selected_cut;
  const std::uint64_t most = project::max_transition_ms(v.project->edit.clips, cut, v.project->edit.transitions);

  // The kinds are one stop of the focus ring, stepped with the arrows: the grid wears the mark.
  gui::Element kinds = controls::focus_border(
      gui::div().flex_col().gap(4).p(2).rounded(8).children(transition_kind_grid(
          [&](project::TransitionKind kind) { return kind_tile(kind, kind == t->kind, cut, theme, cx); })),
      controls::has_focus(v, InspectorFocus{InspectorFocus::Cycle{12}}), theme);

  const bool open = v.transition_duration_menu_open;
  gui::Element trigger =
      gui::div()
          .id("tr-dur")
          .w_full()
          .h(32)
          .px(10)
          .rounded(8)
          .border(1)
          .border_color(open ? theme.accent : theme.border)
          .bg(open ? theme.control_bg : theme.hover_bg)
          .flex_row()
          .items_center()
          .justify_between()
          .cursor(gui::CursorStyle::PointingHand)
          .child(gui::text(manager::t_with_u64("transition-duration-ms", "ms", t->duration_ms)).text_size(12).text_color(theme.text))
          .child(toolkit::icon(Icon::CaretDown, theme.text_tertiary, 12))
          .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            const bool was = view.transition_duration_menu_open;
            view.clear_interaction();
            view.transition_duration_menu_open = !was;
            c.notify();
          }));
  gui::Element duration = gui::div().relative().w_full().child(controls::focus_ring(
      std::move(trigger), controls::has_focus(v, InspectorFocus{InspectorFocus::Field{FieldId::TransitionDuration}}), theme));
  if (open) duration.child(duration_menu(cut, t->duration_ms, most, theme, cx));

  gui::Element remove =
      gui::div()
          .id("tr-delete")
          .h(28)
          .px(10)
          .rounded(6)
          .bg(theme.hover_bg)
          .hover([c = theme.control_bg](gui::StyleRefinement& s) { s.bg(c); })
          .flex_row()
          .items_center()
          .cursor(gui::CursorStyle::PointingHand)
          .child(gui::text(manager::t("transition-delete")).text_size(12).text_color(theme.danger))
          .on_click(cx.listener<gui::ClickEvent>([cut](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            view.delete_transition(cut);
            view.show_toast(manager::t("transition-deleted"));
            c.notify();
          }));
  remove = controls::focus_ring(std::move(remove), controls::has_focus(v, InspectorFocus{InspectorFocus::Action{9}}), theme);

  return gui::div()
      .id("tr-panel")
      .flex_col()
      .gap(12)
      .child(controls::section_title(manager::t("transition-kind"), theme))
      .child(std::move(kinds))
      .child(controls::section_title(manager::t("transition-duration"), theme))
      .child(std::move(duration))
      .child(std::move(remove))
      .child(controls::section_title(manager::t("transition-hint"), theme));
}

}  // namespace pivra::editor
