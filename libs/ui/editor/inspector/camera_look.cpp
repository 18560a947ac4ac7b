// How the camera picture looks in the whole video: its shape, corners and
// shadow, its background removed, mirroring, and the stroke around it (on or off, colour, width,
// line style). Everything is the project's camera style; nothing is per clip.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/overlay_layer.h"
#include "ui/editor/inspector/camera.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/motion.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor::camera {

namespace {

using project::PipAppearance;
using S = overlay::OverlayStrokeStyle;

constexpr std::uint8_t kRemoveBgSwitch = 4, kMirrorSwitch = 5, kStrokeSwitch = 6;

struct Shape {
  PipAppearance appearance;
  const char* id;
  const char* label;  // shown as it stands, or a message id
  bool translated;
};
constexpr std::array<Shape, 6> kShapes = {{{PipAppearance::widescreen, "pip-ap-Widescreen", "16:9", false},
                                           {PipAppearance::classic, "pip-ap-Classic", "4:3", false},
                                           {PipAppearance::portrait, "pip-ap-Portrait", "3:4", false},
                                           {PipAppearance::square, "pip-ap-Square", "1:1", false},
                                           {PipAppearance::circle, "pip-ap-Circle", "editor-pip-circle-short", true},
                                           {PipAppearance::free, "pip-ap-Free", "editor-pip-free", true}}};

struct LineStyle {
  S style;
  const char* id;
  const char* label;
};
// In the order they are offered, not their stored order.
constexpr std::array<LineStyle, 7> kLines = {{{S::solid, "pip-stroke-solid", "editor-line-solid"},
                                              {S::dashed, "pip-stroke-dashed", "editor-line-dashed"},
                                              {S::long_dash, "pip-stroke-long-dash", "editor-line-long-dash"},
                                              {S::short_dash, "pip-stroke-short-dash", "editor-line-short-dash"},
                                              {S::dotted, "pip-stroke-dotted", "editor-line-dotted"},
                                              {S::dash_dot, "pip-stroke-dashdot", "editor-line-dash-dot"},
                                              {S::dash_dot_dot, "pip-stroke-dashdotdot", "editor-line-dash-dot-dot"}}};

bool chip_focused(const EditorView& v, std::string_view id) {
  return controls::has_focus(v, InspectorFocus{InspectorFocus::Chip{std::string(id)}});
}

// One horizontal line of `style`, 2.2 px wide, 4 px in from each side.
void paint_line_sample(gui::Bounds b, gui::CanvasPainter& p, S style, gui::Rgba color) {
  constexpr float kWidth = 2.2f;
  const float y = b.center().y, from = b.left() + 4, to = b.right() - 4;
  const auto pattern = overlay::dash_pattern(style, kWidth);
  const auto segment = [&](float a, float z) {
    gui::Path line;
    line.move_to({a, y}).line_to({z, y});
    p.stroke_path(line, gui::Stroke{kWidth, color});
  };
  if (pattern.empty()) return segment(from, to);
  float x = from;
  for (std::size_t i = 0; x < to; i = (i + 1) % pattern.size()) {
    const float end = std::min(to, x + std::max(pattern[i].length, 0.5f));
    if (pattern[i].drawn) segment(x, end);
    x = end;
  }
}

gui::Element switch_row(const char* label, const char* id, bool on, std::uint8_t number, EditorView& v,
                        const EditorTheme& theme, Cx& cx, void (*flip)(EditorView&, Cx&)) {
  return controls::switch_row(v, manager::t(label), id, on, number, flip, theme, cx);
}

// A style flag flipped, the preview restarted to show it.
template <bool project::CameraPipStyle::*Flag>
void flip_and_restart(EditorView& v, Cx& cx) {
  if (v.project) v.project->edit.camera_pip.*Flag = !(v.project->edit.camera_pip.*Flag);
  v.start_preview(v.playing, cx);
}

}  // namespace

void add_look_panel(gui::Element& column, EditorView& v, const EditorTheme& theme, Cx& cx) {
  const project::CameraPipStyle style = v.project ? v.project->edit.camera_pip : project::CameraPipStyle{};
  const PipAppearance shape =
      style.appearance == PipAppearance::free && style.round ? PipAppearance::circle : style.appearance;

  column.child(controls::section_title(manager::t("editor-camera-look"), theme));
  gui::Element shapes = motion::chip_row();
  for (std::size_t i = 0; i < kShapes.size(); ++i) {
    const Shape& s = kShapes[i];
    shapes.child(controls::chip(s.id, s.translated ? manager::t(s.label) : s.label, shape == s.appearance,
                                chip_focused(v, s.id), theme,
                                motion::on_click(cx, [id = std::string(s.id), i](EditorView& view, Cx& c) {
                                  view.set_inspector_focus(InspectorFocus{InspectorFocus::Chip{id}});
                                  view.set_pip_appearance(std::uint8_t(i), c);
                                }),
                                {28, 10}));
  }
  column.child(std::move(shapes));

  const auto slider = [&](std::string id, std::uint8_t stop, const char* label, std::string text) {
    column.child(controls::slider_row(v, motion::slider(std::move(id), stop, label, std::move(text),
                                                     v.slider_value(stop).value_or(0),
                                                     [stop](EditorView& view, float t) { set_slider(view, stop, t); }),
                                      theme, cx));
  };
  if (shape != PipAppearance::circle && !style.round)
    slider("cam-corner", 7, "editor-pip-corners",
           fmt::format("{} px", std::lround(std::clamp(style.corner_radius, 0.0f, 48.0f))));
  slider("cam-shadow", 8, "editor-pip-shadow", fmt::format("{}%", std::lround(std::clamp(style.shadow, 0.0f, 1.0f) * 100)));
  column.child(switch_row("editor-pip-remove-bg", "cam-rmbg", style.remove_bg, kRemoveBgSwitch, v, theme, cx,
                          [](EditorView& view, Cx& c) { view.remove_pip_background(c); }));
  column.child(switch_row("editor-mirror", "cam-mirror", style.mirror, kMirrorSwitch, v, theme, cx,
                          &flip_and_restart<&project::CameraPipStyle::mirror>));

  column.child(controls::section_title(manager::t("editor-stroke"), theme));
  column.child(switch_row("editor-stroke-enabled", "cam-stroke-on", style.border_enabled, kStrokeSwitch, v, theme, cx,
                          &flip_and_restart<&project::CameraPipStyle::border_enabled>));
  if (!style.border_enabled) return;
  column.child(controls::render_color_swatches(v, ColorTarget::CameraBorder, theme, cx));
  slider("cam-stroke-w", 6, "editor-stroke-width", fmt::format("{:.1f} px", style.border_width));
  column.child(controls::section_title(manager::t("editor-line-style"), theme));
  gui::Element lines = motion::chip_row();
  const gui::Rgba sample = theme.text;
  for (const LineStyle& l : kLines) {
    gui::Element chip = controls::chip(l.id, "", style.border_style == l.style, chip_focused(v, l.id), theme,
                                       controls::change(cx, [st = l.style](EditorView& view, Cx&) {
                                         view.project->edit.camera_pip.border_style = st;
                                       }, InspectorFocus{InspectorFocus::Chip{l.id}}),
                                       {32, 8});
    chip.tooltip(toolkit::widgets::message_tip(l.label, theme.tip_colors()))
        .child(gui::canvas([st = l.style, sample](gui::Bounds b, gui::CanvasPainter& p) { paint_line_sample(b, p, st, sample); })
                   .paint_key(gui::paint_key_of(l.style, sample))
                   .w(52)
                   .h(16));
    lines.child(std::move(chip));
  }
  column.child(std::move(lines));
}

}  // namespace pivra::editor::camera
