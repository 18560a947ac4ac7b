// The annotation inspector's dropdowns: one builder (a trigger showing the
// current value, the menu of items under it while open) serving the shape,
// line style and arrow head choices. At most one menu is open: the view's
// open dropdown names it.

#include <array>
#include <type_traits>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/overlay_mode.h"
#include "ui/editor/inspector/annotation.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/previews.h"
#include "ui/toolkit/tooltips.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

using overlay::ArrowHead;
using overlay::OverlayLayer;
using overlay::OverlayShape;
using overlay::OverlayStrokeStyle;

template <class Value>
struct Choice {
  Value value;
  std::string_view name;   // in the item's element id
  std::string_view label;  // message id of its tip
};

constexpr std::array<Choice<OverlayShape>, 4> kShapes{{{OverlayShape::circle, "Circle", "overlay-shape-circle"},
                                                       {OverlayShape::rounded_rect, "RoundedRect", "overlay-shape-rounded"},
                                                       {OverlayShape::rectangle, "Rectangle", "overlay-shape-rectangle"},
                                                       {OverlayShape::square, "Square", "overlay-shape-square"}}};
constexpr std::array<Choice<OverlayStrokeStyle>, 7> kLineStyles{{
    {OverlayStrokeStyle::solid, "Solid", "editor-line-solid"},
    {OverlayStrokeStyle::dashed, "Dashed", "editor-line-dashed"},
    {OverlayStrokeStyle::long_dash, "LongDash", "editor-line-long-dash"},
    {OverlayStrokeStyle::short_dash, "ShortDash", "editor-line-short-dash"},
    {OverlayStrokeStyle::dotted, "Dotted", "editor-line-dotted"},
    {OverlayStrokeStyle::dash_dot, "DashDot", "editor-line-dash-dot"},
    {OverlayStrokeStyle::dash_dot_dot, "DashDotDot", "editor-line-dash-dot-dot"},
}};
constexpr std::array<Choice<ArrowHead>, 8> kHeads{{
    {ArrowHead::none, "None", "editor-arrow-none"},       {ArrowHead::open, "Open", "editor-arrow-open"},
    {ArrowHead::filled, "Filled", "editor-arrow-filled"}, {ArrowHead::both, "Both", "editor-arrow-both"},
    {ArrowHead::stick, "Stick", "editor-arrow-stick"},    {ArrowHead::diamond, "Diamond", "editor-arrow-diamond"},
    {ArrowHead::circle, "Circle", "editor-arrow-circle"}, {ArrowHead::taper, "Taper", "editor-arrow-taper"},
}};

// The small drawing of a shape in a canvas, inset 4 px: a rounded
// rectangle as a box with its corners cut, circles as 24-sided polygons.
gui::Path shape_glyph(OverlayShape shape, gui::Bounds b) {
  const float l = b.origin.x + 4, t = b.origin.y + 4;
  const float w = std::max(b.size.width - 8, 4.0f), h = std::max(b.size.height - 8, 4.0f), r_ = l + w, bt = t + h;
  gui::Path p;
  p.closed = true;
  if (shape == OverlayShape::circle || shape == OverlayShape::ellipse) {
    for (int i = 0; i < 24; ++i) {
      const float a = static_cast<float>(i) * 3.14159265f / 12;
      p.points.push_back({l + w / 2 + w / 2 * std::cos(a), t + h / 2 + h / 2 * std::sin(a)});
    }
    return p;
  }
  const float r = std::max(std::min({std::min(w, h) * 0.28f, w / 2, h / 2}), 0.0f);
  if (shape != OverlayShape::rounded_rect || r < 0.5f) {
    p.points = {{l, t}, {r_, t}, {r_, bt}, {l, bt}};
    return p;
  }
  p.points = {{l + r, t}, {r_ - r, t}, {r_, t + r}, {r_, bt - r}, {r_ - r, bt}, {l + r, bt}, {l, bt - r}, {l, t + r}};
  return p;
}

gui::Element shape_canvas(OverlayShape shape, bool filled, gui::Rgba color, float w, float h) {
  return gui::canvas([shape, filled, color](gui::Bounds b, gui::CanvasPainter& p) {
           const gui::Path path = shape_glyph(shape, b);
           if (filled) p.fill_path(path, color);
           else p.stroke_path(path, {1.8f, color, gui::LineCap::Butt, gui::LineJoin::Miter});
         })
      .paint_key(gui::paint_key_of(shape, filled, color))
      .w(w)
      .h(h);
}

// One row of a menu: its drawing, the tip of its name, the pick.
gui::Element item(std::string id, bool current, gui::Element drawing, std::string_view tip, const EditorTheme& theme,
                  gui::Listener<gui::ClickEvent> pick) {
  return gui::div()
      .id(std::move(id))
      .h(32)
      .px(8)
      .rounded(8)
      .flex()
      .items_center()
      .justify_center()
      .cursor(gui::CursorStyle::PointingHand)
      .bg(current ? theme.accent_active_bg : gui::Rgba{0, 0, 0, 0})
      .hover([c = theme.control_bg](gui::StyleRefinement& s) { s.bg(c); })
      .tooltip(toolkit::widgets::message_tip(std::string(tip), theme.tip_colors()))
      .child(std::move(drawing))
      .on_click(std::move(pick));
}

// A pick writes the value into the overlay's edited layer, closes the menu and saves.
template <auto Field, class Value>
gui::Listener<gui::ClickEvent> picks(std::size_t index, Value value, Cx& cx) {
  return cx.listener<gui::ClickEvent>([index, value](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    if (v.project && index < v.project->edit.overlays.size()) {
      OverlayLayer& layer = v.project->edit.overlays.edit(index).active();
      layer.*Field = value;
      if constexpr (std::is_same_v<Value, OverlayStrokeStyle>) layer.dashed = value != OverlayStrokeStyle::solid;
    }
    v.inspector_state->open_dropdown.reset();
    v.save_edit();
    c.notify();
  });
}

bool is_open(const EditorView& v, OverlayDropdown kind) {
  return v.inspector_state->open_dropdown && *v.inspector_state->open_dropdown == static_cast<std::uint8_t>(kind);
}

// A dropdown of styles drawn by a preview painter (line styles, arrow heads):
// "<prefix>-dd" with an item "<prefix>-<name>" per choice.
template <auto Field, class Value, std::size_t N>
gui::Element preview_dropdown(EditorView& v, std::size_t index, const OverlayLayer& layer, std::string_view prefix,
                              OverlayDropdown kind, const std::array<Choice<Value>, N>& choices,
                              gui::Element (*preview)(gui::Rgba, std::uint8_t, float, float), const EditorTheme& theme,
                              Cx& cx) {
  std::vector<gui::Element> items;
  for (const auto& c : choices)
    items.push_back(item(fmt::format("{}-{}", prefix, c.name), c.value == layer.*Field,
                         preview(theme.text, static_cast<std::uint8_t>(c.value), 96, 22), c.label, theme,
                         picks<Field>(index, c.value, cx)));
  return render_overlay_dropdown(fmt::format("{}-dd", prefix), is_open(v, kind), kind,
                                 preview(theme.text, static_cast<std::uint8_t>(layer.*Field), 72, 22), std::move(items),
                                 theme, cx);
}

}  // namespace

void toggle_overlay_dropdown(EditorView& v, OverlayDropdown kind) {
  const bool was_open = is_open(v, kind);
  v.clear_interaction();
  if (was_open) v.inspector_state->open_dropdown.reset();
  else v.inspector_state->open_dropdown = static_cast<std::uint8_t>(kind);
}

gui::Element render_overlay_dropdown(std::string id, bool open, OverlayDropdown kind, gui::Element trigger,
                                     std::vector<gui::Element> items, const EditorTheme& theme, Cx& cx) {
  gui::Element box = gui::div().relative().w_full();
  box.child(gui::div()
                .id(id)
                .flex_row()
                .items_center()
                .justify_between()
                .gap(8)
                .h(32)
                .px(10)
                .rounded(8)
                .border(1)
                .border_color(open ? theme.accent : theme.border)
                .bg(open ? theme.hover_bg : theme.control_bg)
                .cursor(gui::CursorStyle::PointingHand)
                .child(std::move(trigger))
                .child(toolkit::icon(toolkit::Icon::CaretDown, theme.text_secondary, 12))
                .on_click(cx.listener<gui::ClickEvent>([kind](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
                  toggle_overlay_dropdown(v, kind);
                  c.notify();
                })));
  if (open) {
    gui::Element menu = gui::div()
                            .id(id + "-menu")
                            .absolute()
                            .top(36)
                            .left(0)
                            .flex_col()
                            .gap(2)
                            .p(4)
                            .rounded(10)
                            .border(1)
                            .border_color(theme.border)
                            .bg(theme.panel_bg)
                            .shadow({{0, 0, 0, 0.28f}, {0, 6}, 16, 0})
                            .occlude();
    for (gui::Element& e : items) menu.child(std::move(e));
    box.child(gui::deferred(toolkit::widgets::fade_slide_in(std::move(menu), id + "-in"), 30));
  }
  return box;
}

gui::Element overlay_shape_dropdown(EditorView& v, std::size_t index, const OverlayLayer& layer, const EditorTheme& theme,
                                    Cx& cx) {
  const bool filled = overlay::mode_info(v.project->edit.overlays[index].mode).filled;
  std::vector<gui::Element> items;
  for (const auto& c : kShapes)
    items.push_back(item(fmt::format("ov-shape-{}", c.name), c.value == layer.shape,
                         shape_canvas(c.value, filled, theme.text, 72, 22), c.label, theme,
                         picks<&OverlayLayer::shape>(index, c.value, cx)));
  return render_overlay_dropdown("ov-shape-dd", is_open(v, OverlayDropdown::shape), OverlayDropdown::shape,
                                 shape_canvas(layer.shape, filled, theme.text, 52, 22), std::move(items), theme, cx);
}

gui::Element overlay_line_style_dropdown(EditorView& v, std::size_t index, const OverlayLayer& layer,
                                         const EditorTheme& theme, Cx& cx) {
  return preview_dropdown<&OverlayLayer::stroke_style>(v, index, layer, "ov-stroke", OverlayDropdown::line_style,
                                                       kLineStyles, &toolkit::widgets::line_style_preview, theme, cx);
}

gui::Element overlay_arrow_head_dropdown(EditorView& v, std::size_t index, const OverlayLayer& layer,
                                         const EditorTheme& theme, Cx& cx) {
  return preview_dropdown<&OverlayLayer::arrow_head>(v, index, layer, "ov-arrow", OverlayDropdown::arrow_head, kHeads,
                                                     &toolkit::widgets::arrow_head_preview, theme, cx);
}

}  // namespace pivra::editor
