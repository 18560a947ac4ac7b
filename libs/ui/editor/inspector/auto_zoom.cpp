// The Auto Zoom tab: whether automatic zoom is on, its look (the camera
// moving the whole frame or a glass loupe), the cinematic 3D move, the
// default zoom and idle time, the minimum interval, the move threshold and
// zoom-out delay, and the button that derives every automatic zoom again.
// A change here is written and saved at once but derives nothing: only
// Regenerate does, as one undo step.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/zoom_edit.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/bodies.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/media.h"
#include "ui/editor/inspector/values.h"
#include "ui/toolkit/icons.h"

namespace pivra::editor {

namespace {

using F = InspectorFocus;
using project::AutoZoomStyle;

double finite_clamp(double x, double lo, double hi) { return std::isfinite(x) ? std::clamp(x, lo, hi) : lo; }
// Halves away from zero, in 32-bit floats as the drag works.
float round_f(float x) { return std::round(x); }

// The four numbers of the tab, one row each: its name, track id, field, and
// how the shown value, the track's fraction and a drag's value follow from
// the stored style (shown clamped; stored values outside stay until changed).
struct NumberRow {
  const char* label;
  const char* id;
  FieldId field;
  std::string (*text)(const AutoZoomStyle&);
  float (*fraction)(const AutoZoomStyle&);
  void (*set)(AutoZoomStyle&, float f);
};

double shown_zoom(const AutoZoomStyle& s) { return finite_clamp(s.zoom, 1.0, 2.0); }
double shown_idle(const AutoZoomStyle& s) { return double(std::clamp<std::uint64_t>(s.idle_ms, 100, 3000)); }
double shown_move(const AutoZoomStyle& s) { return finite_clamp(s.move_threshold, 0.01, 0.40); }
double shown_out(const AutoZoomStyle& s) { return double(std::clamp<std::uint64_t>(s.zoom_out_delay_ms, 50, 1500)); }

constexpr NumberRow kNumbers[] = {
    {"editor-az-zoom", "az-zoom", FieldId::AutoZoomLevel,
     [](const AutoZoomStyle& s) { return number_label(shown_zoom(s)); },
     [](const AutoZoomStyle& s) { return float(shown_zoom(s) - 1); },
     [](AutoZoomStyle& s, float f) { s.zoom = std::clamp(double(round_f((f + 1) * 10) / 10), 1.0, 2.0); }},
    {"editor-az-idle", "az-idle", FieldId::AutoZoomIdle,
     [](const AutoZoomStyle& s) { return fmt::format("{:.1f}s", float(shown_idle(s)) / 1000); },
     [](const AutoZoomStyle& s) { return std::min(float(shown_idle(s) - 100) / 1900, 1.0f); },
     [](AutoZoomStyle& s, float f) { s.idle_ms = std::uint64_t(round_f(f * 1900 + 100)); }},
    {"editor-az-move-threshold", "az-move", FieldId::AutoZoomMoveThreshold,
     [](const AutoZoomStyle& s) { return fmt::format("{:.2f}", shown_move(s)); },
     [](const AutoZoomStyle& s) { return std::clamp(float(shown_move(s) - 0.01) / 0.39f, 0.0f, 1.0f); },
     [](AutoZoomStyle& s, float f) { s.move_threshold = double(round_f((f * 0.39f + 0.01f) * 100) / 100); }},
    {"editor-az-zoom-out-delay", "az-out", FieldId::AutoZoomOutDelay,
     [](const AutoZoomStyle& s) { return fmt::format("{:.1f}s", float(shown_out(s)) / 1000); },
     [](const AutoZoomStyle& s) { return std::min(float(shown_out(s) - 50) / 1450, 1.0f); },
     [](AutoZoomStyle& s, float f) { s.zoom_out_delay_ms = std::uint64_t(round_f(f * 1450 + 50)); }},
};

gui::Element number_row(EditorView& v, const NumberRow& r, const AutoZoomStyle& style, const EditorTheme& theme,
                        Cx& cx) {
  return controls::field_slider_row(
      v,
      controls::FieldSlider{r.id, r.field, manager::t(r.label), r.text(style), r.fraction(style),
                            [set = r.set](EditorView& view, float t) { set(view.project->edit.auto_zoom_style, t); }},
      theme, cx);
}

// A chip of the tab: a click gives it the focus and does what Enter on it
// does (the view's chip dispatch), then saves.
struct Chip {
  const char* label;  // a message id, or the text itself when not translated
  const char* id;
  bool translated = true;
};
constexpr Chip kLooks[] = {{"editor-az-effect-camera", "az-fx-camera"}, {"editor-az-effect-loupe", "az-fx-loupe"}};
constexpr Chip kCinematic[] = {{"editor-az-3d-none", "az-3d-none"},
                               {"editor-az-3d-auto", "az-3d-auto"},
                               {"editor-az-3d-rotate-left", "az-3d-rl"},
                               {"editor-az-3d-rotate-right", "az-3d-rr"},
                               {"editor-az-3d-tilt-up", "az-3d-tu"},
                               {"editor-az-3d-tilt-down", "az-3d-td"},
                               {"editor-az-3d-perspective", "az-3d-persp"}};
constexpr Chip kIntervals[] = {{"15s", "az-i15", false}, {"30s", "az-i30", false}, {"60s", "az-i60", false}};

// The interval chip a stored value belongs to: below 22.5 s the 15 s chip,
// below 45 s the 30 s chip, else the 60 s chip.
const char* interval_chip(std::uint64_t ms) { return ms < 22500 ? "az-i15" : ms < 45000 ? "az-i30" : "az-i60"; }

template <std::size_t N>
gui::Element chip_row(EditorView& v, const Chip (&chips)[N], std::string_view selected, const EditorTheme& theme,
                      Cx& cx) {
  gui::Element row = gui::div().flex_row().flex_wrap().w_full().gap(6);
  for (const Chip& c : chips) {
    const F focus{F::Chip{c.id}};
    row.child(controls::chip(c.id, c.translated ? manager::t(c.label) : std::string(c.label), selected == c.id,
                             controls::has_focus(v, focus), theme,
                             cx.listener<gui::ClickEvent>([id = std::string(c.id)](EditorView& view, const gui::ClickEvent&,
                                                                                   gui::Window&, Cx& c2) {
                               view.set_inspector_focus(InspectorFocus{F::Chip{id}});
                               view.activate_chip(id, c2);
                               c2.notify();
                             })));
  }
  return row;
}

const char* look_chip(project::ZoomEffect e) { return e == project::ZoomEffect::glass_loupe ? "az-fx-loupe" : "az-fx-camera"; }
const char* cinematic_chip(project::Cinematic3d c) {
  const auto i = static_cast<std::size_t>(c);
  return i < std::size(kCinematic) ? kCinematic[i].id : kCinematic[0].id;
}

gui::Element divider(const EditorTheme& theme) { return gui::div().w_full().h(1).flex_none().bg(theme.border); }

gui::Element regenerate_button(EditorView& v, const EditorTheme& theme, Cx& cx) {
  const bool focused = controls::has_focus(v, F{F::Action{0}});
  return gui::div()
      .id("az-regen")
      .children(controls::focus_mark(focused))
      .flex_none()
      .w_full()
      .h(36)
      .px(12)
      .rounded(8)
      .border(2)
      .border_color(focused ? theme.accent : theme.border)
      .bg(theme.control_bg)
      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .cursor(gui::CursorStyle::PointingHand)
      .flex_row()
      .items_center()
      .justify_center()
      .gap(8)
      .child(toolkit::icon(toolkit::Icon::ArrowsClockwise, theme.text, 14))
      .child(gui::text(manager::t("editor-az-regenerate")).text_size(13).font_weight(500).text_color(theme.text))
      .on_click(cx.listener<gui::ClickEvent>([](EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
        view.set_inspector_focus(InspectorFocus{F::Action{0}});
        view.rederive_zooms_undoable();
        c.notify();
      }));
}

// "3 segments · 1 manual", or how to add one when there is none.
std::string count_line(const std::vector<project::ZoomSegment>& zooms) {
  if (zooms.empty()) return manager::t("editor-zoom-add-hint");
  const auto manual = std::count_if(zooms.begin(), zooms.end(), [](const auto& z) { return z.manual; });
  return manager::translate("editor-zoom-count", {{"count", manager::number(std::uint64_t(zooms.size()))},
                                                   {"manual", manager::number(std::uint64_t(manual))}});
}

}  // namespace

gui::Element render_auto_zoom_inspector(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  static const project::EditDecision kNoEdit;
  const project::EditDecision& e = v.project ? v.project->edit : kNoEdit;
  const AutoZoomStyle& style = e.auto_zoom_style;
  const bool segment = v.selected_zoom && *v.selected_zoom < e.zooms.size();

  gui::Element enable = controls::switch_row(
      v, manager::t("editor-az-enable"), "az-enable", e.auto_zoom, 0,
      [](EditorView& view, Cx&) { view.project->edit.auto_zoom = !view.project->edit.auto_zoom; }, theme, cx);

  gui::Element column = gui::div().id("az-inspector").flex_col().w_full().gap(12);
  // The selected zoom's own panel heads the column.
  if (auto panel = render_zoom_segment_panel(v, theme, cx)) column.child(std::move(*panel)).child(divider(theme));
  column.child(controls::section_title(manager::t("editor-az-defaults"), theme))
      .child(controls::hint(manager::t("editor-az-defaults-hint"), theme))
      .child(std::move(enable))
      .child(divider(theme))
      .child(controls::section_title(manager::t("editor-az-effect"), theme))
      .child(controls::hint(manager::t("editor-az-effect-hint"), theme))
      .child(chip_row(v, kLooks, look_chip(style.effect), theme, cx));
  // The loupe keeps the wide shot: no 3D move to choose (the stored one stays).
  if (style.effect != project::ZoomEffect::glass_loupe) {
    column.child(divider(theme))
        .child(controls::section_title(manager::t("editor-az-3d"), theme))
        .child(controls::hint(manager::t("editor-az-3d-hint"), theme))
        .child(chip_row(v, kCinematic, cinematic_chip(style.cinematic), theme, cx));
  }
  column.child(divider(theme))
      .child(number_row(v, kNumbers[0], style, theme, cx))
      .child(number_row(v, kNumbers[1], style, theme, cx))
      .child(divider(theme))
      .child(controls::section_title(manager::t("editor-az-advanced"), theme))
      .child(gui::div()
                 .flex_col()
                 .w_full()
                 .gap(6)
                 .child(controls::section_title(manager::t("editor-az-min-interval"), theme))
                 .child(chip_row(v, kIntervals, interval_chip(style.min_interval_ms), theme, cx)))
      .child(number_row(v, kNumbers[2], style, theme, cx))
      .child(number_row(v, kNumbers[3], style, theme, cx))
      .child(regenerate_button(v, theme, cx));
  if (!segment) column.child(gui::text(count_line(e.zooms)).id("az-count").text_size(11).text_color(theme.text_tertiary));
  return column;
}

}  // namespace pivra::editor
