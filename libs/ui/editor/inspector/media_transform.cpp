// The placement of a b-roll insert in the B-roll tab: five one-line slider
// rows (position x and y, scale, rotation, opacity), each an icon with its
// name as tooltip, a track and a minus, value and plus group, then the two
// fit chips. The rows are one table, which the volume row of broll.cpp
// shares; none takes keyboard focus or restarts the preview.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/media.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

using toolkit::Icon;

float clamp01(float x) { return std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f; }
// A whole number with an exact half going to the even neighbour.
int even(float x) { return std::isfinite(x) ? static_cast<int>(std::nearbyint(x)) : 0; }
std::string percent(float x) { return fmt::format("{}%", even(x * 100.0f)); }

}  // namespace

const std::array<BrollRow, 5> kBrollTransformRows = {{
    {"broll-pos-x", "common-position-x", Icon::ArrowsOutLineHorizontal,
     [](const broll::BrollSegment& b) { return clamp01(b.center[0]); },
     [](broll::BrollSegment& b, float f) { b.center[0] = f; },
     [](const broll::BrollSegment& b) { return percent(b.center[0]); }, toolkit::widgets::BrollAxis::X},
    {"broll-pos-y", "common-position-y", Icon::ArrowsOutLineVertical,
     [](const broll::BrollSegment& b) { return clamp01(b.center[1]); },
     [](broll::BrollSegment& b, float f) { b.center[1] = f; },
     [](const broll::BrollSegment& b) { return percent(b.center[1]); }, toolkit::widgets::BrollAxis::Y},
    {"broll-size", "editor-scale", Icon::CornersOut,
     [](const broll::BrollSegment& b) { return clamp01((b.size - 0.1f) / 0.9f); },
     [](broll::BrollSegment& b, float f) { b.size = std::clamp(0.9f * f + 0.1f, 0.1f, 1.0f); },
     [](const broll::BrollSegment& b) { return percent(b.size); }},
    {"broll-rot", "common-rotation", Icon::ArrowClockwise,
     [](const broll::BrollSegment& b) { return clamp01((b.rotation + 180.0f) / 360.0f); },
     [](broll::BrollSegment& b, float f) { b.rotation = std::clamp(std::round(360.0f * f - 180.0f), -180.0f, 180.0f); },
     [](const broll::BrollSegment& b) { return fmt::format("{}\u00B0", even(b.rotation)); }},
    {"broll-opacity", "common-opacity", Icon::Eye,
     [](const broll::BrollSegment& b) { return clamp01(b.opacity); },
     [](broll::BrollSegment& b, float f) { b.opacity = f; },
     [](const broll::BrollSegment& b) { return percent(b.opacity); }},
}};

const BrollRow kBrollVolumeRow = {
    "broll-vol", "common-volume", Icon::SpeakerHigh, [](const broll::BrollSegment& b) { return clamp01(b.volume); },
    [](broll::BrollSegment& b, float f) { b.volume = f; },
    [](const broll::BrollSegment& b) { return percent(b.volume); }};

gui::Element render_broll_row(std::size_t index, const broll::BrollSegment& b, const BrollRow& row,
                              const EditorTheme& theme, Cx& cx) {
  const std::string id(row.id);
  // Every write names the insert by its place and checks it is still there.
  auto write = [index, set = row.set](EditorView& v, float f) {
    if (index < v.project->edit.brolls.size()) set(v.project->edit.brolls.edit(index), f);
  };
  // The steps move the fraction shown (a value outside the range first
  // snaps to it), so two clicks before a redraw give the same value.
  const float shown = row.fraction(b);
  const auto step = [&](int direction) -> gui::Listener<gui::ClickEvent> {
    if (row.axis)
      return toolkit::widgets::broll_position_stepper(cx.weak_entity(), index, *row.axis, shown,
                                                      toolkit::widgets::kBrollPositionStep * float(direction));
    return controls::change(cx, [write, f = clamp01(shown + 0.05f * float(direction))](EditorView& v, Cx&) { write(v, f); });
  };
  return gui::div()
      .id(id + "-row")
      .flex_row()
      .w_full()
      .items_center()
      .gap(8)
      .child(controls::icon_cell(id + "-ico", row.icon, manager::t(row.label), theme))
      .child(gui::div().flex_1().min_w(0).child(controls::slider_track(id, shown, write, theme, cx)))
      .child(gui::div()
                 .flex_row()
                 .flex_none()
                 .items_center()
                 .gap(4)
                 .child(controls::step_button(id + "-minus", "\u2212", theme, step(-1)))
                 .child(gui::text(row.text(b))
                            .id(id + "-value")
                            .flex_none()
                            .min_w(36)
                            .text_size(11)
                            .font_family("SF Mono")
                            .text_color(theme.text))
                 .child(controls::step_button(id + "-plus", "+", theme, step(+1))));
}

gui::Element render_media_transform_panel(gui::Element column, std::size_t index, const broll::BrollSegment& b,
                                          const EditorTheme& theme, Cx& cx) {
  for (const BrollRow& row : kBrollTransformRows) column.child(render_broll_row(index, b, row, theme, cx));
  gui::Element fits = gui::div().id("broll-fit").flex_row().gap(6);
  for (const auto& [word, fit] : {std::pair{"Contain", broll::BrollFit::contain}, std::pair{"Cover", broll::BrollFit::cover}}) {
    const bool on = b.fit == fit;
    fits.child(gui::div()
                   .id(fmt::format("broll-fit-{}", word))
                   .flex_none()
                   .h(28)
                   .px(10)
                   .rounded(6)
                   .border(1)
                   .border_color(on ? theme.accent : theme.border)
                   .bg(on ? theme.accent_tint : theme.control_bg)
                   .flex()
                   .items_center()
                   .cursor(gui::CursorStyle::PointingHand)
                   .child(gui::text(word).text_size(11).text_color(on ? theme.accent : theme.text))
                   .on_click(controls::change(cx, [index, fit](EditorView& v, Cx&) {
                     if (index < v.project->edit.brolls.size()) v.project->edit.brolls.edit(index).fit = fit;
                   })));
  }
  column.child(std::move(fits));
  return column;
}

}  // namespace pivra::editor
