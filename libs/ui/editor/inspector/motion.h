#pragma once
// The motion side of the inspector: the 3D Motion tab (its saved camera
// moves and the selected 3D range's inspector with the pose pad) and the
// camera-layout range of the Camera tab.
//
// transform3d.cpp   the 3D tab and the range inspector: pose rows, strength, span
// pose_pad.cpp      the pad that aims or slides the edited pose
// motion_moves.cpp  saved camera moves: keep, apply, remove, import, export
// camera_layout.cpp the selected camera-layout range's panel, and the
//                   stage and side chips shared with the default layout
// camera.cpp        the Camera tab that hosts it
//
// The rules are plain functions on the view so that a click, a drag, the
// keyboard's focus ring and the tests all reach the same arithmetic. Every
// writer changes the edit only while a project is open and a valid range is
// selected; none saves: its caller does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "model/project/camera_layout.h"
#include "model/project/transform3d.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/inspector/controls.h"

namespace pivra::editor::motion {

using camera_layout::CameraLayoutSegment;
using transform3d::Transform3dPose;
using transform3d::Transform3dSegment;

// ---------------------------------------------------------------- 3D range

// The selected 3D range, when the selection names one of an open project;
// to change it, after the undo step (which shares the list as it was).
const Transform3dSegment* selected_range(const EditorView& v);
Transform3dSegment* range_to_change(EditorView& v);

// The pose the earlier ranges leave at the range's start (flat beyond the list).
Transform3dPose previous_pose(const std::vector<Transform3dSegment>& list, std::size_t index);
// The pose the Motion section shows: the end pose, or the start pose (the
// previous one while the range continues from it), clamped.
Transform3dPose shown_pose(const std::vector<Transform3dSegment>& list, std::size_t index, bool end_pose);

// One pose component's row: its range, how its value reads, where it is stored.
struct PoseRow {
  const char* id;     // the track; the steps add "-minus" and "-plus"
  const char* label;  // message id
  float Transform3dPose::*member;
  float lo, hi;
  enum class Text : std::uint8_t { Degrees, Percent, Whole } text;
};
extern const std::array<PoseRow, 6> kPoseRows;
std::string pose_value_text(const PoseRow& row, float value);
float pose_fraction(const PoseRow& row, float value);  // clamped to 0..1

// The pose rule: `change` applied to the edited pose of the selected range,
// the pose clamped, and a hand-edited start pose no longer continuing from
// the previous one. False when nothing is selected.
bool edit_pose(EditorView& v, const std::function<void(Transform3dPose&)>& change);
// Row `row` at track fraction t.
void set_pose_fraction(EditorView& v, const PoseRow& row, float t);

// Strength: "Tutorial", "Balanced" or "Promo" by its tier (message ids).
const char* strength_tier(float strength);
float strength_fraction(float strength);
// A real change re-applies the action at the new strength (hand-set poses go).
void set_strength_fraction(EditorView& v, float t);

// The span slider: 500 ms at its left end, the room before the next range
// (or the end of the recording) at its right.
float span_fraction(const std::vector<Transform3dSegment>& list, std::size_t index, std::uint64_t duration_ms);
void set_span_fraction(EditorView& v, float t);

// The continuity switch: on, the start pose becomes the previous one.
void toggle_continuity(EditorView& v);

// The 3D range inspector appended to the tab's column (transform3d.cpp).
void add_range_inspector(gui::Element& column, EditorView& v, const Transform3dSegment& range,
                         const EditorTheme& theme, Cx& cx);

// ---------------------------------------------------------------- pose pad

inline constexpr float kAimYawPerPx = 0.008f, kAimPitchPerPx = 0.006f, kSlidePerPx = 0.004f, kScaleStep = 0.08f;

void pad_press(EditorView& v, gui::Point at);
void pad_release(EditorView& v);
// A pointer move while the pad drag runs; true when the view must redraw.
bool pad_move(EditorView& v, gui::Point at);
// A wheel step of `dy` px (positive pulls back); true when it was one.
bool pad_scroll(EditorView& v, float dy);
gui::Element render_pose_pad(EditorView& v, const Transform3dPose& shown, const EditorTheme& theme, Cx& cx);

// ---------------------------------------------------------------- saved moves

// A move's name when it has none of its own: its action's label.
std::string action_label(transform3d::Transform3dAction action);
// The move of the selected range, or none (no project, nothing selected).
std::optional<transform3d::MotionMove> selected_move(const EditorView& v);

void keep_move(EditorView& v);
void apply_saved_move(EditorView& v, std::string_view id, Cx& cx);
void remove_saved_move(EditorView& v, std::string_view id);
void import_move(EditorView& v, Cx& cx);
// The selected range's move (no id) or a saved one, through the save dialog.
void export_move(EditorView& v, std::optional<std::string> id, Cx& cx);
void add_saved_moves(gui::Element& column, EditorView& v, const EditorTheme& theme, Cx& cx);

// ---------------------------------------------------------------- camera layouts

// The selected camera layout; to change it, after the undo step.
const CameraLayoutSegment* selected_layout(const EditorView& v);
CameraLayoutSegment* layout_to_change(EditorView& v);

inline constexpr std::uint64_t kShortestLayoutMs = 400;
inline constexpr std::uint32_t kLongestTransitionMs = 1500;

float layout_span_fraction(const std::vector<CameraLayoutSegment>& list, std::size_t index, std::uint64_t duration_ms);
void set_layout_span_fraction(EditorView& v, float t);
float layout_transition_fraction(const CameraLayoutSegment& s);
void set_layout_transition_fraction(EditorView& v, float t);

// The stage and side chips: "cam-g-…" set the whole video's default,
// "cam-r-…" the selected range; "-sl-" names a side. Unknown stages are
// screen, unknown sides bottom, as the chips' mapping has it.
camera_layout::CameraStage stage_from_chip(std::string_view id);
camera_layout::SplitSide side_from_chip(std::string_view id);
// The chip's choice: one undo step and a camera preview restart when it
// changes anything; the focus moves to the chip.
void apply_layout_chip(EditorView& v, std::string_view id, Cx& cx);
gui::Listener<gui::ClickEvent> layout_chip_click(Cx& cx, std::string id);

void add_layout_range_panel(gui::Element& column, EditorView& v, const CameraLayoutSegment& range,
                            const EditorTheme& theme, Cx& cx);

// ---------------------------------------------------------------- shared

// The easing chips of a 3D range ("x3d-ease-…") and of a layout range
// ("cam-ease-…"): one table, two prefixes; an unknown id is smooth.
struct EaseChip {
  transform3d::MotionEase ease;
  const char* suffix;  // "lin", "smooth", "out", "spring"
  const char* label;
};
extern const std::array<EaseChip, 4> kEaseChips;
// The ease a chip id names after its prefix.
transform3d::MotionEase ease_from_chip(std::string_view id, std::string_view prefix);
// The row of the four chips, the current one selected; a click takes the
// focus, writes the ease through `set` and saves.
gui::Element ease_chips(EditorView& v, std::string_view prefix, transform3d::MotionEase current,
                        void (*set)(EditorView&, transform3d::MotionEase), const EditorTheme& theme, Cx& cx);

// A slider row's description.
controls::Slider slider(std::string id, std::uint8_t stop, const char* label, std::string value_text, float fraction,
                        std::function<void(EditorView&, float)> set);
// A click that runs `act` on the view and redraws.
gui::Listener<gui::ClickEvent> on_click(Cx& cx, std::function<void(EditorView&, Cx&)> act);
// A rounded text button of the motion panels: `height` high, `padding` at each side.
gui::Element text_button(std::string id, std::string label, const EditorTheme& theme,
                         gui::Listener<gui::ClickEvent> click, float height = 28, float padding = 10);
// A row of chips 6 px apart.
gui::Element chip_row();

}  // namespace pivra::editor::motion
