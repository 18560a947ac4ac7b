// The floating layer of the editor's body, over the workspace and the
// timeline: the status toast (lower right, with its copy and close
// buttons; its countdown pauses under the pointer) and the context menus
// the timeline opens, each anchored where its right press was.

#include <algorithm>

#include "gui/clipboard.h"
#include "i18n/manager.h"
#include "ui/editor/markers.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/panels.h"
#include "ui/editor/timeline/clip_menu.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/toast_state.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

using toolkit::Icon;

namespace {

void copy_toast(EditorView& v, Cx& cx) {
  if (!v.toast_state->toast_text) return;
  gui::write_clipboard_text(*v.toast_state->toast_text);
  v.toast_state->toast_copied = true;
  cx.notify();
}

void close_toast(EditorView& v, Cx& cx) {
  v.toast_state->toast_text.reset();
  v.toast_state->toast_action.reset();
  v.toast_state->toast_shown_at.reset();
  v.toast_state->toast_hovered = false;
  v.toast_state->toast_copied = false;
  cx.notify();
}

gui::Element toast_button(const char* id, Icon icon, gui::Rgba color, const EditorTheme& theme) {
  return gui::div()
      .id(id)
      .size(22)
      .rounded(6)
      .flex_none()
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .child(toolkit::icon(icon, color, 12));
}

}  // namespace

gui::Element render_toast(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const bool error = v.toast_state->toast_is_error;
  const std::string copy_label = manager::t(v.toast_state->toast_copied ? "common-copied" : "common-copy");
  const auto copy = [](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) { copy_toast(view, c); };

  gui::Element toast = gui::div()
                           .id("editor-toast")
                           .absolute()
                           .right(20)
                           .bottom(20)
                           .max_w(420)
                           .py(12)
                           .px(14)
                           .rounded(12)
                           .bg(theme.panel_bg)
                           .border(1)
                           .border_color(error ? theme.danger_alt : theme.divider)
                           .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, 0.45f}, {0, 8}, 24, 0})
                           .flex_col()
                           .gap(8)
                           .occlude()
                           .priority(kToastLayer)
                           .on_hover([self = v.self](bool hovered, gui::Window&, gui::App& app) {
                             (void)self.update(app, [hovered](EditorView& view, Cx& c) {
                               // The countdown stops under the pointer and goes on with what was left.
                               if (hovered && view.toast_state->toast_shown_at) {
                                 const auto spent = view.now() - *view.toast_state->toast_shown_at;
                                 view.toast_state->toast_duration =
                                     std::max(view.toast_state->toast_duration - spent, Clock::duration::zero());
                                 view.toast_state->toast_shown_at.reset();
                               } else if (!hovered && view.toast_state->toast_text &&
                                          !view.toast_state->toast_shown_at) {
                                 view.toast_state->toast_shown_at = view.now();
                               }
                               view.toast_state->toast_hovered = hovered;
                               c.notify();
                             });
                           });
  // The message beside its icon and buttons; an action goes under it, so
  // that a long message (a folder's whole path and why) keeps a wide column.
  gui::Element line = gui::div().flex_row().items_start().gap(10);
  if (error) line.child(gui::div().mt(1).flex_none().child(toolkit::icon(Icon::Warning, theme.danger_alt, 16)));
  line.child(gui::div()
                 .id("editor-toast-msg")
                 .flex_1()
                 .min_w(0)
                 .cursor(gui::CursorStyle::PointingHand)
                 .tooltip(toolkit::widgets::text_tip(copy_label, theme.tip_colors()))
                 .on_click(cx.listener<gui::ClickEvent>(copy))
                 .child(gui::text(*v.toast_state->toast_text)
                            .text_size(13)
                            .font_weight(500)
                            .text_color(error ? theme.danger_alt : theme.text)));
  line.child(toast_button("editor-toast-copy", v.toast_state->toast_copied ? Icon::Check : Icon::Copy,
                          v.toast_state->toast_copied ? theme.text : theme.text_secondary, theme)
                 .tooltip(toolkit::widgets::message_tip(v.toast_state->toast_copied ? "common-copied" : "common-copy",
                                                         theme.tip_colors()))
                 .on_click(cx.listener<gui::ClickEvent>(copy)));
  line.child(toast_button("editor-toast-close", Icon::X, theme.text_secondary, theme)
                 .on_click(cx.listener<gui::ClickEvent>(
                     [](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) { close_toast(view, c); })));
  toast.child(std::move(line));
  if (v.toast_state->toast_action) {
    toast.child(gui::div()
                    .flex_row()
                    .pl(error ? 26 : 0)
                    .child(gui::div()
                               .id("editor-toast-action")
                               .flex_none()
                               .h(22)
                               .px(8)
                               .rounded(6)
                               .bg(theme.control_bg)
                               .flex()
                               .items_center()
                               .cursor(gui::CursorStyle::PointingHand)
                               .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
                               .child(gui::text(manager::t(v.toast_state->toast_action->label_id))
                                          .text_size(12)
                                          .text_color(theme.text)
                                          .whitespace_nowrap())
                               .on_click(cx.listener<gui::ClickEvent>(
                                   [](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                                     if (!view.toast_state->toast_action) return;
                                     const auto run = view.toast_state->toast_action->run;
                                     close_toast(view, c);
                                     run(view, c);
                                   }))));
  }
  return toast;
}

gui::Point menu_anchor(const std::optional<MenuAt>& menu, gui::Size window, float default_y) {
  if (menu && (menu->at.x != 0 || menu->at.y != 0)) return menu->at;
  return {0.45f * window.width, default_y * window.height};
}

namespace {

// The zoom and overlay chips' menus: their entries as data, drawn in the
// window at the right press, placed by their nominal sizes.
struct ChipMenu {
  std::optional<MenuAt> EditorView::*open;
  std::optional<gui::Menu> (*entries)(const EditorView&, std::size_t, gui::WeakEntity<EditorView>);
  const char* id;
  gui::Size nominal;
};
constexpr ChipMenu kChipMenus[] = {
    {&EditorView::overlay_menu, &overlay_menu_for, "overlay-menu", {200, 280}},
    {&EditorView::zoom_menu, &zoom_menu_for, "zoom-menu", {200, 188}},
    {&EditorView::marker_menu, &marker_menu_for, "marker-menu", {160, 108}},
    {&EditorView::caption_menu, &caption_menu_for, "caption-menu", {180, 108}},
    {&EditorView::cut_menu, &transition_menu_for, "transition-menu", {180, 80}},
};

}  // namespace

void drop_stale_menus(EditorView& v, Cx& cx) {
  if (v.clip_menu && (!v.project || v.clip_menu->index >= v.project->edit.clips.size()))
    v.clip_menu.reset();
  for (const ChipMenu& m : kChipMenus) {
    std::optional<MenuAt>& open = v.*m.open;
    if (open && !m.entries(v, open->index, cx.weak_entity())) open.reset();
  }
}

void add_context_menus(EditorView& v, const FrameInputs& in, gui::Element& layer, Cx& cx) {
  const gui::Size window{in.viewport.width, in.viewport.height + v.menu_height};
  if (v.project && v.clip_menu && v.clip_menu->index < v.project->edit.clips.size()) {
    const auto& clips = v.project->edit.clips;
    const std::size_t i = v.clip_menu->index;
    ClipMenuInputs menu;
    menu.index = i;
    menu.clip_count = clips.size();
    menu.resettable = clip_resettable(clips, i, v.duration_ms);
    menu.submenu = v.clip_menu_state;
    if (const state::AppState* st = v.app_state.read(cx.app())) menu.shortcuts = st->settings.shortcuts.editing;
    menu.speed = clips[i].speed;
    menu.volume = clips[i].volume;
    menu.anchor = menu_anchor(v.clip_menu, window, 0.62f);
    menu.window = window;
    layer.child(render_clip_menu(v, menu, in.theme, cx));
  }
  for (const ChipMenu& m : kChipMenus) {
    const std::optional<MenuAt>& open = v.*m.open;
    if (!open) continue;
    std::optional<gui::Menu> entries = m.entries(v, open->index, cx.weak_entity());
    if (!entries) continue;  // the index names no segment any more
    const gui::Point at = menu_origin(menu_anchor(open, window, 0.55f), window, m.nominal);
    layer.child(popover(gui::div().id(m.id).absolute().left(at.x).top(at.y - v.menu_height).child(
                            render_menu(*entries, m.nominal.width, in.theme)),
                        kContextMenuLayer));
  }
  // The audio tracks' menus, where their right press was.
  for (const auto& [at, track] : {std::pair{v.sys_track_menu, AudioTrack::SystemAudio},
                                  std::pair{v.mic_track_menu, AudioTrack::Microphone}}) {
    if (at) layer.child(render_track_menu(v, track, *at, window, in.theme, cx));
  }
}

}  // namespace pivra::editor
