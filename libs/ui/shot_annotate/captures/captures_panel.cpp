// The layers panel at the left of the body: shown while the canvas holds
// several captures or any image overlay, its header with the title and the
// add-overlay button, and one row per image layer (overlays/layer_rows.cpp).
// Also the buttons that grow the canvas, for the annotate tab.

#include "i18n/manager.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/captures/captures.h"
#include "ui/shot_annotate/overlays/layer_rows.h"
#include "ui/shot_annotate/overlays/overlays.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate::captures {

namespace {

using Click = gui::ClickEvent;
using toolkit::Icon;

gui::Element add_overlay_icon(const ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const bool full = v.image_overlays.size() >= kMaxImageOverlays;
  auto button = gui::div()
                    .id("shot-overlay-add")
                    .flex_none()
                    .size(24)
                    .rounded(6)
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .child(toolkit::icon(Icon::Plus, full ? colors.text_muted : colors.text_secondary, 14))
                    .tooltip(toolkit::widgets::chip_tip(
                        full ? manager::t_with_str("shot-overlay-limit", "n", "8") : manager::t("shot-overlay-add-tip"),
                        background::tip_colors_of(colors)));
  if (full) return button;
  return std::move(button)
      .cursor_pointer()
      .hover([hover = colors.hover_bg](gui::StyleRefinement& s) { s.bg(hover); })
      .on_click(cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window&, AnnotateContext& c) {
        overlays::add_image_overlay_from_file(view, c);
      }));
}

}  // namespace

bool layers_panel_shown(const ShotAnnotateView& v) { return v.captures.size() >= 2 || !v.image_overlays.empty(); }

std::optional<gui::Element> render_layers_panel(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  if (!layers_panel_shown(v)) return std::nullopt;
  auto list = gui::div()
                  .id("shot-layer-list")
                  .flex_grow(1)
                  .flex_shrink(1)
                  .flex_basis(gui::Length::percent(0))
                  .min_h(0)
                  .overflow_y_scroll()
                  .p(6)
                  .flex_col()
                  .gap(2);
  for (const layers::ImageLayerRef& ref : layers::image_layer_list(v))
    list.child(layers::render_layer_row(v, colors, cx, std::uint8_t(ref.kind), ref.index));
  return gui::div()
      .id("shot-layer-panel")
      .w(188)
      .h_full()
      .min_h(0)
      .flex_shrink_0()
      .flex_col()
      .bg(colors.window_bg)
      .border_r(1)
      .border_color(colors.active_bg)
      .child(gui::div()
                 .h(36)
                 .px(10)
                 .flex_none()
                 .flex_row()
                 .items_center()
                 .gap(6)
                 .border_b(1)
                 .border_color(colors.active_bg)
                 .child(gui::div()
                            .flex_grow(1)
                            .flex_shrink(1)
                            .flex_basis(gui::Length::percent(0))
                            .text_size(12)
                            .font_weight(600)
                            .text_color(colors.text)
                            .child(gui::text(manager::t("shot-layers"))))
                 .child(add_overlay_icon(v, colors, cx)))
      .child(std::move(list));
}

gui::Element add_capture_button(const ThemeColors& colors, AnnotateContext& cx) {
  return gui::div()
      .id("shot-add-capture")
      .w_full()
      .h(26)
      .px(8)
      .rounded(6)
      .flex_none()
      .flex_row()
      .items_center()
      .justify_center()
      .gap(6)
      .cursor_pointer()
      .bg(colors.hover_bg)
      .text_size(11)
      .text_color(colors.text_secondary)
      .hover([hover = colors.border, text = colors.text](gui::StyleRefinement& s) { s.bg(hover).text_color(text); })
      .child(toolkit::icon(Icon::SelectionPlus, colors.text_secondary, 14))
      .child(gui::text(manager::t("shot-add-capture")))
      .tooltip(toolkit::widgets::chip_tip(manager::t("shot-add-capture-tip"), background::tip_colors_of(colors)))
      .on_click(cx.listener<Click>([](ShotAnnotateView& view, const Click&, gui::Window& w, AnnotateContext& c) {
        view.start_append_capture(w, c);
      }));
}

}  // namespace pivra::shot_annotate::captures
