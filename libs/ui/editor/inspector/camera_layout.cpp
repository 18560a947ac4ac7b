// The selected camera-layout range's panel in the Camera tab: its stage,
// the camera's side in a split, its duration, its transition time, its
// motion curve and its removal; and the stage and side chips, which the
// default layout of the whole video shares.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/saturating.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/selected_item.h"
#include "ui/editor/inspector/motion.h"

namespace pivra::editor::motion {

namespace {

using camera_layout::CameraStage;
using camera_layout::SplitSide;
using transform3d::MotionEase;

float clamp01(float t) { return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f; }
std::uint64_t rounded(double v) { return v <= 0 ? 0 : std::uint64_t(std::llround(v)); }

std::uint64_t limit_of(const std::vector<CameraLayoutSegment>& list, std::size_t index, std::uint64_t duration_ms) {
  return index + 1 < list.size() ? list[index + 1].start_ms : std::max<std::uint64_t>(duration_ms, 1);
}

// A transition is at most a third of its range and never longer than 1.5 s.
std::uint32_t transition_cap(const CameraLayoutSegment& s) {
  return std::uint32_t(std::min<std::uint64_t>(base::sub_sat(s.end_ms, s.start_ms) / 3, kLongestTransitionMs));
}

// A chip's value, the id's ending after its prefix, and its label.
template <class V>
struct Choice {
  V value;
  const char* suffix;
  const char* label;
};
constexpr std::array<Choice<CameraStage>, 4> kStages = {{{CameraStage::pip, "pip", "editor-camera-stage-pip"},
                                                         {CameraStage::split, "split", "editor-camera-stage-split"},
                                                         {CameraStage::full, "full", "editor-camera-stage-full"},
                                                         {CameraStage::screen, "screen", "editor-camera-stage-screen"}}};
constexpr std::array<Choice<SplitSide>, 4> kSides = {{{SplitSide::left, "sl-left", "editor-camera-split-left"},
                                                      {SplitSide::right, "sl-right", "editor-camera-split-right"},
                                                      {SplitSide::top, "sl-top", "editor-camera-split-top"},
                                                      {SplitSide::bottom, "sl-bottom", "editor-camera-split-bottom"}}};

// The chip id after its "cam-g-" or "cam-r-" prefix.
std::string_view chip_value(std::string_view id) {
  return id.starts_with("cam-g-") || id.starts_with("cam-r-") ? id.substr(6) : id;
}

bool chip_focused(const EditorView& v, std::string_view id) {
  return controls::has_focus(v, InspectorFocus{InspectorFocus::Chip{std::string(id)}});
}

}  // namespace

const CameraLayoutSegment* selected_layout(const EditorView& v) {
  return v.project ? pick(v.project->edit.camera_layouts, v.selected_camera_layout) : nullptr;
}
CameraLayoutSegment* layout_to_change(EditorView& v) {
  return v.project ? pick_to_change(v.project->edit.camera_layouts, v.selected_camera_layout) : nullptr;
}

float layout_span_fraction(const std::vector<CameraLayoutSegment>& list, std::size_t index, std::uint64_t duration_ms) {
  if (index >= list.size()) return 0;
  const CameraLayoutSegment& s = list[index];
  const std::uint64_t span = std::max<std::uint64_t>(base::sub_sat(s.end_ms, s.start_ms), 1);
  const std::uint64_t room = std::max(base::sub_sat(limit_of(list, index, duration_ms), s.start_ms), kShortestLayoutMs);
  return clamp01(float((double(span) - double(kShortestLayoutMs)) /
                       double(std::max<std::uint64_t>(room - kShortestLayoutMs, 1))));
}

void set_layout_span_fraction(EditorView& v, float t) {
  CameraLayoutSegment* s = layout_to_change(v);
  if (!s) return;
  const std::uint64_t limit = limit_of(v.project->edit.camera_layouts, *v.selected_camera_layout, v.duration_ms);
  const std::uint64_t usable = base::sub_sat(base::sub_sat(limit, s->start_ms), kShortestLayoutMs);
  const std::uint64_t span = rounded(double(clamp01(t)) * double(usable)) + kShortestLayoutMs;
  s->end_ms = std::max(std::min(base::add_sat(s->start_ms, span), limit), base::add_sat(s->start_ms, 1));
  // Shortening lowers the transitions to fit; lengthening does not raise them again.
  const std::uint32_t cap = transition_cap(*s);
  s->transition_in_ms = std::min(s->transition_in_ms, cap);
  s->transition_out_ms = std::min(s->transition_out_ms, cap);
}

float layout_transition_fraction(const CameraLayoutSegment& s) {
  return std::min(float(std::max(s.transition_in_ms, s.transition_out_ms)) / float(kLongestTransitionMs), 1.0f);
}

void set_layout_transition_fraction(EditorView& v, float t) {
  CameraLayoutSegment* s = layout_to_change(v);
  if (!s) return;
  const auto ms = std::uint32_t(rounded(double(clamp01(t)) * kLongestTransitionMs));
  s->end_ms = std::max(s->end_ms, base::add_sat(s->start_ms, 1));
  s->transition_in_ms = s->transition_out_ms = std::min(ms, transition_cap(*s));
}

CameraStage stage_from_chip(std::string_view id) {
  const std::string_view value = chip_value(id);
  for (const auto& c : kStages)
    if (value == c.suffix) return c.value;
  return CameraStage::screen;
}

SplitSide side_from_chip(std::string_view id) {
  const std::string_view value = chip_value(id);
  for (const auto& c : kSides)
    if (value == c.suffix) return c.value;
  return SplitSide::bottom;
}

void apply_layout_chip(EditorView& v, std::string_view id, Cx& cx) {
  v.set_inspector_focus(InspectorFocus{InspectorFocus::Chip{std::string(id)}});
  const bool side = chip_value(id).starts_with("sl-");
  const bool range = id.starts_with("cam-r-");
  if (range && !v.selected_camera_layout) return;
  const CameraLayoutSegment* layout = range ? selected_layout(v) : nullptr;
  const bool open = v.project && (!range || layout);
  if (open) {
    auto& e = v.project->edit;
    const bool same = side ? (range ? layout->split_side : e.camera_split) == side_from_chip(id)
                           : (range ? layout->stage : e.camera_stage) == stage_from_chip(id);
    if (same) return;
  }
  v.snapshot_for_undo();
  if (open) {
    auto& e = v.project->edit;
    CameraLayoutSegment* changed = range ? layout_to_change(v) : nullptr;  // after the undo step
    if (side) (range ? changed->split_side : e.camera_split) = side_from_chip(id);
    else (range ? changed->stage : e.camera_stage) = stage_from_chip(id);
  }
  v.save_edit();
  v.start_camera_preview(v.playing, cx);
}

gui::Listener<gui::ClickEvent> layout_chip_click(Cx& cx, std::string id) {
  return cx.listener<gui::ClickEvent>([id = std::move(id)](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    apply_layout_chip(v, id, c);
    v.save_edit();
    c.notify();
  });
}

void add_layout_range_panel(gui::Element& column, EditorView& v, const CameraLayoutSegment& range,
                            const EditorTheme& theme, Cx& cx) {
  const auto heading = [&](const char* id) { column.child(controls::section_title(manager::t(id), theme)); };
  const auto chips = [&](const char* prefix, auto& table, auto selected) {
    gui::Element row = chip_row();
    for (const auto& c : table) {
      const std::string id = fmt::format("{}{}", prefix, c.suffix);
      row.child(controls::chip(id, manager::t(c.label), selected(c), chip_focused(v, id), theme, layout_chip_click(cx, id)));
    }
    column.child(std::move(row));
  };

  heading("editor-camera-layout-range");
  chips("cam-r-", kStages, [&](const Choice<CameraStage>& c) { return c.value == range.stage; });
  if (range.stage == CameraStage::split) {
    heading("editor-camera-split-side");
    chips("cam-r-", kSides, [&](const Choice<SplitSide>& c) { return c.value == range.split_side; });
  }

  const auto& list = v.project->edit.camera_layouts;
  heading("editor-camera-layout-span");
  column.child(controls::slider_row(v, 
      slider("cam-layout-dur", 9, "editor-camera-layout-span",
             fmt::format("{:.1f}s", double(std::max<std::uint64_t>(base::sub_sat(range.end_ms, range.start_ms), 1)) / 1000),
             layout_span_fraction(list, *v.selected_camera_layout, v.duration_ms), &set_layout_span_fraction),
      theme, cx));

  heading("editor-camera-layout-transition");
  column.child(controls::slider_row(v, 
      slider("cam-layout-trans", 10, "editor-camera-layout-transition",
             fmt::format("{} ms", std::max(range.transition_in_ms, range.transition_out_ms)),
             layout_transition_fraction(range), &set_layout_transition_fraction),
      theme, cx));

  heading("editor-camera-layout-ease");
  column.child(ease_chips(v, "cam-ease-", range.ease, [](EditorView& view, MotionEase ease) {
    if (CameraLayoutSegment* s = layout_to_change(view)) s->ease = ease;
  }, theme, cx));

  column.child(text_button("cam-layout-del", manager::t("editor-camera-layout-delete"), theme,
                           on_click(cx, [index = *v.selected_camera_layout](EditorView& view, Cx&) {
                             // The range drawn with this panel, whatever is selected now.
                             view.delete_camera_layout(index);
                             view.show_toast_text(manager::t("editor-camera-layout-deleted"), false);
                           })));
}

}  // namespace pivra::editor::motion
