// The 3D Motion tab: the hint, "Add 3D range", the saved camera moves and,
// while a 3D range is selected, that range's inspector: the camera-move
// chips with the move's hint, the start/end pose chooser, the pad's mode,
// the pose pad and the six pose rows; the motion curve; the strength with
// the continuity and breathe switches; the range's duration and its removal.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/saturating.h"
#include "i18n/manager.h"
#include "ui/editor/inspector/bodies.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/transform3d_state.h"
#include "ui/editor/inspector/selected_item.h"
#include "ui/editor/inspector/motion.h"

namespace pivra::editor {

namespace motion {

namespace {

using transform3d::MotionEase;
using transform3d::Transform3dAction;

constexpr std::uint64_t kShortestRangeMs = 500;
constexpr std::uint8_t kBreatheSwitch = 12, kContinuitySwitch = 13;
constexpr float kDegreesPerRadian = 57.29578f;

float clamp01(float t) { return std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f; }
// Whole numbers, halves away from zero, "-0" read as "0".
long long whole(float v) {
  const long long r = std::llround(v);
  return r;
}

struct ActionChip {
  Transform3dAction action;
  const char* id;
  const char* label;
  const char* hint;
};
constexpr std::array<ActionChip, 10> kActions = {{
    {Transform3dAction::push_in, "x3d-push", "editor-xform3d-push-in", "editor-xform3d-push-in-hint"},
    {Transform3dAction::pull_out, "x3d-pull", "editor-xform3d-pull-out", "editor-xform3d-pull-out-hint"},
    {Transform3dAction::pan, "x3d-pan", "editor-xform3d-pan", "editor-xform3d-pan-hint"},
    {Transform3dAction::sweep, "x3d-sweep", "editor-xform3d-sweep", "editor-xform3d-sweep-hint"},
    {Transform3dAction::enter, "x3d-enter", "editor-xform3d-enter", "editor-xform3d-enter-hint"},
    {Transform3dAction::orbit, "x3d-orbit", "editor-xform3d-orbit", "editor-xform3d-orbit-hint"},
    {Transform3dAction::rise, "x3d-rise", "editor-xform3d-rise", "editor-xform3d-rise-hint"},
    {Transform3dAction::turn, "x3d-turn", "editor-xform3d-turn", "editor-xform3d-turn-hint"},
    {Transform3dAction::hero, "x3d-hero", "editor-xform3d-hero", "editor-xform3d-hero-hint"},
    {Transform3dAction::reset, "x3d-reset", "editor-xform3d-reset", "editor-xform3d-reset-hint"},
}};
const ActionChip& action_chip(Transform3dAction a) {
  for (const auto& c : kActions)
    if (c.action == a) return c;
  return kActions[0];
}

// The next range's start, else the recording's end: how far a range may reach.
std::uint64_t reach_of(const std::vector<Transform3dSegment>& list, std::size_t index, std::uint64_t duration_ms) {
  return index + 1 < list.size() ? list[index + 1].start_ms : std::max<std::uint64_t>(duration_ms, 1);
}

bool chip_focused(const EditorView& v, std::string_view id) {
  return controls::has_focus(v, InspectorFocus{InspectorFocus::Chip{std::string(id)}});
}
bool switch_focused(const EditorView& v, std::uint8_t n) {
  return controls::has_focus(v, InspectorFocus{InspectorFocus::Toggle{n}});
}

// A chip that takes the focus, runs `act` and saves.
gui::Element focus_chip(EditorView& v, const char* id, std::string label, bool selected, const EditorTheme& theme,
                        Cx& cx, std::function<void(EditorView&, Cx&)> act) {
  return controls::chip(id, std::move(label), selected, chip_focused(v, id), theme,
                        cx.listener<gui::ClickEvent>([id = std::string(id), act = std::move(act)](
                                                         EditorView& view, const gui::ClickEvent&, gui::Window&, Cx& c) {
                          view.set_inspector_focus(InspectorFocus{InspectorFocus::Chip{id}});
                          act(view, c);
                          view.save_edit();
                          c.notify();
                        }));
}

gui::Element switch_row(EditorView& v, const char* id, const char* label, bool on, std::uint8_t number,
                        const EditorTheme& theme, Cx& cx, void (*flip)(EditorView&)) {
  return gui::div()
      .flex_row()
      .w_full()
      .items_center()
      .justify_between()
      .gap(8)
      .child(gui::text(manager::t(label)).whitespace_normal().text_size(12).text_color(theme.text))
      .child(controls::toggle_switch(id, on, switch_focused(v, number), theme,
                                     cx.listener<gui::ClickEvent>([flip, number](EditorView& view, const gui::ClickEvent&,
                                                                                 gui::Window&, Cx& c) {
                                       flip(view);
                                       view.set_inspector_focus(InspectorFocus{InspectorFocus::Toggle{number}});
                                       view.save_edit();
                                       c.notify();
                                     })));
}

gui::Element section(std::string title, const EditorTheme& theme) {
  return gui::div().flex_none().flex_col().w_full().gap(8).child(controls::section_title(std::move(title), theme));
}

}  // namespace

const std::array<PoseRow, 6> kPoseRows = {{
    {"xform3d-yaw", "editor-xform3d-yaw", &Transform3dPose::yaw, -0.9f, 0.9f, PoseRow::Text::Degrees},
    {"xform3d-pitch", "editor-xform3d-pitch", &Transform3dPose::pitch, -0.5f, 0.5f, PoseRow::Text::Degrees},
    {"xform3d-persp", "editor-xform3d-persp", &Transform3dPose::persp, 0.0f, 0.7f, PoseRow::Text::Percent},
    {"xform3d-x", "editor-xform3d-pos-x", &Transform3dPose::x, -0.35f, 0.35f, PoseRow::Text::Whole},
    {"xform3d-y", "editor-xform3d-pos-y", &Transform3dPose::y, -0.35f, 0.35f, PoseRow::Text::Whole},
    {"xform3d-scale", "editor-xform3d-scale", &Transform3dPose::scale, 0.55f, 1.35f, PoseRow::Text::Percent},
}};

std::string pose_value_text(const PoseRow& row, float v) {
  if (!std::isfinite(v)) v = 0;
  switch (row.text) {
    case PoseRow::Text::Degrees: return fmt::format("{}\u00B0", whole(v * kDegreesPerRadian));
    case PoseRow::Text::Percent: return fmt::format("{}%", whole(v * 100));
    case PoseRow::Text::Whole: break;
  }
  return fmt::format("{}", whole(v * 100));
}

float pose_fraction(const PoseRow& row, float v) { return clamp01((v - row.lo) / (row.hi - row.lo)); }

const Transform3dSegment* selected_range(const EditorView& v) {
  if (!v.project || !v.selected_transform3d) return nullptr;
  return pick(v.project->edit.transform3d, v.selected_transform3d);
}
Transform3dSegment* range_to_change(EditorView& v) {
  return v.project ? pick_to_change(v.project->edit.transform3d, v.selected_transform3d) : nullptr;
}

Transform3dPose previous_pose(const std::vector<Transform3dSegment>& list, std::size_t index) {
  if (index >= list.size()) return Transform3dPose::flat();
  return transform3d::idle_pose_at(list, list[index].start_ms).clamped();
}

Transform3dPose shown_pose(const std::vector<Transform3dSegment>& list, std::size_t index, bool end_pose) {
  if (index >= list.size()) return Transform3dPose::flat();
  const Transform3dSegment& s = list[index];
  if (end_pose) return s.end.clamped();
  return s.continuity ? previous_pose(list, index) : s.start.clamped();
}

bool edit_pose(EditorView& v, const std::function<void(Transform3dPose&)>& change) {
  Transform3dSegment* s = range_to_change(v);
  if (!s) return false;
  if (v.transform3d_state->edit_end_pose) {
    change(s->end);
    s->end = s->end.clamped();
    return true;
  }
  // A start pose that followed the earlier ranges is edited from what it
  // showed, so the untouched components stay as they were seen.
  if (s->continuity) s->start = previous_pose(v.project->edit.transform3d, *v.selected_transform3d);
  change(s->start);
  s->start = s->start.clamped();
  s->continuity = false;
  return true;
}

void set_pose_fraction(EditorView& v, const PoseRow& row, float t) {
  const float value = row.lo + (row.hi - row.lo) * clamp01(t);
  (void)edit_pose(v, [&](Transform3dPose& p) { p.*row.member = value; });
}

const char* strength_tier(float s) {
  if (s < 0.45f) return "editor-xform3d-strength-subtle";
  if (s > 0.75f) return "editor-xform3d-strength-strong";
  return "editor-xform3d-strength-medium";
}

float strength_fraction(float s) { return clamp01((s - 0.25f) / 0.75f); }

void set_strength_fraction(EditorView& v, float t) {
  Transform3dSegment* s = range_to_change(v);
  if (!s) return;
  const float strength = std::clamp(0.75f * clamp01(t) + 0.25f, 0.25f, 1.0f);
  if (std::abs(s->strength - strength) < 0.001f) return;
  s->strength = strength;
  s->apply_action(previous_pose(v.project->edit.transform3d, *v.selected_transform3d));
}

float span_fraction(const std::vector<Transform3dSegment>& list, std::size_t index, std::uint64_t duration_ms) {
  if (index >= list.size()) return 0;
  const Transform3dSegment& s = list[index];
  const std::uint64_t span = std::max<std::uint64_t>(base::sub_sat(s.end_ms, s.start_ms), 1);
  const std::uint64_t room = base::sub_sat(reach_of(list, index, duration_ms), s.start_ms);
  const double usable = double(std::max<std::uint64_t>(std::max(room, kShortestRangeMs) - kShortestRangeMs, 1));
  return clamp01(float((double(span) - double(kShortestRangeMs)) / usable));
}

void set_span_fraction(EditorView& v, float t) {
  Transform3dSegment* s = range_to_change(v);
  if (!s) return;
  const std::uint64_t reach = reach_of(v.project->edit.transform3d, *v.selected_transform3d, v.duration_ms);
  const std::uint64_t usable = base::sub_sat(base::sub_sat(reach, s->start_ms), kShortestRangeMs);
  const auto length = std::uint64_t(std::llround(double(clamp01(t)) * double(usable))) + kShortestRangeMs;
  s->end_ms = std::min(reach, base::add_sat(s->start_ms, length));
  *s = s->clamped();
}

void toggle_continuity(EditorView& v) {
  Transform3dSegment* s = range_to_change(v);
  if (!s) return;
  s->continuity = !s->continuity;
  if (s->continuity) s->start = previous_pose(v.project->edit.transform3d, *v.selected_transform3d);
}

const std::array<EaseChip, 4> kEaseChips = {{{MotionEase::linear, "lin", "editor-camera-ease-linear"},
                                              {MotionEase::smooth, "smooth", "editor-camera-ease-smooth"},
                                              {MotionEase::ease_out, "out", "editor-camera-ease-out"},
                                              {MotionEase::spring, "spring", "editor-camera-ease-spring"}}};

MotionEase ease_from_chip(std::string_view id, std::string_view prefix) {
  if (id.starts_with(prefix))
    for (const auto& e : kEaseChips)
      if (id.substr(prefix.size()) == e.suffix) return e.ease;
  return MotionEase::smooth;
}

gui::Element ease_chips(EditorView& v, std::string_view prefix, MotionEase current, void (*set)(EditorView&, MotionEase),
                        const EditorTheme& theme, Cx& cx) {
  gui::Element row = chip_row();
  for (const auto& e : kEaseChips) {
    std::string id = fmt::format("{}{}", prefix, e.suffix);
    row.child(controls::chip(id, manager::t(e.label), current == e.ease, chip_focused(v, id), theme,
                             controls::change(cx, [set, ease = e.ease](EditorView& view, Cx&) { set(view, ease); },
                                              InspectorFocus{InspectorFocus::Chip{id}})));
  }
  return row;
}

controls::Slider slider(std::string id, std::uint8_t stop, const char* label, std::string value_text, float fraction,
                        std::function<void(EditorView&, float)> set) {
  controls::Slider s;
  s.id = std::move(id);
  s.slider = stop;
  s.label = manager::t(label);
  s.value_text = std::move(value_text);
  s.fraction = fraction;
  s.set_fraction = std::move(set);
  return s;
}

gui::Listener<gui::ClickEvent> on_click(Cx& cx, std::function<void(EditorView&, Cx&)> act) {
  return cx.listener<gui::ClickEvent>([act = std::move(act)](EditorView& v, const gui::ClickEvent&, gui::Window&, Cx& c) {
    act(v, c);
    c.notify();
  });
}

std::string action_label(Transform3dAction action) { return manager::t(action_chip(action).label); }

gui::Element text_button(std::string id, std::string label, const EditorTheme& theme,
                         gui::Listener<gui::ClickEvent> click, float height, float padding) {
  // These buttons take no keyboard focus of their own.
  return controls::action_button(std::move(id), std::move(label), false, theme, std::move(click)).h(height).px(padding);
}

gui::Element chip_row() { return gui::div().flex_row().flex_wrap().w_full().gap(6); }

void add_range_inspector(gui::Element& column, EditorView& v, const Transform3dSegment& range,
                         const EditorTheme& theme, Cx& cx) {
  const auto& list = v.project->edit.transform3d;
  const std::size_t index = *v.selected_transform3d;
  const Transform3dPose shown = shown_pose(list, index, v.transform3d_state->edit_end_pose);

  // Motion: the camera move, which pose is edited, the pad and the pose rows.
  gui::Element moves = section(manager::t("editor-xform3d-action"), theme);
  gui::Element actions = chip_row();
  for (const auto& a : kActions)
    actions.child(focus_chip(v, a.id, manager::t(a.label), range.action == a.action, theme, cx,
                             [action = a.action](EditorView& view, Cx&) { view.apply_transform3d_action(action); }));
  moves.child(std::move(actions));
  moves.child(controls::hint(manager::t(action_chip(range.action).hint), theme).id("xform3d-action-hint"));
  gui::Element poses = chip_row();
  for (const bool end : {false, true}) {
    const char* id = end ? "x3d-pose-end" : "x3d-pose-start";
    poses.child(focus_chip(v, id, manager::t(end ? "editor-xform3d-end" : "editor-xform3d-start"),
                           v.transform3d_state->edit_end_pose == end, theme, cx,
                           [end](EditorView& view, Cx&) { view.transform3d_state->edit_end_pose = end; }));
  }
  moves.child(std::move(poses));
  gui::Element modes = chip_row();
  for (const bool slide : {false, true}) {
    const char* id = slide ? "x3d-pad-slide" : "x3d-pad-aim";
    modes.child(focus_chip(v, id, manager::t(slide ? "editor-xform3d-pad-slide" : "editor-xform3d-pad-aim"),
                           v.transform3d_state->xform3d_pad_slide == slide, theme, cx,
                           [id](EditorView& view, Cx&) { controls::apply_option_tile(view, id); }));
  }
  moves.child(std::move(modes));
  moves.child(controls::hint(manager::t(v.transform3d_state->xform3d_pad_slide ? "editor-xform3d-pad-slide-hint"
                                                                             : "editor-xform3d-pad-aim-hint"),
                             theme));
  moves.child(render_pose_pad(v, shown, theme, cx));
  for (const PoseRow& row : kPoseRows)
    moves.child(controls::slider_row(v, slider(row.id, 0, row.label, pose_value_text(row, shown.*row.member),
                                            pose_fraction(row, shown.*row.member),
                                            [&row](EditorView& view, float t) { set_pose_fraction(view, row, t); }),
                                     theme, cx));
  column.child(std::move(moves));

  // Motion curve.
  gui::Element curve = section(manager::t("editor-xform3d-ease"), theme);
  curve.child(ease_chips(v, "x3d-ease-", range.ease, [](EditorView& view, MotionEase ease) {
    if (Transform3dSegment* s = range_to_change(view)) s->ease = ease;
  }, theme, cx));
  column.child(std::move(curve));

  // Motion strength.
  gui::Element strength = section(manager::t("editor-xform3d-strength"), theme);
  strength.child(controls::slider_row(v, slider("xform3d-str", 12, "editor-xform3d-strength",
                                            manager::t(strength_tier(range.strength)),
                                            strength_fraction(range.strength), &set_strength_fraction),
                                     theme, cx));
  strength.child(switch_row(v, "xform3d-cont", "editor-xform3d-continuity", range.continuity, kContinuitySwitch, theme,
                            cx, &toggle_continuity));
  strength.child(switch_row(v, "xform3d-breathe", "editor-xform3d-breathe", range.breathe, kBreatheSwitch, theme, cx,
                            [](EditorView& view) {
                              if (Transform3dSegment* s = range_to_change(view)) s->breathe = !s->breathe;
                            }));
  column.child(std::move(strength));

  // Range duration.
  gui::Element duration = section(manager::t("editor-xform3d-span"), theme);
  duration.child(controls::slider_row(v, 
      slider("xform3d-dur", 11, "editor-xform3d-span",
             fmt::format("{:.1f}s", double(base::sub_sat(range.end_ms, range.start_ms)) / 1000),
             span_fraction(list, index, v.duration_ms), &set_span_fraction),
      theme, cx));
  duration.child(text_button("xform3d-del", manager::t("editor-xform3d-delete"), theme,
                             on_click(cx, [index](EditorView& view, Cx&) {
                               // The range shown when the panel was drawn, whatever is selected now.
                               view.delete_transform3d(index);
                               view.show_toast_text(manager::t("editor-xform3d-deleted"), false);
                             })));
  column.child(std::move(duration));
}

}  // namespace motion

gui::Element render_transform3d_tab(EditorView& v, const FrameInputs& in, Cx& cx) {
  const EditorTheme& theme = in.theme;
  gui::Element column = gui::div().id("transform3d-inspector").flex_none().flex_col().w_full().gap(10);
  column.child(gui::text(manager::t("editor-xform3d-hint")).whitespace_normal().text_size(12).text_color(theme.text_secondary));
  column.child(controls::focus_border(motion::text_button("xform3d-add", manager::t("editor-xform3d-add"), theme,
                                                         motion::on_click(cx, [](EditorView& view, Cx& c) {
                                                           view.add_transform3d_at(view.playhead_ms, c);
                                                         })),
                                      controls::has_focus(v, InspectorFocus{InspectorFocus::Action{5}}), theme));
  motion::add_saved_moves(column, v, theme, cx);
  if (const motion::Transform3dSegment* range = motion::selected_range(v))
    motion::add_range_inspector(column, v, motion::Transform3dSegment(*range), theme, cx);
  return column;
}

}  // namespace pivra::editor
