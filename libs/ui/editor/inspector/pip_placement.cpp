// Where the camera bubble sits: a 3 × 3 grid of anchors for the current
// clip (or the whole video when no clip holds the playhead), the note and
// reset of a position dragged on the canvas, and the bubble's size.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/inspector/camera.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/motion.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor::camera {

namespace {

using project::PipAnchor;

constexpr float kSizeLo = float(project::edit_range::kCameraSize.min),
                kSizeSpan = float(project::edit_range::kCameraSize.max - project::edit_range::kCameraSize.min);

struct Cell {
  PipAnchor anchor;
  const char* id;
  const char* label;
  float dot_left, dot_top;
};
// The grid by rows; the middle cell is a placeholder (there is no centre anchor).
constexpr std::array<std::array<std::optional<Cell>, 3>, 3> kGrid = {{
    {{Cell{PipAnchor::top_left, "cam-tl", "pip-top-left", 3, 3},
      Cell{PipAnchor::top_center, "cam-tc", "pip-top-center", 15.5f, 3},
      Cell{PipAnchor::top_right, "cam-tr", "pip-top-right", 28, 3}}},
    {{Cell{PipAnchor::middle_left, "cam-ml", "pip-middle-left", 3, 10.5f}, std::nullopt,
      Cell{PipAnchor::middle_right, "cam-mr", "pip-middle-right", 28, 10.5f}}},
    {{Cell{PipAnchor::bottom_left, "cam-bl", "pip-bottom-left", 3, 18},
      Cell{PipAnchor::bottom_center, "cam-bc", "pip-bottom-center", 15.5f, 18},
      Cell{PipAnchor::bottom_right, "cam-br", "pip-bottom-right", 28, 18}}},
}};

float size_fraction(float size) {
  const float f = (std::clamp(size, kSizeLo, kSizeLo + kSizeSpan) - kSizeLo) / kSizeSpan;
  return std::isfinite(f) ? f : 0;
}

gui::Element dot(float left, float top, gui::Rgba color) {
  return gui::div().absolute().left(left).top(top).w(9).h(7).rounded(2).bg(color);
}

gui::Element cell(const std::optional<Cell>& c, PipAnchor shown, bool custom, const EditorTheme& theme, Cx& cx) {
  const auto box = [] { return gui::div().relative().flex_none().w(40).h(28).rounded(6).border(1); };
  if (!c) return box().border_color(theme.border).bg(theme.control_bg).opacity(0.45f).child(dot(15.5f, 10.5f, theme.text_tertiary));
  const bool selected = !custom && c->anchor == shown;
  return box().id(c->id)
      .border_color(selected ? theme.accent : theme.border)
      .bg(selected ? theme.accent_tint : theme.control_bg)
      .hover([h = theme.hover_bg](gui::StyleRefinement& s) { s.bg(h); })
      .cursor(gui::CursorStyle::PointingHand)
      .tooltip(toolkit::widgets::message_tip(c->label, theme.tip_colors()))
      .child(dot(c->dot_left, c->dot_top, selected ? theme.accent : theme.text_tertiary))
      .on_click(motion::on_click(cx, [anchor = c->anchor](EditorView& v, Cx&) {
        set_pip_anchor(v, anchor);
        v.save_edit();
      }));
}

}  // namespace

void set_pip_anchor(EditorView& v, PipAnchor anchor) {
  if (!v.project) return;
  project::EditDecision& e = v.project->edit;
  if (e.clips.empty() && v.duration_ms > 0)
    e.clips.push_back(project::TimelineClip{1, 0, v.duration_ms, 1, 1, {}, {}, false});
  const project::PipPlacement placed{anchor, std::nullopt};
  if (const auto clip = v.current_clip()) {
    project::TimelineClip& c = e.clips.edit(*clip);
    c.camera_placement = placed;
    c.camera_corner.reset();
    v.selected_clip = clip;
  } else {
    e.camera_pip.placement = placed;
    v.selected_clip.reset();
  }
}

void set_slider(EditorView& v, std::uint8_t slider, float t) {
  if (!v.project) return;
  project::CameraPipStyle& cam = v.project->edit.camera_pip;
  t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
  switch (slider) {
    case 5: cam.size = t * kSizeSpan + kSizeLo; break;
    case 6: cam.border_width = std::round((t * 15.5f + 0.5f) * 10) / 10; break;
    case 7: cam.corner_radius = std::min(48.0f, std::round(t * 48)); break;
    case 8: cam.shadow = t; break;
    default: break;
  }
}

void add_position_panel(gui::Element& column, EditorView& v, const EditorTheme& theme, Cx& cx) {
  const project::PipPlacement shown = v.current_camera_placement();
  const bool custom = shown.offset.has_value();
  column.child(controls::section_title(manager::t("editor-camera-layout-local-pos"), theme));
  const auto clip = v.current_clip();
  const std::string line =
      clip ? manager::t_with_u64_pair("editor-clip-index", "index", *clip + 1, "total", v.project->edit.clips.size())
           : manager::t("editor-current-clip");
  column.child(gui::text(line).id("cam-clip-line").text_size(11).text_color(theme.text_tertiary));

  gui::Element grid = gui::div().id("cam-anchor-grid").flex_col().gap(4);
  for (const auto& row : kGrid) {
    gui::Element cells = gui::div().flex_row().gap(4);
    for (const auto& c : row) cells.child(cell(c, shown.anchor, custom, theme, cx));
    grid.child(std::move(cells));
  }
  // The grid's label has no message of its own; the lookup shows its id.
  // One stop of the focus ring, stepped with the arrows: the grid wears the mark.
  grid = controls::focus_ring(std::move(grid).p(2).rounded(8),
                              controls::has_focus(v, InspectorFocus{InspectorFocus::Placement{false}}), theme);
  column.child(gui::div().flex_row().items_center().gap(18).child(
      gui::text(manager::t("anchor")).text_size(14).text_color(theme.text)).child(std::move(grid)));

  if (custom) {
    column.child(gui::div()
                     .flex_row()
                     .w_full()
                     .items_center()
                     .gap(8)
                     .child(gui::text(manager::t("pip-custom-position")).flex_1().whitespace_normal().text_size(11).text_color(theme.text_tertiary))
                     .child(controls::focus_ring(gui::div()
                                .id("cam-pos-reset")
                                .flex_none()
                                .flex_row()
                                .h(22)
                                .px(8)
                                .rounded(6)
                                .border(1)
                                .border_color(theme.border)
                                .bg(theme.control_bg)
                                .hover([h = theme.hover_bg](gui::StyleRefinement& s) { s.bg(h); })
                                .items_center()
                                .justify_center()
                                .cursor(gui::CursorStyle::PointingHand)
                                .child(gui::text(manager::t("pip-reset-position")).text_size(11).text_color(theme.text))
                                .on_click(motion::on_click(cx, [anchor = shown.anchor](EditorView& view, Cx&) {
                                  set_pip_anchor(view, anchor);
                                  view.save_edit();
                                })),
                                controls::has_focus(v, InspectorFocus{InspectorFocus::Action{7}}), theme)));
  }

  const float size = v.project ? v.project->edit.camera_pip.size : 0.22f;
  const float shown_size = std::isfinite(size) ? std::clamp(size, kSizeLo, kSizeLo + kSizeSpan) : size;
  column.child(controls::slider_row(v, motion::slider("cam-size", 5, "editor-pip-size",
                                                   fmt::format("{}%", std::lround(shown_size * 100)),
                                                   size_fraction(size),
                                                   [](EditorView& view, float t) { set_slider(view, 5, t); }),
                                    theme, cx));
}

}  // namespace pivra::editor::camera
