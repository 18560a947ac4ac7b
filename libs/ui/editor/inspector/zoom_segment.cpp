// The panel of the selected zoom segment, first in the Zoom tab: its number
// with the previous and next buttons, its start and end, its factor, its
// hold with the longest hold it can take, whether it is locked by hand, the
// Off button and the delete (through the typed-word confirmation). Every
// edit here marks the segment manual, so that deriving the automatic zooms
// again keeps it.

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/zoom_edit.h"
#include "base/saturating.h"
#include "i18n/manager.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/media.h"
#include "ui/editor/inspector/values.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace zoom_values {

Hold hold_of(const std::vector<project::ZoomSegment>& zooms, std::size_t i, std::uint64_t duration_ms) {
  Hold h;
  if (i >= zooms.size()) return h;
  const project::ZoomSegment& z = zooms[i];
  h.ramps_ms = std::uint64_t(z.feather_in_ms) + z.feather_out_ms;
  const std::uint64_t length = base::sub_sat(z.end_ms, z.start_ms);
  h.hold_ms = length - std::min(h.ramps_ms, length);
  const std::uint64_t next = i + 1 < zooms.size() ? zooms[i + 1].start_ms : std::max<std::uint64_t>(duration_ms, 1);
  h.upper_ms = std::max(z.end_ms, next);
  h.longest_ms = base::sub_sat(base::sub_sat(h.upper_ms, z.start_ms), h.ramps_ms);
  return h;
}

float hold_fraction(const Hold& h) {
  if (h.longest_ms == 0) return 0;
  return std::min(float(h.hold_ms) / float(h.longest_ms), 1.0f);
}

std::uint64_t end_for_hold(const project::ZoomSegment& z, const Hold& h, std::uint64_t hold_ms) {
  const std::uint64_t wanted = base::add_sat(base::add_sat(z.start_ms, h.ramps_ms), hold_ms);
  return std::min(std::max(wanted, base::add_sat(z.start_ms, 400)), h.upper_ms);
}

double scale_at(float f) { return factor_at(project::edit_range::kZoomSliderScale, f); }

std::string scale_text(double scale) { return factor_text(scale); }

}  // namespace zoom_values

namespace {

using zoom_values::Hold;

// The selected zoom to change (the setters run after the undo step).
project::ZoomSegment* selected(EditorView& v) {
  if (!v.project || !v.selected_zoom || *v.selected_zoom >= v.project->edit.zooms.size()) return nullptr;
  return &v.project->edit.zooms.edit(*v.selected_zoom);
}

// Previous and next: the neighbour selected, the playhead paused at its start.
gui::Listener<gui::ClickEvent> go_to(std::size_t to, Cx& cx) {
  return cx.listener<gui::ClickEvent>([to](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    if (!v.project || to >= v.project->edit.zooms.size()) return;
    const std::uint64_t start = v.project->edit.zooms[to].start_ms;
    // Text typed for the segment shown so far goes to that segment.
    v.commit_inline_edit();
    v.selected_zoom = to;
    v.inspector_tab = InspectorTab::AutoZoom;
    v.playing = false;
    v.playhead_ms = std::min(v.duration_ms, start);
    v.play_started_at.reset();
    v.start_preview(false, c);
    c.notify();
  });
}

gui::Element nav_button(const char* id, toolkit::Icon icon, const char* tip, const EditorTheme& theme,
                        gui::Listener<gui::ClickEvent> click) {
  return controls::square_hover_button(id, 28, theme.hover_bg)
      .flex_none()
      .tooltip(toolkit::widgets::message_tip(tip, theme.tip_colors()))
      .child(toolkit::icon(icon, theme.text, 16))
      .on_click(std::move(click));
}

// The Zoom and Hold rows: a caption over the track and its typed value box.
gui::Element value_row(EditorView& v, const char* label, const char* track, FieldId field, float fraction,
                       std::string value_text, std::function<void(EditorView&, float)> set, const EditorTheme& theme,
                       Cx& cx) {
  const std::string id(track);
  gui::Element box = controls::value_box(v, {id + "-in", id + "-in-text", field, std::move(value_text), 58}, theme, cx);
  return gui::div()
      .id(id + "-row")
      .flex_col()
      .w_full()
      .gap(8)
      .child(gui::text(manager::t(label)).text_size(11).text_color(theme.text_tertiary))
      .child(gui::div()
                 .flex_row()
                 .w_full()
                 .items_center()
                 .gap(10)
                 .child(gui::div().flex_1().min_w(0).child(controls::slider_track(id, fraction, std::move(set), theme, cx, field)))
                 .child(std::move(box)));
}

}  // namespace

std::optional<gui::Element> render_zoom_segment_panel(EditorView& v, const EditorTheme& theme, Cx& cx) {
  if (!v.project || !v.selected_zoom || *v.selected_zoom >= v.project->edit.zooms.size()) return std::nullopt;
  const std::size_t i = *v.selected_zoom;
  const auto& zooms = v.project->edit.zooms;
  const std::size_t count = zooms.size();
  const project::ZoomSegment z = zooms[i];
  const Hold hold = zoom_values::hold_of(zooms, i, v.duration_ms);

  const std::size_t previous = i == 0 ? 0 : i - 1;
  const std::size_t next = count == 0 ? 0 : std::min(i + 1, count - 1);
  gui::Element header =
      gui::div()
          .flex_row()
          .w_full()
          .items_center()
          .justify_between()
          .child(gui::text(manager::t_with_size("editor-segment-hash", "index", i + 1)).id("zoom-title").text_size(12).text_color(theme.text))
          .child(gui::div()
                     .flex_row()
                     .gap(4)
                     .child(nav_button("z-prev", toolkit::Icon::CaretLeft, "editor-prev-segment", theme, go_to(previous, cx)))
                     .child(nav_button("z-next", toolkit::Icon::CaretRight, "editor-next-segment", theme, go_to(next, cx))));

  auto set_scale = [](EditorView& view, float f) {
    if (project::ZoomSegment* s = selected(view)) {
      s->scale = zoom_values::scale_at(f);
      const auto [x, y] = zoom::clamp_center(s->center[0], s->center[1], s->scale);
      s->center = {x, y};
      s->manual = true;
    }
  };
  auto set_hold = [](EditorView& view, float f) {
    if (project::ZoomSegment* s = selected(view)) {
      // The limits as they are now, not as the render saw them.
      const Hold h = zoom_values::hold_of(view.project->edit.zooms, *view.selected_zoom, view.duration_ms);
      const double ms = double(std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f) * double(h.longest_ms);
      s->end_ms = zoom_values::end_for_hold(*s, h, std::uint64_t(std::round(ms)));
      s->manual = true;
    }
  };

  // The switch reads the segment's state: "On" while it plays, "Off" once switched off.
  gui::Element off = controls::action_button(
      "zoom-enabled", manager::t(z.enabled ? "common-on" : "editor-disabled"), false, theme,
      cx.listener<gui::ClickEvent>([i](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        if (view.project) {
          auto& list = view.project->edit.zooms;
          if (i < list.size()) {
            // Switching an automatic zoom off keeps it through the next derivation.
            project::ZoomSegment& z = list.edit(i);
            if (z.enabled) z.manual = true;
            z.enabled = !z.enabled;
          }
          view.save_edit();
        }
        c.notify();
      }));

  gui::Element remove =
      gui::div()
          .id("zoom-delete")
          .flex_row()
          .w_full()
          .h(36)
          .rounded(8)
          .items_center()
          .justify_center()
          .gap(6)
          .bg(theme.control_bg)
          .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
          .cursor(gui::CursorStyle::PointingHand)
          .child(toolkit::icon(toolkit::Icon::Trash, theme.danger, 14))
          .child(gui::text(manager::t("editor-delete-segment")).text_size(13).font_weight(600).text_color(theme.danger))
          .on_click(cx.listener<gui::ClickEvent>([i](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
            view.begin_delete_confirm(i, false);
            c.notify();
          }));

  // The longest hold as the timeline plays it: cuts before the limit take their time out.
  const std::uint64_t longest_on_timeline =
      base::sub_sat(base::sub_sat(v.on_timeline(hold.upper_ms), v.on_timeline(z.start_ms)), hold.ramps_ms);
  return gui::div()
      .id("zoom-segment-panel")
      .flex_col()
      .w_full()
      .gap(8)
      .child(std::move(header))
      .child(controls::render_stepper_row(v, manager::t("common-start"), z.start_ms, FieldId::ZoomStart, theme, cx))
      .child(controls::render_stepper_row(v, manager::t("common-end"), z.end_ms, FieldId::ZoomEnd, theme, cx))
      .child(value_row(v, "editor-zoom-in", "zoom-scale", FieldId::ZoomScale,
                       float(project::edit_range::kZoomSliderScale.fraction(z.scale)), zoom_values::scale_text(z.scale),
                       set_scale, theme, cx))
      .child(value_row(v, "editor-zoom-hold", "zoom-hold", FieldId::ZoomHold, zoom_values::hold_fraction(hold),
                       seconds_label(hold.hold_ms), set_hold, theme, cx))
      .child(controls::section_title(manager::t_with_string("editor-zoom-hold-max", "max", seconds_label(longest_on_timeline)), theme))
      .child(gui::div()
                 .id("zoom-status")
                 .flex_row()
                 .items_center()
                 .gap(8)
                 .child(toolkit::icon(toolkit::Icon::Lock, theme.text_secondary, 12))
                 .child(gui::text(manager::t(z.manual ? "editor-manual-lock" : "editor-auto-derived"))
                            .text_size(12)
                            .text_color(theme.text_secondary)))
      .child(std::move(off))
      .child(std::move(remove));
}

gui::Element render_zoom_tab(EditorView& v, const FrameInputs& in, Cx& cx) {
  gui::Element column = gui::div().id("zoom-inspector").flex_col().w_full().gap(12);
  if (auto panel = render_zoom_segment_panel(v, in.theme, cx)) column.child(std::move(*panel));
  return column;
}

}  // namespace pivra::editor
