// The 52-pixel bar over the canvas. Left: Pin, the file menu, the tool
// strip (the alignment bar while several layers are selected) and the Cut
// button of a pending slice band. Right, after a spacer: the colour of the
// pixel under the pointer, Capture Text, Undo, Redo and the zoom chip.

#include <cmath>

#include "i18n/manager.h"
#include "ui/app/windows.h"
#include "ui/shot_annotate/events/file_menu.h"
#include "ui/shot_annotate/events/recognize_pin_open.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/render/frame.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

namespace {

using toolkit::Icon;
using Click = gui::ClickEvent;

constexpr auto kCopiedHint = std::chrono::milliseconds(1200);

toolkit::ThemeColors tip_colors(const ThemeColors& colors) {
  return colors.text.r > 0.5f ? toolkit::ThemeColors::dark() : toolkit::ThemeColors::light();
}

gui::Element divider(const ThemeColors& colors, float margin) {
  return gui::div().w(1).h(20).mx(margin).flex_shrink_0().bg(colors.active_bg);
}

gui::Element tool_strip_or_align_bar(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  if (v.selected_layers().size() < 2) return render_tool_strip(v, colors, cx);
  const auto& layers = v.doc.layers();
  bool grouped = false;
  for (std::size_t i : v.selected_layers())
    if (i < layers.size() && layers[i].group) grouped = true;
  return v.render_align_bar(colors, grouped, cx);
}

gui::Element cut_button(const ThemeColors& colors, AnnotateContext& cx) {
  return gui::div()
      .id("shot-slice-cut")
      .ml(8)
      .h(28)
      .px(10)
      .rounded(8)
      .flex_row()
      .items_center()
      .gap(6)
      .flex_shrink_0()
      .cursor_pointer()
      .bg(colors.accent)
      .hover([hover = colors.accent_hover](gui::StyleRefinement& s) { s.bg(hover); })
      .text_color(colors.on_accent)
      .tooltip(toolkit::widgets::chip_tip(manager::t("shot-slice-cut-tip"), tip_colors(colors)))
      .on_click(cx.listener<Click>([](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) { v.apply_slice_cut(c); }))
      .child(toolkit::icon(Icon::Scissors, colors.on_accent, 14))
      .child(gui::text(manager::t("shot-slice-cut")).text_size(12).font_weight(500));
}

std::optional<gui::Element> colour_readout(const ShotAnnotateView& v, const ThemeColors& colors) {
  if (!v.picked_color) return std::nullopt;
  const std::uint32_t rgb = parse_hex_rgb(*v.picked_color).value_or(0x888888);
  const auto now = std::chrono::steady_clock::now();
  const bool copied = v.color_copied_at && (now < *v.color_copied_at || now - *v.color_copied_at < kCopiedHint);
  return gui::div()
      .id("shot-hover-color")
      .flex_shrink_0()
      .flex_row()
      .items_center()
      .gap(6)
      .px(8)
      .child(gui::div().size(12).rounded(3).flex_shrink_0().bg(gui::rgba((rgb << 8) | 0xFF)).border(1).border_color(colors.border_strong))
      .child(gui::div()
                 .flex_col()
                 .justify_center()
                 .child(gui::text(*v.picked_color).font_family("SF Mono").text_size(11).line_height(13).text_color(colors.text))
                 .child(gui::text(manager::t(copied ? "shot-picker-color-copied" : "shot-annotate-color-copy"))
                            .text_size(9)
                            .line_height(11)
                            .text_color(copied ? colors.success : colors.text_secondary)));
}

gui::Element zoom_chip(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const bool at_rest = std::fabs(v.zoom - 1) <= 0.001f && std::max(std::fabs(v.pan.x), std::fabs(v.pan.y)) <= 0.5f;
  return gui::div()
      .id("shot-zoom-chip")
      .h(28)
      .px(10)
      .rounded(6)
      .flex_shrink_0()
      .bg(colors.hover_bg)
      .border(1)
      .border_color(at_rest ? colors.active_bg : colors.accent)
      .flex_row()
      .items_center()
      .cursor_pointer()
      .tooltip(toolkit::widgets::chip_tip(manager::t("shot-annotate-zoom-reset"), tip_colors(colors)))
      .on_click(cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
        view.zoom = 1;
        view.pan = {};
        view.pan_drag.reset();
        view.follow_zoom();
        c.notify();
      }))
      .child(gui::text(zoom_chip_label(v.zoom)).text_size(11).text_color(colors.text));
}

}  // namespace

std::string zoom_chip_label(float zoom) {
  if (std::fabs(zoom - 1) <= 0.001f) return manager::t("shot-annotate-zoom-fit");
  return fmt::format("{}%", std::lround(zoom * 100));
}

gui::Element bar_icon_button(std::string id, Icon icon, std::string tip, bool enabled, const ThemeColors& colors,
                             gui::Listener<Click> on_click, bool on) {
  const gui::Rgba icon_color = !enabled ? colors.text_muted : on ? colors.accent : colors.text_secondary;
  auto b = gui::div()
               .id(std::move(id))
               .size(32)
               .rounded(8)
               .flex_shrink_0()
               .flex_row()
               .items_center()
               .justify_center()
               .bg(on ? colors.accent_ring : gui::transparent_black())
               .child(toolkit::icon(icon, icon_color, 16));
  if (!enabled) return b;
  b.cursor_pointer()
      .hover([hover = colors.hover_bg](gui::StyleRefinement& s) { s.bg(hover); })
      .tooltip(toolkit::widgets::chip_tip(std::move(tip), tip_colors(colors)))
      .on_click(std::move(on_click));
  return b;
}

gui::Element render_top_bar(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const bool menu_open = v.open_popover == std::uint8_t(OpenMenu::FileMenu);
  // The desktop draws the window's own title bar, so the row starts near the
  // edge. A window narrower than the row (a tiling compositor's tile) wraps
  // it onto a second line rather than cut its end off.
  auto bar = gui::div()
                 .id("shot-annotate-bar")
                 .min_h(52)
                 .flex_shrink_0()
                 .pl(12)
                 .pr(12)
                 .pt(10)
                 .pb(9)  // a row of 52 with the border under it
                 .flex_row()
                 .flex_wrap()
                 .items_center()
                 .gap(4)
                 .overflow_x_hidden()
                 .bg(colors.bar_bg)
                 .border_b(1)
                 .border_color(colors.border)
                 .occlude();
  bar.child(bar_icon_button("shot-annotate-pin", Icon::PushPin, manager::t("shot-pin"), !v.busy, colors,
                            cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
                              pin_annotated(view, c);
                            })));
  auto menu_button = bar_icon_button("shot-annotate-file-menu", Icon::List, manager::t("shot-annotate-menu"), true, colors,
                                     cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&,
                                                           AnnotateContext& c) { toggle_file_menu(view, c); }),
                                     menu_open);
  auto wrapper = gui::div().relative().flex_shrink_0().child(std::move(menu_button));
  if (menu_open) wrapper.child(render_file_menu(colors, cx));
  bar.child(std::move(wrapper));
  bar.child(divider(colors, 6));
  bar.child(tool_strip_or_align_bar(v, colors, cx));
  if (v.slice_pending && v.tool == std::uint8_t(AnnotateTool::Select)) bar.child(cut_button(colors, cx));
  bar.child(gui::div().flex_grow(1).flex_shrink(1).flex_basis(gui::Length::percent(0)));
  if (auto readout = colour_readout(v, colors)) bar.child(std::move(*readout));
  bar.child(divider(colors, 0));
  bar.child(bar_icon_button("shot-annotate-ocr", Icon::Scan, manager::t("shot-menu-ocr"), !v.busy, colors,
                            cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
                              on_recognize_text(view, c);
                            })));
  bar.child(background::presets_button(v, colors, cx));
  bar.child(bar_icon_button("shot-undo", Icon::ArrowUUpLeft, manager::t("common-undo"), !v.undo_stack.empty(), colors,
                            cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) { view.undo(c); })));
  bar.child(bar_icon_button("shot-redo", Icon::ArrowUUpRight, manager::t("common-redo"), !v.redo_stack.empty(), colors,
                            cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) { view.redo(c); })));
  bar.child(zoom_chip(v, colors, cx));
  return bar;
}

}  // namespace pivra::shot_annotate
