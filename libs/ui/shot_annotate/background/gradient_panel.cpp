// The custom gradient editor under the background tab's "Advanced" row: a
// preview of the gradient, its style, the direction compass (linear) or the
// centre grid and sizes (radial), the stops as swatches with the add button,
// the stop bar with a knob per stop and the selected stop's position, and
// the colour row of the selected stop.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "i18n/manager.h"
#include "ui/shot_annotate/background/background.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/widgets.h"

namespace pivra::shot_annotate::background {

namespace {

using Click = gui::ClickEvent;
using project::CustomGradient;
using project::GradientStop;
using toolkit::Icon;

// The compass: direction indices by cell, none in the middle.
constexpr std::array<std::array<int, 3>, 3> kCompass{{{7, 0, 1}, {6, -1, 2}, {5, 4, 3}}};
constexpr std::array<std::array<std::string_view, 3>, 3> kGlyphs{{{"↖", "↑", "↗"}, {"←", "·", "→"}, {"↙", "↓", "↘"}}};

template <class F>
gui::Listener<Click> on_click(AnnotateContext& cx, F run) {
  return cx.listener<Click>([run](ShotAnnotateView& v, const Click&, gui::Window&, AnnotateContext& c) { run(v, c); });
}

// Light colours get a grey ring so that they stand out from a light panel.
bool light_color(std::string_view text) {
  const auto c = overlay::OverlayColor::parse(text);
  if (!c || c->is_transparent()) return false;
  const std::uint32_t r = (c->value >> 16) & 0xFF, g = (c->value >> 8) & 0xFF, b = c->value & 0xFF;
  return ((299 * r + 587 * g + 114 * b) >> 8) >= 625;
}

gui::Rgba ring_of(std::string_view color, bool selected, const ThemeColors& colors) {
  if (selected) return colors.accent;
  return light_color(color) ? gui::rgba(0xC8C8C8FF) : colors.active_bg;
}

gui::Rgba fill_of(std::string_view color) { return gui::rgba((parse_hex_rgb(color).value_or(0x888888) << 8) | 0xFF); }

// A cell of the compass or the centre grid.
gui::Element grid_cell(std::string id, std::string glyph, bool on, const ThemeColors& colors) {
  return gui::div()
      .id(std::move(id))
      .w(40)
      .h(28)
      .rounded(6)
      .flex_row()
      .items_center()
      .justify_center()
      .text_size(13)
      .border(1)
      .border_color(on ? colors.accent : colors.active_bg)
      .bg(on ? colors.accent_ring : colors.hover_bg)
      .text_color(on ? colors.accent : colors.text_secondary)
      .child(gui::text(std::move(glyph)));
}

gui::Element compass(std::size_t highlighted, const ThemeColors& colors, AnnotateContext& cx) {
  auto grid = gui::div().flex_col().gap(4);
  for (std::size_t r = 0; r < 3; ++r) {
    auto row = gui::div().flex_row().gap(4);
    for (std::size_t c = 0; c < 3; ++c) {
      const int d = kCompass[r][c];
      if (d < 0) {
        row.child(grid_cell("grad-dir-none", std::string(kGlyphs[r][c]), false, colors));
        continue;
      }
      const GradientDirection& dir = kDirections[std::size_t(d)];
      row.child(grid_cell(fmt::format("grad-dir-{}", dir.key), std::string(kGlyphs[r][c]), std::size_t(d) == highlighted, colors)
                    .cursor_pointer()
                    .tooltip(toolkit::widgets::chip_tip(manager::t(std::string(dir.label)), tip_colors_of(colors)))
                    .on_click(on_click(cx, [angle = dir.angle](ShotAnnotateView& v, AnnotateContext& ctx) {
                      set_gradient_angle(v, angle, ctx);
                    })));
    }
    grid.child(std::move(row));
  }
  return grid;
}

gui::Element centre_grid(std::size_t highlighted, const ThemeColors& colors, AnnotateContext& cx) {
  auto grid = gui::div().flex_col().gap(4);
  for (std::size_t r = 0; r < 3; ++r) {
    auto row = gui::div().flex_row().gap(4);
    for (std::size_t c = 0; c < 3; ++c) {
      const GridPosition& p = kPositions[r * 3 + c];
      row.child(grid_cell(fmt::format("grad-pos-{}", p.key), "", r * 3 + c == highlighted, colors)
                    .cursor_pointer()
                    .tooltip(toolkit::widgets::chip_tip(manager::t(std::string(p.label)), tip_colors_of(colors)))
                    .on_click(on_click(cx, [x = p.x, y = p.y](ShotAnnotateView& v, AnnotateContext& ctx) {
                      set_gradient_centre(v, x, y, ctx);
                    })));
    }
    grid.child(std::move(row));
  }
  return grid;
}

// The stop bar: a rail with a knob per stop (drawn in position order, the
// selected one larger) that records where it was laid out.
gui::Element stop_bar(const ShotAnnotateView& v, const std::vector<GradientStop>& stops, std::size_t selected,
                      const ThemeColors& colors, AnnotateContext& cx) {
  auto bar = gui::div()
                 .id("shot-gstop-at")
                 .relative()
                 .flex_1()
                 .min_w(0)
                 .h(24)
                 .flex_row()
                 .items_center()
                 .cursor_pointer()
                 .child(track_recorder(v.gradient_track_bounds))
                 .child(gui::div().w_full().h(4).rounded(2).bg(colors.hover_bg))
                 .on_mouse_down(gui::MouseButton::Left,
                                cx.listener<gui::MouseDownEvent>([](ShotAnnotateView& view, const gui::MouseDownEvent& e,
                                                                    gui::Window&, AnnotateContext& c) {
                                  view.gradient_bar_dragging = true;
                                  press_gradient_bar(view, e.position.x, c);
                                }))
                 .on_mouse_move(cx.listener<gui::MouseMoveEvent>([](ShotAnnotateView& view, const gui::MouseMoveEvent& e,
                                                                    gui::Window&, AnnotateContext& c) {
                   if (e.pressed_button == gui::MouseButton::Left && view.gradient_bar_dragging)
                     view.drag_gradient_stop(view.selected_gradient_stop, e.position.x, c);
                 }))
                 .on_mouse_up(gui::MouseButton::Left,
                              cx.listener<gui::MouseUpEvent>([](ShotAnnotateView& view, const gui::MouseUpEvent&, gui::Window&,
                                                                AnnotateContext&) {
                                view.gradient_bar_dragging = false;
                                release_gradient_bar(view);
                              }));
  std::vector<std::size_t> order(stops.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, {}, [&](std::size_t i) { return stops[i].at; });
  for (std::size_t i : order) {
    const bool on = i == selected;
    const float size = on ? 14 : 10;
    bar.child(gui::div()
                  .id(fmt::format("shot-gstop-knob-{}", i))
                  .absolute()
                  .left(gui::Length::percent(std::clamp(stops[i].at, 0.0f, 1.0f) * 100))
                  .top(12 - size / 2)
                  .ml(-size / 2)
                  .size(size)
                  .rounded(9999)
                  .bg(fill_of(stops[i].color))
                  .border(2)
                  .border_color(ring_of(stops[i].color, on, colors)));
  }
  return bar;
}

}  // namespace

gui::Element gradient_panel(ShotAnnotateView& v, const ThemeColors& colors, AnnotateContext& cx) {
  const CustomGradient* g = v.background && v.background->custom_gradient ? &*v.background->custom_gradient : nullptr;
  const bool active = g && !v.background->gradient_id;
  const bool radial = g && g->spread == project::GradientSpread::radial;
  const std::vector<GradientStop> stops = g ? g->stops : std::vector<GradientStop>{};
  const std::size_t selected = stops.empty() ? 0 : std::min(v.selected_gradient_stop, stops.size() - 1);
  auto col = gui::div().id("shot-grad-panel").flex_col().gap(8);

  auto preview = gui::div().id("shot-grad-preview").w_full().h(36).rounded(10).overflow_hidden().border(1).border_color(
      active ? colors.accent : colors.active_bg);
  if (g) {
    BackgroundStyle look;
    look.fill = project::BackgroundFill::gradient;
    look.custom_gradient = *g;
    preview.child(background_swatch(look, 232, 36, colors).size_full().rounded(0).border(0));
  }
  col.child(std::move(preview));

  col.child(section_label(manager::t("shot-bg-grad-spread"), colors));
  col.child(gui::div()
                .flex_row()
                .gap(6)
                .child(text_chip("chip-g-lin", manager::t("shot-bg-grad-linear"), !radial, colors,
                                 on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) {
                                   view.set_gradient_kind(GradientSpread::Linear, c);
                                 })))
                .child(text_chip("chip-g-rad", manager::t("shot-bg-grad-radial"), radial, colors,
                                 on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) {
                                   view.set_gradient_kind(GradientSpread::Radial, c);
                                 }))));
  if (!radial) {
    col.child(section_label(manager::t("shot-bg-grad-angle"), colors));
    col.child(compass(nearest_direction(g ? g->angle : 180), colors, cx));
  } else {
    col.child(section_label(manager::t("shot-bg-grad-pos"), colors));
    col.child(centre_grid(nearest_position(g->cx, g->cy), colors, cx));
    col.child(section_label(manager::t("shot-bg-grad-size"), colors));
    auto sizes = gui::div().flex_row().flex_wrap().gap(6);
    const std::size_t on = nearest_gradient_size(g->size);
    for (std::size_t i = 0; i < kGradientSizes.size(); ++i)
      sizes.child(text_chip(fmt::format("chip-{}", kGradientSizes[i].key), manager::t(std::string(kGradientSizes[i].label)),
                            i == on, colors, on_click(cx, [size = kGradientSizes[i].size](ShotAnnotateView& view, AnnotateContext& c) {
                              set_gradient_size(view, size, c);
                            })));
    col.child(std::move(sizes));
  }

  col.child(section_label(manager::t("shot-bg-grad-stops"), colors));
  auto swatches = gui::div().flex_row().items_center().gap(6);
  for (std::size_t i = 0; i < stops.size(); ++i)
    swatches.child(gui::div()
                       .id(fmt::format("shot-gstop-{}", i))
                       .size(18)
                       .flex_shrink_0()
                       .rounded(9999)
                       .cursor_pointer()
                       .bg(fill_of(stops[i].color))
                       .border(2)
                       .border_color(ring_of(stops[i].color, i == selected, colors))
                       .on_click(on_click(cx, [i](ShotAnnotateView& view, AnnotateContext& c) {
                         view.selected_gradient_stop = i;
                         c.notify();
                       })));
  if (stops.size() < project::kMaxGradientStops)
    swatches.child(gui::div()
                       .id("shot-gstop-add")
                       .size(18)
                       .flex_shrink_0()
                       .rounded(9999)
                       .border(1)
                       .border_color(colors.active_bg)
                       .flex_row()
                       .items_center()
                       .justify_center()
                       .cursor_pointer()
                       .hover([hover = colors.hover_bg](gui::StyleRefinement& s) { s.bg(hover); })
                       .tooltip(toolkit::widgets::chip_tip(manager::t("shot-bg-grad-add"), tip_colors_of(colors)))
                       .child(toolkit::icon(Icon::Plus, colors.text_secondary, 11))
                       .on_click(on_click(cx, [](ShotAnnotateView& view, AnnotateContext& c) { add_gradient_stop(view, c); })));
  col.child(std::move(swatches));

  if (stops.empty()) return col;
  col.child(section_label(manager::t("shot-bg-grad-at"), colors));
  const float at = std::clamp(stops[selected].at, 0.0f, 1.0f);
  auto position = gui::div()
                      .flex_row()
                      .items_center()
                      .gap(8)
                      .child(stop_bar(v, stops, selected, colors, cx))
                      .child(gui::text(fmt::format("{}%", std::round(at * 1000) / 10))
                                 .font_family("SF Mono")
                                 .text_size(11)
                                 .text_color(colors.text_secondary));
  if (stops.size() >= 3)
    position.child(small_icon_button("shot-gstop-del", Icon::Trash, manager::t("common-delete"), colors)
                       .on_click(on_click(cx, [selected](ShotAnnotateView& view, AnnotateContext& c) {
                         remove_gradient_stop(view, selected, c);
                       })));
  col.child(std::move(position));
  const std::string& color = stops[selected].color;
  const bool transparent = overlay::OverlayColor::parse(color).value_or(overlay::OverlayColor{}).is_transparent();
  col.child(choice_row(v, color, transparent, ShotColorTarget::GradientStop, colors, cx));
  return col;
}

}  // namespace pivra::shot_annotate::background
