// The annotation bar that floats over the stage while annotating: close,
// select, the twelve drawing tools, emoji, the colour swatches and the stroke
// width; dragged aside by its body. The tool chips are shared with the
// other tool rows of the editor (render_icon_chip).

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/step_label.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/inspector/values.h"
#include "ui/editor/stage/canvas_state.h"
#include "ui/editor/stage/overlays.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

using overlay::OverlayMode;
using toolkit::Icon;

struct BarDrag {};

constexpr std::array<std::string_view, 8> kHighlighterColors{"#FF4D4F", "#FF9F1C", "#F5E642", "#4ADE80",
                                                             "#22D3EE", "#3B82F6", "#A78BFA", "#F8FAFC"};

// The element-id word of each mode, in the order of the enumeration.
constexpr std::array<std::string_view, 13> kModeWords{"mask",   "highlight",   "arrow", "box",  "outline",
                                                      "circle", "text",        "mosaic", "highlighter",
                                                      "step",   "blur",        "pen",   "magnifier"};

bool is_mask_kind(OverlayMode m) { return m == OverlayMode::mask || m == OverlayMode::mosaic || m == OverlayMode::blur; }

bool same_color(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::toupper(x) == std::toupper(y); });
}

gui::Element separator(const EditorTheme& theme) { return gui::div().w(1).h(18).bg(theme.divider); }

gui::Element bar_button(std::string id, Icon icon, float size, float icon_size, float radius, bool selected,
                        toolkit::widgets::TooltipBuilder tip, const EditorTheme& theme) {
  return gui::div()
      .id(std::move(id))
      .flex_none()
      .size(size)
      .rounded(radius)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .bg(selected ? theme.accent_active_bg : gui::Rgba{0, 0, 0, 0})
      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .tooltip(std::move(tip))
      .child(toolkit::icon(icon, selected ? theme.accent : theme.text, icon_size));
}

// A press on a control stays there: it never starts a drag of the bar.
// (Stopping the press would also stop its click; a drag of its own that
// nothing follows keeps the bar's drag from starting instead.)
struct ControlPress {};
gui::Element& keep_press(gui::Element& e, Cx&) { return e.on_drag<ControlPress>(ControlPress{}, {}); }

// An emoji from the bar's picker: a text overlay of it in the card's middle.
void add_emoji(EditorView& v, const std::string& emoji, Cx& cx) {
  if (!v.project) return;
  const std::size_t before = v.project->edit.overlays.size();
  v.add_overlay_at(v.playhead_ms, OverlayMode::text, gui::Point{0.5f, 0.5f}, cx);
  if (v.project->edit.overlays.size() == before || !v.selected_overlay) return;
  v.project->edit.overlays.edit(*v.selected_overlay).active().content_mut().text = emoji;
  v.canvas_state->annotate_emoji_open = false;
  v.save_edit();
}

}  // namespace

void apply_tool_chip(EditorView& v, OverlayMode mode, bool retarget) {
  v.overlay_tool = mode;
  v.overlay_panel_highlight = mode == OverlayMode::highlight;
  v.canvas_state->annotate_select = false;
  v.canvas_state->annotate_emoji_open = false;
  if (is_mask_kind(mode)) {
    v.canvas_state->annotate_bar_open = false;
    v.overlay_panel_annotate = false;
    v.overlay_editing = false;
    v.inspector_tab = InspectorTab::Mask;
    v.show_overlays = true;
  } else {
    v.overlay_panel_annotate = true;
    v.overlay_editing = false;
  }
  if (!retarget || !v.project || !v.selected_overlay || *v.selected_overlay >= v.project->edit.overlays.size()) return;
  auto& list = v.project->edit.overlays;
  const std::size_t index = *v.selected_overlay;
  v.snapshot_for_undo();
  overlay::OverlaySegment& seg = list.edit(index);
  seg.set_mode(mode);
  overlay::OverlayLayer& layer = seg.active();
  switch (mode) {
    case OverlayMode::highlighter:
      if (overlay::is_highlighter_hex(v.overlay_color))
        if (auto c = overlay::OverlayColor::parse(v.overlay_color)) layer.color = *c;
      break;
    case OverlayMode::step: layer.content_mut().text = overlay::next_step_label_skip(list, index); break;
    case OverlayMode::mask:
    case OverlayMode::highlight:
    case OverlayMode::mosaic:
    case OverlayMode::blur: break;
    case OverlayMode::arrow:
    case OverlayMode::box:
    case OverlayMode::outline:
    case OverlayMode::circle:
    case OverlayMode::text:
    case OverlayMode::pen:
    case OverlayMode::magnifier:
      layer.color = overlay::OverlayColor::parse(v.overlay_color).value_or(overlay::OverlayColor{});
      layer.stroke_px = std::clamp(v.tool_stroke_px(mode), 1.0f, 64.0f);
      break;
  }
  v.save_edit();
}

gui::Element render_icon_chip(std::string_view prefix, OverlayMode mode, Icon icon, OverlayMode current,
                              std::optional<std::size_t> selected, bool retarget, bool plain, const EditorTheme& theme,
                              Cx& cx) {
  const auto n = static_cast<std::size_t>(mode);
  const std::string_view word = n < kModeWords.size() ? kModeWords[n] : kModeWords[0];
  const bool on = mode == current && !plain;
  gui::Element chip = gui::div()
                          .id(fmt::format("{}-{}", prefix, word))
                          .flex_none()
                          .h(30)
                          .w(30)
                          .rounded(7)
                          .flex()
                          .items_center()
                          .justify_center()
                          .cursor(gui::CursorStyle::PointingHand)
                          .bg(on ? theme.accent : gui::Rgba{0, 0, 0, 0})
                          .tooltip(toolkit::widgets::message_tip(
                              std::string(toolkit::widgets::overlay_mode_tip_id(static_cast<std::uint8_t>(mode))),
                              theme.tip_colors()))
                          .child(toolkit::icon(icon, on ? theme.on_accent : theme.text, 14));
  if (!on) chip.hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); });
  (void)selected;  // the chip action reads the view's own selection
  keep_press(chip, cx).on_click(
      cx.listener<gui::ClickEvent>([mode, retarget](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
        apply_tool_chip(v, mode, retarget);
        c.notify();
      }));
  return chip;
}

std::vector<std::string> annotation_palette(const EditorView& v) {
  if (v.overlay_tool == OverlayMode::highlighter && !v.canvas_state->annotate_select)
    return {kHighlighterColors.begin(), kHighlighterColors.end()};
  if (v.app) {
    if (const state::AppState* st = v.app_state.read(*v.app)) return st->settings.general.annotate_palette();
  }
  return settings::GeneralSettings{}.annotate_palette();
}

void pick_annotation_color(EditorView& v, const std::string& hex) {
  v.overlay_color = hex;
  if (!v.project || !v.selected_overlay || *v.selected_overlay >= v.project->edit.overlays.size()) return;
  v.project->edit.overlays.edit(*v.selected_overlay).active().color =
      overlay::OverlayColor::parse(hex).value_or(overlay::OverlayColor{});
  v.save_edit();
}

void close_annotation_bar(EditorView& v) {
  v.canvas_state->annotate_bar_open = false;
  v.canvas_state->annotate_select = true;
  v.canvas_state->annotate_emoji_open = false;
  v.canvas_state->annotate_bar_drag.reset();
  v.inspector_state->open_dropdown.reset();
  v.canvas_state->canvas_marquee.reset();
}

gui::Element render_annotation_bar(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const auto tips = theme.tip_colors();
  gui::Element bar = gui::div()
                         .id("annotate-bar")
                         .flex_row()
                         .items_center()
                         .gap(6)
                         .h(46)
                         .px(10)
                         .rounded(18)
                         .border(1)
                         .border_color(theme.border)
                         .bg(theme.panel_glass_bg)
                         .shadow({{0, 0, 0, 0.35f}, {0, 4}, 16, 0})
                         .cursor(gui::CursorStyle::OpenHand);

  gui::Element close = bar_button("annotate-bar-close", Icon::X, 20, 12, 6, false,
                                  toolkit::widgets::fixed_tip(toolkit::widgets::FixedTip::CloseAnnotateBar, tips), theme);
  keep_press(close, cx).on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
    close_annotation_bar(view);
    view.clear_interaction();
    c.notify();
  }));
  gui::Element select = bar_button("ab-select", Icon::Cursor, 30, 14, 7, v.canvas_state->annotate_select,
                                   toolkit::widgets::message_tip("editor-annotate-select", tips), theme);
  keep_press(select, cx).on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
    view.canvas_state->annotate_select = true;
    view.canvas_state->annotate_emoji_open = false;
    view.overlay_panel_annotate = true;
    view.overlay_editing = true;
    c.notify();
  }));
  bar.child(std::move(close)).child(std::move(select)).child(separator(theme));
  for (const ToolChip& t : kToolChips)
    bar.child(render_icon_chip("ab", t.mode, t.icon, v.overlay_tool, v.selected_overlay, false, v.canvas_state->annotate_select, theme, cx));

  gui::Element emoji = bar_button("ab-emoji", Icon::Smiley, 30, 14, 7, v.canvas_state->annotate_emoji_open,
                                  toolkit::widgets::fixed_tip(toolkit::widgets::FixedTip::AnnotateEmoji, tips), theme);
  emoji.relative();
  keep_press(emoji, cx).on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
    view.canvas_state->annotate_emoji_open = !view.canvas_state->annotate_emoji_open;
    c.notify();
  }));
  if (v.canvas_state->annotate_emoji_open) {
    gui::Element picker = gui::div().absolute().top(38).left(-100).w(260).child(
        controls::emoji_palette(theme, cx, [](EditorView& view, const std::string& e, Cx& c) { add_emoji(view, e, c); }));
    keep_press(picker, cx);
    emoji.child(gui::deferred(std::move(picker), 20));
  }
  bar.child(std::move(emoji)).child(separator(theme));

  gui::Element swatches = gui::div().flex_row().items_center().gap(6);
  for (const std::string& hex : annotation_palette(v)) {
    const bool on = same_color(hex, v.overlay_color);
    gui::Element swatch = gui::div()
                              .id("ab-c-" + hex)
                              .flex_none()
                              .size(18)
                              .rounded(9)
                              .bg(parse_hex_rgba(hex))
                              .border(2)
                              .border_color(on ? theme.accent : theme.border)
                              .cursor(gui::CursorStyle::PointingHand);
    keep_press(swatch, cx).on_click(
        cx.listener<gui::ClickEvent>([hex](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
          pick_annotation_color(view, hex);
          c.notify();
        }));
    swatches.child(std::move(swatch));
  }
  bar.child(std::move(swatches));
  bar.child(gui::div().w(64).px(4).child(
      gui::text(fmt::format("{:g} px", v.tool_stroke_px(v.overlay_tool))).text_size(11).text_color(theme.text_secondary)));

  // The bar's body drags it aside (its controls keep their presses); nothing beneath it takes a press.
  auto end = cx.listener<gui::MouseUpEvent>([](EditorView& view, const gui::MouseUpEvent&, gui::Window&, Cx& c) {
    view.canvas_state->annotate_bar_drag.reset();
    c.notify();
  });
  bar.occlude()
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([](EditorView& view, const gui::MouseDownEvent& e, gui::Window&,
                                                         Cx&) {
                       view.canvas_state->annotate_bar_drag = AnchoredDrag{e.position, 0, view.canvas_state->annotate_bar_offset};
                     }))
      .on_mouse_up(gui::MouseButton::Left, end)
      .on_mouse_up_out(end)
      .on_drag<BarDrag>(BarDrag{}, {})
      .on_drag_move<BarDrag>([self = cx.weak_entity()](const gui::DragMoveEvent<BarDrag>& d, gui::Window&, gui::App& app) {
        (void)self.update(app, [&](EditorView& view, Cx& c) {
          if (!view.canvas_state->annotate_bar_drag) return;
          const AnchoredDrag& from = *view.canvas_state->annotate_bar_drag;
          view.canvas_state->annotate_bar_offset = {from.offset.x + d.position.x - from.pointer.x,
                                      from.offset.y + d.position.y - from.pointer.y};
          c.notify();
        });
      });
  return bar;
}

gui::Element render_annotation_bar_layer(EditorView& v, const EditorTheme& theme, Cx& cx) {
  return gui::deferred(gui::div()
                           .id("annotate-bar-layer")
                           .absolute()
                           .top(12 + v.canvas_state->annotate_bar_offset.y)
                           .left(v.canvas_state->annotate_bar_offset.x)
                           .right(-v.canvas_state->annotate_bar_offset.x)
                           .flex()
                           .justify_center()
                           .child(render_annotation_bar(v, theme, cx)),
                       5);
}

}  // namespace pivra::editor
