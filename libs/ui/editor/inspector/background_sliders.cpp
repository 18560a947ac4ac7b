// The Background tab's five frame sliders: how much the background is
// blurred, how far the video is inset, how round its corners are, how strong
// its shadow is and how wide the margin is. One compact row each (an icon
// and the name, the track, the typed value), described by
// one table: the field, its range, and whether it shows as a percentage.

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/inspector/background.h"
#include "ui/editor/inspector/controls.h"
#include "ui/toolkit/icons.h"
#include "ui/toolkit/textinput.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor::background {

namespace {

struct FrameSlider {
  const char* name;  // the row's label and its icon's tooltip
  toolkit::Icon icon;
  const char* id;
  FieldId field;
  float project::BackgroundStyle::*value;
  float range;     // 0..range (the range's low end is 0 for each)
  float per_unit;  // the shown number per unit of the value
  float grid;      // a drag stores multiples of 1 / grid
  bool percent;
};

// Frame padding edits `inset`, margin edits `padding`.
namespace r = project::edit_range;
constexpr std::array<FrameSlider, 5> kSliders = {{
    {"editor-bg-blur", toolkit::Icon::Blur, "bg-blur", FieldId::BackgroundBlur, &project::BackgroundStyle::blur,
     float(r::kBackgroundBlur.max), 100, 100, false},
    {"editor-frame-padding", toolkit::Icon::CornersOut, "bg-inset", FieldId::BackgroundInset,
     &project::BackgroundStyle::inset, float(r::kBackgroundInset.max), 100, 100, true},
    {"editor-video-corners", toolkit::Icon::RoundedCorner, "bg-radius", FieldId::BackgroundRadius,
     &project::BackgroundStyle::radius, float(r::kBackgroundRadius.max), 1, 1, false},
    {"editor-shadow", toolkit::Icon::ShadowLine, "bg-shadow", FieldId::BackgroundShadow,
     &project::BackgroundStyle::shadow, float(r::kBackgroundShadow.max), 100, 100, false},
    {"editor-margin", toolkit::Icon::Crop, "bg-padding", FieldId::BackgroundPadding, &project::BackgroundStyle::padding,
     float(r::kBackgroundPadding.max), 100, 100, true},
}};

float clamped(float v, float hi) { return std::isfinite(v) ? std::clamp(v, 0.0f, hi) : 0.0f; }

gui::Element slider_row(EditorView& v, const FrameSlider& s, const EditorTheme& theme, Cx& cx) {
  const float value = v.project ? v.project->edit.bg.*s.value : 0.0f;
  const bool typing = v.inline_edit && v.inline_edit->field == s.field;
  const std::string shown =
      typing ? v.inline_edit->text
             : fmt::format("{}{}", std::lround(double(clamped(value, s.range)) * s.per_unit), s.percent ? "%" : "");
  const std::string id = s.id;

  gui::Element icon_box = controls::icon_cell(id + "-ico", s.icon, manager::t(s.name), theme);
  gui::Element track = controls::slider_track(
      id, clamped(value, s.range) / s.range,
      [member = s.value, range = s.range, grid = s.grid](EditorView& view, float t) {
        view.project->edit.bg.*member = float(std::round(double(t) * range * grid) / grid);
      },
      theme, cx, s.field);
  gui::Element box = controls::value_box(v, {id + "-in", id + "-text", s.field, shown, 50, 11, false}, theme, cx);
  const InspectorFocus focus{InspectorFocus::Field{s.field}};
  gui::Element row = gui::div()
      .id(id + "-row")
      .flex_row()
      .w_full()
      .items_center()
      .gap(8)
      .px(2)
      .rounded(8)
      .child(std::move(icon_box))
      .child(gui::text(manager::t(s.name))
                 .id(id + "-label")
                 .flex_none()
                 .w(104)
                 .whitespace_nowrap()
                 .overflow_hidden()
                 .text_size(12)
                 .text_color(theme.text))
      .child(gui::div().flex_1().min_w(0).child(std::move(track)))
      .child(std::move(box));
  return controls::focusable_row(std::move(row), focus, !typing && controls::has_focus(v, focus), theme, cx);
}

}  // namespace

gui::Element slider_rows(EditorView& v, const EditorTheme& theme, Cx& cx) {
  gui::Element rows = gui::div().id("bg-sliders").flex_col().w_full().gap(8);
  for (const FrameSlider& s : kSliders) rows.child(slider_row(v, s, theme, cx).flex_none());
  return rows;
}

}  // namespace pivra::editor::background
