// The side panel's section for the selected image overlay: centre and fit,
// the comparison (stacked with its blend and opacity, or flashing with its
// interval), and the add button that lays a picture file over the canvas.

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "i18n/manager.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/shot_annotate/overlays/overlays.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate {

namespace {

using Click = gui::ClickEvent;
using screenshot::BlendMode;
using screenshot::CompareMode;
namespace bg = background;

constexpr std::array<std::uint32_t, 5> kIntervals{200, 350, 500, 750, 1000};

template <class F>
gui::Listener<Click> on_click(AnnotateContext& cx, F run) {
  return cx.listener<Click>([run](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) { run(v, c); });
}

// A button of the panel's rows (which share its width out) and of the add button.
gui::Element action_button(std::string id, std::string label, const ThemeColors& colors, gui::Listener<Click> click) {
  return gui::div()
      .id(std::move(id))
      .h(26)
      .px(8)
      .rounded(6)
      .flex_row()
      .items_center()
      .justify_center()
      .cursor_pointer()
      .bg(colors.hover_bg)
      .text_size(11)
      .text_color(colors.text_secondary)
      .hover([hover = colors.border, text = colors.text](gui::StyleRefinement& s) { s.bg(hover).text_color(text); })
      .child(gui::text(std::move(label)))
      .on_click(std::move(click));
}

// Two segments; a click passes the segment's index.
template <class F>
gui::Element segmented(std::string_view id, std::array<const char*, 2> labels, std::size_t active, const ThemeColors& colors,
                       AnnotateContext& cx, F pick) {
  auto control = gui::div().id(std::string(id)).flex_row().p(2).rounded(8).bg(colors.hover_bg);
  for (std::size_t i = 0; i < 2; ++i)
    control.child(gui::div()
                      .id(id, i)
                      .flex_1()
                      .h(28)
                      .rounded(6)
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .cursor_pointer()
                      .text_size(12)
                      .bg(i == active ? colors.border : gui::transparent_black())
                      .text_color(i == active ? colors.text : colors.text_secondary)
                      .child(gui::text(manager::t(labels[i])))
                      .on_click(on_click(cx, [pick, i](ShotAnnotateView& v, AnnotateContext& c) { pick(v, i, c); })));
  return control;
}

gui::Element opacity_slider(ShotAnnotateView& v, float shown, const ThemeColors& colors, AnnotateContext& cx) {
  return gui::div()
      .id("shot-ov-opacity")
      .w_full()
      .h(24)
      .relative()
      .flex_row()
      .items_center()
      .cursor_pointer()
      .child(bg::track_recorder(v.opacity_track_bounds))
      .child(gui::div().w_full().h(4).rounded(9999).bg(colors.hover_bg))
      .child(gui::div().absolute().left(0).top(10).h(4).w(gui::Length::percent(shown * 100)).rounded(9999).bg(colors.accent))
      .child(bg::slider_knob(shown, 6, colors))
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([](ShotAnnotateView& view, const gui::MouseDownEvent& e, gui::Window&,
                                                         AnnotateContext& c) { view.drag_overlay_opacity(e.position.x, c); }))
      .on_mouse_move(cx.listener<gui::MouseMoveEvent>([](ShotAnnotateView& view, const gui::MouseMoveEvent& e, gui::Window&,
                                                         AnnotateContext& c) {
        if (e.pressed_button == gui::MouseButton::Left && view.overlay_opacity_drag) view.drag_overlay_opacity(e.position.x, c);
      }))
      .on_mouse_up(gui::MouseButton::Left,
                   cx.listener<gui::MouseUpEvent>([](ShotAnnotateView& view, const gui::MouseUpEvent&, gui::Window&,
                                                     AnnotateContext& c) { overlays::commit_overlay_opacity(view, c); }));
}

}  // namespace

namespace overlays {

gui::Element add_overlay_button(const ThemeColors& colors, AnnotateContext& cx) {
  return action_button("shot-overlay-add", manager::t("shot-overlay-add"), colors,
                       on_click(cx, [](ShotAnnotateView& v, AnnotateContext& c) { add_image_overlay_from_file(v, c); }))
      .flex_none()
      .w_full()
      .tooltip(toolkit::widgets::chip_tip(manager::t("shot-overlay-add-tip"), bg::tip_colors_of(colors)));
}

}  // namespace overlays

gui::Element ShotAnnotateView::render_overlay_panel(const ThemeColors& colors, gui::Context<ShotAnnotateView>& cx) {
  const ShotImageOverlay* o =
      selected_overlay && *selected_overlay < image_overlays.size() ? &image_overlays[*selected_overlay] : nullptr;
  const float shown = overlay_opacity_drag.value_or(o ? std::clamp(o->opacity, 0.0f, 1.0f) : 0.5f);
  const bool flashing = flash_on == CompareMode::flash;
  auto panel = gui::div().id("shot-overlay-panel").w_full().flex_none().flex_col().gap(12);
  panel.child(bg::section_label(manager::t("shot-overlay-title"), colors));
  panel.child(gui::div()
                  .flex_row()
                  .gap(6)
                  .child(action_button("shot-ov-center", manager::t("shot-overlay-center"), colors,
                                       on_click(cx, [](ShotAnnotateView& v, AnnotateContext& c) { v.center_image_overlay(c); }))
                             .flex_1())
                  .child(action_button("shot-ov-fit", manager::t("shot-overlay-fit"), colors,
                                       on_click(cx, [](ShotAnnotateView& v, AnnotateContext& c) { overlays::fit_image_overlay(v, c); }))
                             .flex_1()));
  panel.child(gui::div()
                  .flex_row()
                  .gap(6)
                  .child(action_button("shot-ov-replace", manager::t("shot-overlay-replace"), colors,
                                       on_click(cx, [](ShotAnnotateView& v, AnnotateContext& c) {
                                         overlays::replace_overlay_image_from_file(v, c);
                                       }))
                             .flex_1())
                  .child(action_button("shot-ov-swap", manager::t("shot-overlay-swap"), colors,
                                       on_click(cx, [](ShotAnnotateView& v, AnnotateContext& c) { overlays::swap_overlay_with_base(v, c); }))
                             .flex_1()));
  panel.child(bg::section_label(manager::t("shot-overlay-mode"), colors));
  panel.child(segmented("shot-ov-mode", {"shot-overlay-mode-stacked", "shot-overlay-mode-flash"}, flashing ? 1 : 0, colors, cx,
                        [](ShotAnnotateView& v, std::size_t i, AnnotateContext& c) {
                          overlays::set_compare_mode(v, i == 1 ? CompareMode::flash : CompareMode::stacked, c);
                        }));
  if (flashing) {
    panel.child(gui::div()
                    .flex_row()
                    .items_center()
                    .gap(8)
                    .child(gui::div()
                               .id("shot-ov-play")
                               .size(28)
                               .rounded(8)
                               .flex_row()
                               .items_center()
                               .justify_center()
                               .cursor_pointer()
                               .bg(colors.hover_bg)
                               .child(toolkit::icon(flash_running ? toolkit::Icon::Pause : toolkit::Icon::Play, colors.text_secondary, 14))
                               .on_click(on_click(cx, [](ShotAnnotateView& v, AnnotateContext& c) {
                                 if (v.flash_running) {
                                   overlays::stop_flash(v);
                                 } else {
                                   v.flash_on = CompareMode::flash;
                                   v.start_overlay_flash(c);
                                 }
                                 v.compose_dirty = true;
                                 c.notify();
                               })))
                    .child(gui::text(manager::t("shot-overlay-interval")).text_size(11).text_color(colors.text_secondary))
                    .child(gui::div().flex_1())
                    .child(gui::text(fmt::format("{} ms", flash_interval_ms)).font_family("SF Mono").text_size(11).text_color(colors.text_secondary)));
    auto chips = gui::div().flex_row().gap(6);
    for (std::uint32_t ms : kIntervals)
      chips.child(bg::text_chip(fmt::format("shot-ov-ms-{}", ms), fmt::format("{}", ms), flash_interval_ms == ms, colors,
                                on_click(cx, [ms](ShotAnnotateView& v, AnnotateContext& c) { overlays::set_flash_interval(v, ms, c); })));
    panel.child(std::move(chips));
  } else {
    panel.child(bg::section_label(manager::t("shot-overlay-blend"), colors));
    panel.child(segmented("shot-ov-blend", {"shot-overlay-blend-normal", "shot-overlay-blend-difference"},
                          o && o->blend == BlendMode::difference ? 1 : 0, colors, cx,
                          [](ShotAnnotateView& v, std::size_t i, AnnotateContext& c) {
                            const BlendMode blend = i == 1 ? BlendMode::difference : BlendMode::normal;
                            if (!v.selected_overlay || *v.selected_overlay >= v.image_overlays.size() ||
                                v.image_overlays[*v.selected_overlay].blend == blend)
                              return;
                            v.push_undo();
                            v.image_overlays[*v.selected_overlay].blend = blend;
                            overlays::invalidate(v, c);
                          }));
    panel.child(gui::div()
                    .flex_col()
                    .gap(6)
                    .child(gui::div()
                               .flex_row()
                               .items_center()
                               .child(bg::section_label(manager::t("shot-overlay-opacity"), colors))
                               .child(gui::div().flex_1())
                               .child(gui::text(fmt::format("{}%", std::lround(shown * 100))).font_family("SF Mono").text_size(11).text_color(colors.text_secondary)))
                    .child(opacity_slider(*this, shown, colors, cx)));
  }
  panel.child(gui::text(manager::t("shot-overlay-nudge-hint")).text_size(11).text_color(colors.text_muted));
  return panel;
}

}  // namespace pivra::shot_annotate
