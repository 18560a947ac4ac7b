// The Overlay and Mask tabs, one builder: the project's full length; in the
// Overlay tab the tool row (the twelve annotation tools and the emoji button, the
// emoji palette under it while open); then the selected overlay's
// annotation inspector when the tab takes it (the Mask tab only a cover),
// else the count or how-to line, and in the Mask tab the placement hint,
// the cover-style chips and the three buttons that add a cover at the
// playhead.

#include <algorithm>

#include "i18n/manager.h"
#include "ui/editor/inspector/annotation.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/media.h"
#include "ui/editor/stage/overlays.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

using overlay::OverlayMode;
using toolkit::Icon;

bool is_cover(OverlayMode m) { return m == OverlayMode::mask || m == OverlayMode::mosaic || m == OverlayMode::blur; }

struct Tool {
  OverlayMode mode;
  Icon icon;
};
constexpr Tool kCoverTools[] = {
    {OverlayMode::blur, Icon::Blur}, {OverlayMode::mosaic, Icon::SquaresFour}, {OverlayMode::mask, Icon::CircleHalf}};

struct CoverButton {
  const char* label;
  OverlayMode mode;
};
constexpr CoverButton kCoverButtons[] = {
    {"editor-mask-sensitive", OverlayMode::blur},
    {"editor-mask-add-mosaic", OverlayMode::mosaic},
    {"editor-add-mask", OverlayMode::mask},
};

gui::Element emoji_button(bool open, const EditorTheme& theme, Cx& cx) {
  return gui::div()
      .id("ov-tool-emoji")
      .flex_none()
      .h(30)
      .min_w(28)
      .px(7)
      .rounded(7)
      .flex()
      .items_center()
      .justify_center()
      .bg(open ? theme.accent_tint : gui::Rgba{0, 0, 0, 0})
      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .cursor(gui::CursorStyle::PointingHand)
      .tooltip(toolkit::widgets::message_tip("editor-annotate-emoji", theme.tip_colors()))
      .child(toolkit::icon(Icon::Smiley, theme.text, 14))
      .on_click(cx.listener<gui::ClickEvent>([](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
        v.annotate_emoji_open() = !v.annotate_emoji_open();
        c.notify();
      }));
}

// A cover button: the covers' tab with a cover selected, then a new cover
// of its kind from the playhead on (or the toast that none fits).
gui::Element cover_button(const CoverButton& b, const EditorTheme& theme, Cx& cx) {
  const std::string label = manager::t(b.label);
  return gui::div()
      .id(label)
      .flex_row()
      .flex_none()
      .h(28)
      .px(10)
      .rounded(6)
      .items_center()
      .hover([c = theme.control_bg](gui::StyleRefinement& s) { s.bg(c); })
      .cursor(gui::CursorStyle::PointingHand)
      .child(gui::text(label).text_size(12).text_color(theme.text))
      .on_click(cx.listener<gui::ClickEvent>([mode = b.mode](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
        v.overlay_tool = mode;
        v.select_overlay_at_playhead();
        v.add_overlay_at(v.playhead_ms, mode, std::nullopt, c);
        c.notify();
      }));
}

}  // namespace

void apply_emoji(EditorView& v, const std::string& emoji, Cx& cx) {
  v.annotate_emoji_open() = false;
  if (!v.project) return;
  auto& list = v.project->edit.overlays;
  const auto put = [&](overlay::OverlayLayer& layer) {
    layer.content_mut().text = emoji;
    layer.opacity = 1.0f;
    layer.stroke_px = 36.0f;
  };
  if (v.selected_overlay && *v.selected_overlay < list.size() && list[*v.selected_overlay].mode == OverlayMode::text) {
    put(list.edit(*v.selected_overlay).active());
    v.save_edit();
    return;
  }
  // A new text overlay at the playhead takes it; when none could be added,
  // no other overlay (the one still selected) is written.
  const std::size_t before = list.size();
  const OverlayMode tool = v.overlay_tool;
  v.overlay_tool = OverlayMode::text;
  v.add_overlay_at(v.playhead_ms, OverlayMode::text, std::nullopt, cx);
  v.overlay_tool = tool;
  if (list.size() == before || !v.selected_overlay || *v.selected_overlay >= list.size()) return;
  overlay::OverlayLayer& layer = list.edit(*v.selected_overlay).active();
  put(layer);
  layer.size = 0.16f;
  layer.aspect = 1.0f;
  layer.shape = overlay::OverlayShape::circle;
  v.save_edit();
}

gui::Element render_mask_inspector(EditorView& v, const FrameInputs& in, bool covers, Cx& cx) {
  const EditorTheme& theme = in.theme;
  static const overlay::OverlayList kNone;
  const auto& list = v.project ? v.project->edit.overlays : kNone;
  const std::size_t cover_count = std::size_t(std::count_if(list.begin(), list.end(), [](const auto& s) { return is_cover(s.mode); }));
  const bool qualifies =
      v.selected_overlay && *v.selected_overlay < list.size() && (!covers || is_cover(list[*v.selected_overlay].mode));
  const OverlayMode marked = qualifies ? list[*v.selected_overlay].mode : v.overlay_tool;
  const std::optional<std::size_t> selection = qualifies ? v.selected_overlay : std::nullopt;

  gui::Element column = gui::div().id(covers ? "mask-inspector" : "overlay-tab").flex_col().w_full().gap(10).child(
      gui::text(full_length_text(v.on_timeline(v.duration_ms))).id("mask-length").text_size(12).text_color(theme.text_secondary));

  if (!covers) {
    gui::Element tools = gui::div()
                             .id("ov-tools")
                             .flex_row()
                             .flex_wrap()
                             .w_full()
                             .min_h(36)
                             .rounded(10)
                             .p(3)
                             .gap(2)
                             .items_center()
                             .bg(theme.surface_1);
    for (const ToolChip& t : kToolChips)
      tools.child(render_icon_chip("ov-tool", t.mode, t.icon, marked, selection, qualifies, false, theme, cx));
    tools.child(emoji_button(v.annotate_emoji_open(), theme, cx));
    gui::Element section = gui::div().flex_col().w_full().gap(6).child(std::move(tools));
    if (v.annotate_emoji_open())
      section.child(controls::emoji_palette(theme, cx, [](EditorView& view, const std::string& e, Cx& c) { apply_emoji(view, e, c); }));
    column.child(controls::section_title(manager::t("editor-annotate-tools"), theme)).child(std::move(section));
  }

  if (qualifies) return std::move(column).child(render_overlay_inspector(v, *v.selected_overlay, theme, cx));

  if (!covers) {
    return std::move(column).child(gui::text(list.empty() ? manager::t("editor-overlay-howto")
                                               : manager::t_with_size("editor-overlay-count", "count", list.size()))
                            .id("mask-hint")
                            .whitespace_normal()
                            .text_size(12)
                            .text_color(theme.text_secondary));
  }
  gui::Element chips = gui::div().id("mask-tools").flex_row().w_full().gap(2);
  // With nothing selected the blur chip stands marked, whatever the tool.
  for (const Tool& t : kCoverTools)
    chips.child(render_icon_chip("mask-tool", t.mode, t.icon, OverlayMode::blur, std::nullopt, false, false, theme, cx));
  gui::Element buttons = gui::div().flex_col().gap(6);
  for (const CoverButton& b : kCoverButtons) buttons.child(cover_button(b, theme, cx));
  return std::move(column)
      .child(gui::text(cover_count > 0 ? manager::t_with_size("editor-mask-count", "count", cover_count)
                                       : manager::t("editor-mask-howto"))
                 .id("mask-hint")
                 .whitespace_normal()
                 .text_size(12)
                 .text_color(theme.text_secondary))
      .child(controls::hint(manager::t("editor-mask-place-hint"), theme))
      .child(controls::section_title(manager::t("editor-mask-tools"), theme))
      .child(std::move(chips))
      .child(std::move(buttons));
}

gui::Element render_overlay_tab(EditorView& v, const FrameInputs& in, Cx& cx) { return render_mask_inspector(v, in, false, cx); }
gui::Element render_mask_tab(EditorView& v, const FrameInputs& in, Cx& cx) { return render_mask_inspector(v, in, true, cx); }

}  // namespace pivra::editor
