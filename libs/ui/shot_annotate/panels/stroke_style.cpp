// The line-style dropdown: the trigger shows a short line in the current
// style, the list one longer sample per style. The samples are cut into
// dashes by the export's own dash walk (render/annotate/dashes.h), so what
// the list shows is what the exported image carries.

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "render/annotate/dashes.h"
#include "ui/shot_annotate/events/prop_events.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/toolkit/handlers.h"

namespace pivra::shot_annotate {

namespace {

using overlay::OverlayStrokeStyle;

constexpr std::array<OverlayStrokeStyle, 7> kRows{
    OverlayStrokeStyle::solid,  OverlayStrokeStyle::dashed,   OverlayStrokeStyle::long_dash,
    OverlayStrokeStyle::short_dash, OverlayStrokeStyle::dotted, OverlayStrokeStyle::dash_dot,
    OverlayStrokeStyle::dash_dot_dot,
};

const char* style_label(OverlayStrokeStyle style) {
  switch (style) {
    case OverlayStrokeStyle::solid: return "editor-line-solid";
    case OverlayStrokeStyle::dashed: return "editor-line-dashed";
    case OverlayStrokeStyle::dotted: return "editor-line-dotted";
    case OverlayStrokeStyle::dash_dot: return "editor-line-dash-dot";
    case OverlayStrokeStyle::long_dash: return "editor-line-long-dash";
    case OverlayStrokeStyle::short_dash: return "editor-line-short-dash";
    case OverlayStrokeStyle::dash_dot_dot: return "editor-line-dash-dot-dot";
  }
  return "editor-line-solid";
}

}  // namespace

std::span<const OverlayStrokeStyle> stroke_style_rows() { return kRows; }

void paint_dashed_stroke(gui::CanvasPainter& painter, gui::Rgba color, std::uint8_t style, gui::Point from,
                         gui::Point to, float width) {
  // A preview costs a bounded amount whatever the line: 512 px, 2048 pieces.
  const auto pieces = annotate::dash_pieces(OverlayStrokeStyle(std::min<std::uint8_t>(style, 6)), {from.x, from.y},
                                            {to.x, to.y}, width, {.max_length = 512, .max_steps = 2048});
  for (const auto& d : pieces) {
    gui::Path path;
    path.move_to({d.from[0], d.from[1]}).line_to({d.to[0], d.to[1]});
    painter.stroke_path(path, gui::Stroke{width, color, gui::LineCap::Butt, gui::LineJoin::Miter});
  }
}

gui::Element stroke_sample(std::uint8_t style, gui::Rgba color, float width, float height) {
  return gui::canvas([style, color](gui::Bounds b, gui::CanvasPainter& p) {
           const float y = b.origin.y + b.size.height / 2;
           const float right = b.origin.x + std::min(std::max(b.size.width, 8.0f), 240.0f) - 4;
           paint_dashed_stroke(p, color, style, {b.origin.x + 4, y}, {right, y}, 2.2f);
         })
      .paint_key(gui::paint_key_of(style, color))
      .w(width)
      .h(height)
      .flex_shrink_0();
}

gui::Element stroke_style_dropdown(std::uint8_t current, bool open, const ShotPanelColors& colors,
                                   AnnotateContext& cx) {
  const ThemeColors& t = colors.theme;
  std::vector<gui::Element> rows;
  if (open)
    for (OverlayStrokeStyle style : kRows) {
      const gui::Rgba hover = t.hover_bg;
      auto row = gui::div()
                     .id(fmt::format("shot-stroke-{}", int(style)))
                     .h(32)
                     .px(8)
                     .rounded(8)
                     .flex_row()
                     .items_center()
                     .justify_center()
                     .cursor_pointer()
                     .bg(std::uint8_t(style) == current ? t.accent_soft : gui::transparent_black())
                     .hover([hover](gui::StyleRefinement& s) { s.bg(hover); })
                     .tooltip(shot_tip(manager::t(style_label(style)), colors))
                     .child(stroke_sample(std::uint8_t(style), t.text, 88, 18));
      rows.push_back(toolkit::widgets::on_click_update(
          std::move(row), cx.weak_entity(),
          [style](ShotAnnotateView& v, AnnotateContext& c) { set_stroke_style(v, style, c); }));
    }
  return dropdown_field("shot-stroke-dd", open, std::uint8_t(OpenMenu::LineStyle), stroke_sample(current, t.text, 64, 18),
                        std::move(rows), colors, cx);
}

}  // namespace pivra::shot_annotate
