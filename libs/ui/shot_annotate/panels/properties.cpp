// The side panel beside the canvas: the style of the selected layer, or of
// the next one the current tool draws: colour swatches, the stroke width
// and opacity sliders, and for shapes the fill toggle and a polygon's sides;
// its other tabs show the background, the watermark and the 3D pose.

#include <algorithm>

#include "i18n/manager.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/events/prop_events.h"
#include "ui/shot_annotate/overlays/overlays.h"
#include "ui/shot_annotate/panels/tab_3d.h"
#include "ui/shot_annotate/render/frame.h"

namespace pivra::shot_annotate {

namespace {

using Click = gui::ClickEvent;

constexpr float kPanelWidth = 260;
constexpr float kKnob = 14;

gui::Element section_title(std::string text, const ThemeColors& colors) {
  return gui::text(std::move(text)).text_size(11).font_weight(500).text_color(colors.text_secondary);
}

gui::Element section(std::string title, gui::Element body, const ThemeColors& colors) {
  return gui::div().flex_col().gap(8).child(section_title(std::move(title), colors)).child(std::move(body));
}

// The pointer's place along the slider's track, from the track as laid out.
float track_fraction(const gui::Window& w, const std::string& id, float x) {
  const gui::Node* n = w.tree().find(id);
  if (!n) return 0;
  return std::clamp((x - n->bounds.origin.x - kKnob / 2) / std::max(n->bounds.size.width - kKnob, 1.0f), 0.0f, 1.0f);
}

gui::Element slider(const ShotAnnotateView& v, PropSliderKind kind, const ThemeColors& colors, AnnotateContext& cx) {
  const std::string id = fmt::format("shot-prop-slider-{}", int(kind));
  const float shown = prop_slider_shown(v, kind);
  const float f = prop_slider_fraction(kind, shown);
  auto drag = [kind, id](ShotAnnotateView& view, float x, gui::Window& w, AnnotateContext& c) {
    prop_slider_drag(view, kind, track_fraction(w, id, x), c);
  };
  const std::string label = kind == PropSliderKind::Stroke ? fmt::format("{:.0f}", shown) : fmt::format("{:.0f}%", shown * 100);
  auto track = gui::div()
                   .id(id)
                   .relative()
                   .flex_1()
                   .h(20)
                   .cursor_pointer()
                   .on_mouse_down(gui::MouseButton::Left, cx.listener<gui::MouseDownEvent>(
                                                              [drag, kind](ShotAnnotateView& view, const gui::MouseDownEvent& e,
                                                                           gui::Window& w, AnnotateContext& c) {
                                                                view.dragged_slider = std::uint8_t(kind);
                                                                drag(view, e.position.x, w, c);
                                                              }))
                   .child(slider_rail(f, kKnob, 8, colors));
  return gui::div()
      .flex_row()
      .items_center()
      .gap(10)
      .child(std::move(track))
      .child(gui::div().w(36).child(gui::text(label).text_size(11).text_color(colors.text_muted)));
}

gui::Element swatches(const ShotAnnotateView& v, const std::vector<std::string>& palette, const ThemeColors& colors,
                      AnnotateContext& cx) {
  auto row = gui::div().flex_row().flex_wrap().gap(6);
  std::string current = v.color;
  if (v.selected_layer && *v.selected_layer < v.doc.layers().size())
    current = v.doc.layers()[*v.selected_layer].layer.color.to_hex();
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const bool on = parse_hex_rgb(palette[i]) == parse_hex_rgb(current);
    row.child(gui::div()
                  .id(element_id(0, i, 0))
                  .size(22)
                  .rounded(9999)
                  .cursor_pointer()
                  .bg(gui::rgba((parse_hex_rgb_or_grey(palette[i]) << 8) | 0xFF))
                  .border(2)
                  .border_color(on ? colors.accent : colors.border)
                  .on_click(cx.listener<Click>([hex = palette[i]](ShotAnnotateView& view, const Click&, gui::Window&,
                                                                 AnnotateContext& c) { apply_swatch_color(view, hex, c); })));
  }
  return row;
}

bool shape_style_shown(const ShotAnnotateView& v) {
  if (v.selected_layer && *v.selected_layer < v.doc.layers().size()) {
    const OverlayMode m = v.doc.layers()[*v.selected_layer].mode;
    return m == OverlayMode::box || m == OverlayMode::outline || m == OverlayMode::circle;
  }
  return v.tool >= 2 && v.tool <= 4;
}

bool filled(const ShotAnnotateView& v) {
  if (v.selected_layer && *v.selected_layer < v.doc.layers().size()) {
    const OverlayMode m = v.doc.layers()[*v.selected_layer].mode;
    return m == OverlayMode::box || m == OverlayMode::circle;
  }
  return v.fill;
}

bool polygon_shown(const ShotAnnotateView& v) {
  if (v.selected_layer && *v.selected_layer < v.doc.layers().size())
    return v.doc.layers()[*v.selected_layer].layer.shape == overlay::OverlayShape::polygon;
  return v.tool == std::uint8_t(AnnotateTool::Polygon);
}

// The panel's tabs: the background, the annotation style, the watermark and the 3D scene.
gui::Element tab_row(std::uint8_t current, const ThemeColors& colors, AnnotateContext& cx) {
  auto row = gui::div().flex_row().gap(4).p(2).rounded(8).bg(colors.bg_inset);
  for (const auto& [tab, label] : {std::pair{PanelTab::Background, "shot-props-tab-background"},
                                   std::pair{PanelTab::Properties, "shot-props-tab-annotate"},
                                   std::pair{PanelTab::Watermark, "shot-props-tab-watermark"},
                                   std::pair{PanelTab::ThreeD, "shot-props-tab-3d"}}) {
    const bool on = current == std::uint8_t(tab);
    row.child(gui::div()
                  .id(fmt::format("shot-props-tab-{}", int(tab)))
                  .flex_grow(1)
                  .px(4)
                  .h(26)
                  .rounded(6)
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .cursor_pointer()
                  .bg(on ? colors.panel_bg : gui::transparent_black())
                  .text_size(11)
                  .whitespace_nowrap()
                  .font_weight(on ? 600 : 400)
                  .text_color(on ? colors.text : colors.text_secondary)
                  .child(gui::text(manager::t(label)))
                  .on_click(cx.listener<Click>([tab](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                    v.panel_tab = std::uint8_t(tab);
                    c.notify();
                  })));
  }
  return row;
}

void end_slider_drag(ShotAnnotateView& v, const gui::MouseUpEvent& e, gui::Window&, AnnotateContext& cx) {
  if (e.button != gui::MouseButton::Left || v.dragged_slider >= std::uint8_t(PropSliderKind::None)) return;
  const auto kind = PropSliderKind(std::exchange(v.dragged_slider, std::uint8_t(PropSliderKind::None)));
  prop_slider_commit(v, kind, cx);
}

}  // namespace

gui::Element panel_chip(std::string id, std::string label, bool on, const ThemeColors& colors, gui::Listener<gui::ClickEvent> click) {
  return gui::div()
      .id(std::move(id))
      .h(28)
      .px(10)
      .rounded(6)
      .flex_row()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .bg(on ? colors.accent_ring : colors.hover_bg)
      .border(1)
      .border_color(on ? colors.accent : colors.active_bg)
      .text_size(12)
      .text_color(colors.text)
      .child(gui::text(std::move(label)))
      .on_click(std::move(click));
}

gui::Element slider_rail(float fraction, float knob, float top, const ThemeColors& colors) {
  const gui::Length at = gui::Length::percent(std::clamp(fraction, 0.0f, 1.0f) * 100);
  return gui::div()
      .absolute()
      .left(knob / 2)
      .right(knob / 2)
      .top(top)
      .h(4)
      .rounded(2)
      .bg(colors.border)
      .child(gui::div().absolute().left(0).top(0).h(4).rounded(2).w(at).bg(colors.accent))
      .child(gui::div()
                 .absolute()
                 .left(at)
                 .top(2 - knob / 2)
                 .ml(-knob / 2)
                 .size(knob)
                 .rounded(9999)
                 .bg(colors.on_accent)
                 .border(2)
                 .border_color(colors.accent));
}

gui::Element ShotAnnotateView::render_properties_panel(const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx) {
  std::vector<std::string> palette;
  if (const state::AppState* st = app_state.read(cx)) palette = st->settings.general.annotate_palette();
  auto panel = gui::div()
                   .id("shot-props-panel")
                   .w(kPanelWidth)
                   .flex_shrink_0()
                   .h_full()
                   .bg(colors.panel_bg)
                   .border_l(1)
                   .border_color(colors.border)
                   .p(16)
                   .flex_col()
                   .gap(18)
                   .occlude()
                   // A slider drag follows the pointer over the whole panel and ends
                   // with the button's release wherever it happens.
                   .on_mouse_move(cx.listener<gui::MouseMoveEvent>([](ShotAnnotateView& v, const gui::MouseMoveEvent& e,
                                                                      gui::Window& w, AnnotateContext& c) {
                     if (v.dragged_slider >= std::uint8_t(PropSliderKind::None) || e.pressed_button != gui::MouseButton::Left) return;
                     const auto kind = PropSliderKind(v.dragged_slider);
                     prop_slider_drag(v, kind, track_fraction(w, fmt::format("shot-prop-slider-{}", int(kind)), e.position.x), c);
                   }))
                   .on_mouse_up(gui::MouseButton::Left, cx.listener<gui::MouseUpEvent>(end_slider_drag))
                   .on_mouse_up_out(cx.listener<gui::MouseUpEvent>(end_slider_drag))
                   .child(tab_row(panel_tab, colors, cx));
  if (panel_tab == std::uint8_t(PanelTab::ThreeD)) {
    panel.child(render_3d_tab(*this, colors, cx));
    return panel;
  }
  // The look's tabs are taller than the window: they scroll under the tab row.
  const auto scrolled = [](gui::Element content) {
    return gui::div().flex_1().min_h(0).flex_col().overflow_y_scroll().child(std::move(content));
  };
  if (panel_tab == std::uint8_t(PanelTab::Background)) {
    panel.child(scrolled(background::background_tab(*this, colors, cx)));
    return panel;
  }
  if (panel_tab == std::uint8_t(PanelTab::Watermark)) {
    panel.child(scrolled(render_watermark_tab(colors, cx)));
    return panel;
  }
  // The selected overlay's section takes the place of the tool's style.
  if (selected_overlay && *selected_overlay < image_overlays.size()) {
    panel.child(render_overlay_panel(colors, cx));
    return panel;
  }
  panel.child(section(manager::t("shot-props-color"), swatches(*this, palette, colors, cx), colors))
                   .child(section(manager::t("shot-props-stroke"), slider(*this, PropSliderKind::Stroke, colors, cx), colors))
                   .child(section(manager::t("shot-props-opacity"), slider(*this, PropSliderKind::Opacity, colors, cx), colors));
  if (shape_style_shown(*this))
    panel.child(panel_chip("shot-props-fill", manager::t("shot-props-fill"), filled(*this), colors,
                     cx.listener<Click>([](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) { toggle_fill(v, c); })));
  if (polygon_shown(*this)) {
    auto sides = gui::div()
                     .flex_row()
                     .items_center()
                     .gap(8)
                     .child(panel_chip("shot-props-sides-minus", "−", false, colors,
                                 cx.listener<Click>([](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                                   step_polygon_sides(v, -1, c);
                                 })))
                     .child(gui::text(fmt::format("{}", polygon_sides_shown(*this))).text_size(12).text_color(colors.text))
                     .child(panel_chip("shot-props-sides-plus", "+", false, colors,
                                 cx.listener<Click>([](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) {
                                   step_polygon_sides(v, 1, c);
                                 })));
    panel.child(section(manager::t("shot-props-sides"), std::move(sides), colors));
  }
  if (doc.layers().empty() && !selected_layer)
    panel.child(gui::text(manager::t("shot-props-empty")).text_size(11).text_color(colors.text_muted));
  panel.child(overlays::add_overlay_button(colors, cx));
  return panel;
}

}  // namespace pivra::shot_annotate
