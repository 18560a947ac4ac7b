// The editor's workspace: the stage column (the canvas toolbar over the
// stage in its frame) beside the inspector column (the tab rail and the
// inspector pane with its title and body). The timeline under both is
// built by timeline/panel.cpp.

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/panels.h"
#include "ui/editor/stage/overlays.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

using toolkit::Icon;

namespace {

// The tabs the rail offers, top to bottom; the others are reached from the
// timeline and the stage.
struct RailTab {
  InspectorTab tab;
  Icon icon;
  const char* id;
};
constexpr RailTab kRail[] = {
    {InspectorTab::Background, Icon::Image, "tab-bg"},
    {InspectorTab::AutoZoom, Icon::Scan, "tab-zoom"},
    {InspectorTab::Transform3d, Icon::ArrowClockwise, "tab-xform3d"},
    {InspectorTab::CameraLayout, Icon::Sidebar, "tab-cam-layout"},
    {InspectorTab::Audio, Icon::SpeakerHigh, "tab-audio"},
    {InspectorTab::Cursor, Icon::Cursor, "tab-cursor"},
    {InspectorTab::Shortcut, Icon::Keyboard, "tab-keys"},
    {InspectorTab::Mask, Icon::CircleHalf, "tab-mask"},
    {InspectorTab::Captions, Icon::ClosedCaptioning, "tab-cap"},
};

// The tab's name in the diagnostic log.
const char* tab_name(InspectorTab tab) {
  static constexpr const char* kNames[kInspectorTabCount] = {
      "Background", "AutoZoom",     "Transform3d", "Overlay",       "Mask",  "Marker",        "Broll",   "Transition",
      "Cursor",     "Camera",       "CameraLayout", "Audio",        "Transcription", "Captions", "Shortcut"};
  const auto i = static_cast<std::size_t>(tab);
  return i < kInspectorTabCount ? kNames[i] : "Background";
}

// The inspector's title: the mask clip's or the zoom's while one is
// selected on their tab, else the tab's label.
std::string inspector_title(const EditorView& v, InspectorTab shown) {
  if (shown == InspectorTab::Mask && v.selected_overlay && v.project &&
      *v.selected_overlay < v.project->edit.overlays.size()) {
    using M = overlay::OverlayMode;
    const M mode = v.project->edit.overlays[*v.selected_overlay].mode;
    if (mode == M::mask || mode == M::mosaic || mode == M::blur) return manager::t("editor-mask-clip");
  }
  if (shown == InspectorTab::AutoZoom && v.selected_zoom) return manager::t("common-zoom");
  return inspector_tab_label(shown);
}

gui::Element tab_button(const RailTab& row, bool selected, const EditorTheme& theme, Cx& cx) {
  gui::Element button = gui::div()
                            .id(row.id)
                            .relative()
                            .flex_none()
                            .size(36)
                            .rounded(10)
                            .flex()
                            .items_center()
                            .justify_center()
                            .cursor(gui::CursorStyle::PointingHand)
                            .hover([c = selected ? theme.accent_tint : theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); });
  if (selected) {
    button.bg(theme.accent_tint)
        .child(gui::div().absolute().left(0).top(7).bottom(7).w(3).rounded_r(2).bg(theme.accent));
  }
  const InspectorTab tab = row.tab;
  button.child(toolkit::icon(row.icon, selected ? theme.accent : theme.text_secondary, 20))
      .tooltip(toolkit::widgets::text_tip(inspector_tab_label(tab), theme.tip_colors()))
      .on_click(cx.listener<gui::ClickEvent>([tab](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
        select_inspector_tab(v, tab);
        c.notify();
      }));
  return button;
}

// A focus that moved since the last frame is scrolled into sight, once.
std::vector<gui::Element> reveal_moved_focus(EditorView& v) {
  std::optional<InspectorFocus>& revealed = v.inspector_state->revealed_focus;
  if (v.inspector_focus() == revealed) return {};
  revealed = v.inspector_focus();
  if (!revealed) return {};
  std::vector<gui::Element> out;
  out.push_back(controls::reveal_focused(v.inspector_scroll()));
  return out;
}

gui::Element inspector_column(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  gui::Element rail = gui::div()
                          .id("editor-tab-rail")
                          .flex_col()
                          .flex_none()
                          .w(52)
                          .pt(10)
                          .pb(10)
                          .items_center()
                          .gap(2)
                          .bg(theme.panel_bg)
                          .border_r(1)
                          .border_color(theme.border)
                          // A window too low for the nine buttons scrolls them.
                          .overflow_y_scroll();
  // The transcript's tools are reached from the captions panel: its button stays lit.
  const InspectorTab lit = in.tab == InspectorTab::Transcription ? InspectorTab::Captions : in.tab;
  for (const RailTab& row : kRail) rail.child(tab_button(row, row.tab == lit, theme, cx));

  gui::Element pane =
      gui::div()
          .id("editor-inspector-pane")
          .flex_col()
          .flex_1()
          .min_w(0)
          .bg(theme.bar_bg)
          .child(gui::div()
                     .pt(14)
                     .pr(16)
                     .pb(10)
                     .pl(16)
                     .border_b(1)
                     .border_color(theme.border)
                     .child(gui::text(inspector_title(v, in.tab))
                                .id("editor-inspector-title")
                                .text_size(10)
                                .font_weight(600)
                                .text_color(theme.text_tertiary)))
          .child(gui::div()
                     .id("inspector-body")
                     .flex_col()
                     .flex_1()
                     .flex_col()  // scrolls along its column: a taller body keeps its height
                     .min_h(0)
                     .w_full()
                     .pt(12)
                     .pr(16)
                     .pb(16)
                     .pl(16)
                     .overflow_scroll()
                     .track_scroll(v.inspector_scroll())
                     .child(render_inspector(v, in, cx))
                     .children(reveal_moved_focus(v)));

  return gui::div()
      .id("editor-inspector")
      .flex_row()
      .flex_none()
      .w(336)
      .rounded(14)
      .bg(theme.panel_bg)
      .border(1)
      .border_color(theme.border)
      .shadow(gui::BoxShadow{gui::Rgba{0, 0, 0, theme.window_bg.r < 0.5f ? 0.62f : 0.14f}, {0, 10}, 28, 0})
      .overflow_hidden()
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([](EditorView& view, const gui::MouseDownEvent&, gui::Window&, Cx& c) {
                       view.stage_pulse() = false;
                       c.notify();
                     }))
      .child(std::move(rail))
      .child(std::move(pane));
}

// What the inspector shows beyond the panels' inputs: the playhead, for the
// tabs that show what lies under it.
std::uint64_t inspector_inputs(const EditorView& v, const FrameInputs& in) {
  switch (in.tab) {
    case InspectorTab::Background:
    case InspectorTab::AutoZoom:
    case InspectorTab::Cursor: return gui::paint_key_of(v.inspector_tab, v.transcript_editor_open);
    case InspectorTab::Transform3d:
    case InspectorTab::Overlay:
    case InspectorTab::Mask:
    case InspectorTab::Marker:
    case InspectorTab::Broll:
    case InspectorTab::Transition:
    case InspectorTab::Camera:
    case InspectorTab::CameraLayout:
    case InspectorTab::Audio:
    case InspectorTab::Transcription:
    case InspectorTab::Captions:
    case InspectorTab::Shortcut: break;
  }
  return gui::paint_key_of(v.inspector_tab, v.transcript_editor_open, v.playhead_ms);
}

}  // namespace

void select_inspector_tab(EditorView& v, InspectorTab tab) {
  diag::log(fmt::format("op: inspector {}", tab_name(tab)));
  v.inspector_tab = tab;
  v.set_inspector_focus(std::nullopt);
  if (v.annotate_bar_open()) {
    v.annotate_bar_open() = false;
    v.annotate_select() = true;
    v.annotate_emoji_open() = false;
    v.annotate_bar_drag().reset();
    v.inspector_state->open_dropdown.reset();
  }
  if (tab == InspectorTab::Mask) v.select_overlay_at_playhead();
}

gui::Element render_workspace(EditorView& v, const FrameInputs& in, Cx& cx) {
  gui::Element frame = gui::div()
                           .id("editor-stage-frame-box")
                           .relative()
                           .flex_col()
                           .flex_1()
                           .min_h(0)
                           .rounded(14)
                           .p(10)
                           .bg(in.theme.surface_3)
                           .border(1)
                           .border_color(in.stage_frame_color)
                           .child(render_stage(v, in, cx));
  // Media dropped on the picture goes where a drop on the lanes goes.
  frame.can_drop([](const gui::ExternalPaths&) { return true; })
      .on_file_drop(cx.listener<gui::ExternalPaths>([](EditorView& view, const gui::ExternalPaths& paths, gui::Window&,
                                                       Cx& c) { on_files_dropped(view, paths.paths, c); }));
  if (v.annotate_bar_open()) frame.child(render_annotation_bar_layer(v, in.theme, cx));
  for (const gui::BoxShadow& glow : in.stage_glow) frame.shadow(glow);
  gui::Element stage_column = gui::div()
                                  .id("editor-stage-column")
                                  .flex_col()
                                  .flex_1()
                                  .min_w(0)
                                  .min_h(0)
                                  .gap(8)
                                  .child(render_canvas_toolbar(v, in, cx))
                                  .child(std::move(frame));
  return gui::div()
      .id("editor-workspace")
      .flex_row()
      .flex_1()
      .min_h(0)
      .pr(12)
      .pb(12)
      .pl(12)
      .gap(12)
      .child(std::move(stage_column))
      .child(kept_panel(in, "editor-inspector", inspector_inputs(v, in), [&] { return inspector_column(v, in, cx); }));
}

}  // namespace pivra::editor
