// The properties sidebar: a rail of five tab buttons and a scrolling area
// with the shown tab's contents. Choosing a tab ends the 3D tab's focus
// picking and aiming unless it is the 3D tab, and commits the watermark text
// when it leaves the watermark tab.

#include <array>
#include <utility>

#include "i18n/manager.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/captures/captures.h"
#include "ui/shot_annotate/overlays/overlays.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/shot_annotate/panels/tab_3d.h"
#include "ui/toolkit/handlers.h"

namespace pivra::shot_annotate {

namespace {

using toolkit::Icon;

constexpr float kSidebarWidth = 276;
constexpr float kRailWidth = 36;

constexpr std::array<PropsTab, 5> kTabs{{
    {std::uint8_t(PanelTab::Properties), Icon::PencilSimple, "shot-props-tab-annotate"},
    {std::uint8_t(PanelTab::Background), Icon::Gradient, "shot-props-tab-background"},
    {std::uint8_t(PanelTab::ThreeD), Icon::Cube, "shot-props-tab-3d"},
    {std::uint8_t(PanelTab::Watermark), Icon::Stamp, "shot-props-tab-watermark"},
    {std::uint8_t(PanelTab::Transform), Icon::ArrowClockwise, "shot-props-tab-transform"},
}};

gui::Element props_tab_button(const PropsTab& tab, PanelTab shown, const ShotPanelColors& colors,
                              AnnotateContext& cx) {
  const bool on = PanelTab(tab.tab) == shown;
  const gui::Rgba hover = colors.chip_bg;
  auto button = gui::div()
                    .id("props-tab", tab.tab)
                    .size(28)
                    .rounded(8)
                    .flex_row()
                    .items_center()
                    .justify_center()
                    .cursor_pointer()
                    .bg(on ? colors.accent : gui::transparent_black())
                    .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
                    .tooltip(shot_tip(manager::t(tab.label_id), colors))
                    .child(toolkit::icon(tab.icon, on ? colors.text_on_accent : colors.text_muted, 15));
  return toolkit::widgets::on_click_update(std::move(button), cx.weak_entity(),
                                           [t = tab.tab](ShotAnnotateView& v, AnnotateContext& c) {
                                             select_props_tab(v, t, c);
                                           });
}

// Under the tool's style: the canvas grows by another capture or an image
// overlay (the layers panel has its own add-overlay button while it shows).
gui::Element canvas_buttons(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx) {
  auto buttons = gui::div().w_full().px(14).pb(14).flex_col().gap(6);
  if (!captures::layers_panel_shown(v)) buttons.child(overlays::add_overlay_button(colors.theme, cx));
  buttons.child(captures::add_capture_button(colors.theme, cx));
  return buttons;
}

// The tab's contents; tabs whose panels live elsewhere in the window show them.
gui::Element tab_contents(ShotAnnotateView& v, PanelTab shown, const ShotPanelColors& colors, AnnotateContext& cx) {
  switch (shown) {
    case PanelTab::Properties:
      // The selected overlay's section takes the place of the tool's style.
      if (v.selected_overlay && *v.selected_overlay < v.image_overlays.size())
        return gui::div().w_full().p(14).child(v.render_overlay_panel(colors.theme, cx));
      return gui::div()
          .w_full()
          .flex_col()
          .child(render_tool_props(v, colors, cx))
          .child(canvas_buttons(v, colors, cx));
    case PanelTab::Background: return gui::div().w_full().p(14).child(background::background_tab(v, colors.theme, cx));
    case PanelTab::Transform: return render_transform_tab(v, colors, cx);
    case PanelTab::Watermark: return gui::div().id("shot-wm-tab").w_full().p(14).child(v.render_watermark_tab(colors.theme, cx));
    case PanelTab::ThreeD: return render_3d_tab(v, colors, cx);
  }
  return gui::div();
}

// A property slider's drag follows the pointer over the whole sidebar and
// ends with the button's release wherever it happens.
void follow_slider(ShotAnnotateView& v, const gui::MouseMoveEvent& e, gui::Window&, AnnotateContext& cx) {
  if (v.dragged_slider >= std::uint8_t(PropSliderKind::None) || e.pressed_button != gui::MouseButton::Left) return;
  v.slider_value_at(PropSliderKind(v.dragged_slider), e.position.x, cx);
}

void end_slider(ShotAnnotateView& v, const gui::MouseUpEvent& e, gui::Window&, AnnotateContext& cx) {
  if (e.button != gui::MouseButton::Left || v.dragged_slider >= std::uint8_t(PropSliderKind::None)) return;
  prop_slider_release(v, PropSliderKind(std::exchange(v.dragged_slider, std::uint8_t(PropSliderKind::None))), cx);
}

}  // namespace

std::span<const PropsTab> props_tabs() { return kTabs; }

PanelTab shown_props_tab(std::uint8_t props_tab) { return props_tab > 4 ? PanelTab::ThreeD : PanelTab(props_tab); }

void select_props_tab(ShotAnnotateView& v, std::uint8_t tab, AnnotateContext& cx) {
  const bool watermark_shown = shown_props_tab(v.panel_tab) == PanelTab::Watermark;
  if (watermark_shown && shown_props_tab(tab) != PanelTab::Watermark) v.commit_watermark_text(cx);
  v.panel_tab = tab;
  if (shown_props_tab(tab) != PanelTab::ThreeD) {
    v.focus_picking = false;
    v.aim_drag.reset();
    if (shown_props_tab(tab) == PanelTab::Watermark) v.font_names(cx);
  }
  cx.notify();
}

gui::Element render_props_panel(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx) {
  const PanelTab shown = shown_props_tab(v.panel_tab);
  auto rail = gui::div()
                  .id("shot-props-rail")
                  .w(kRailWidth)
                  .h_full()
                  .flex_shrink_0()
                  .bg(colors.surface_bg)
                  .border_r(1)
                  .border_color(colors.border)
                  .flex_col()
                  .items_center()
                  .pt(10)
                  .gap(6);
  for (const PropsTab& tab : kTabs) rail.child(props_tab_button(tab, shown, colors, cx));
  auto content = gui::div()
                     .id("shot-props-scroll")
                     .flex_grow(1)
                     .flex_shrink(1)
                     .flex_basis(gui::Length::percent(0))
                     .min_w(0)
                     .min_h(0)
                     .h_full()
                     .overflow_y_scroll()
                     .child(gui::div().w_full().child(tab_contents(v, shown, colors, cx)));
  return gui::div()
      .id("shot-props-panel")
      .flex_row()
      .w(kSidebarWidth)
      .h_full()
      .flex_shrink_0()
      .overflow_hidden()
      .bg(colors.panel_bg)
      .border_l(1)
      .border_color(colors.border)
      .occlude()
      .on_mouse_move(cx.listener<gui::MouseMoveEvent>(follow_slider))
      .on_mouse_up(gui::MouseButton::Left, cx.listener<gui::MouseUpEvent>(end_slider))
      .on_mouse_up_out(cx.listener<gui::MouseUpEvent>(end_slider))
      .child(std::move(rail))
      .child(std::move(content));
}

gui::Element ShotAnnotateView::render_properties_panel(const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx) {
  return render_props_panel(*this, ShotPanelColors::of(colors), cx);
}

}  // namespace pivra::shot_annotate
