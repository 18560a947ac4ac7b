#pragma once
// The 3D tab of the side panel, and the operations on the pose that its
// controls and the canvas (aiming in the 3D tab) share.

#include <optional>

#include "ui/shot_annotate/render/theme.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

// The pose a slider first touched turns 3D on with (the "Product" look).
Shot3d default_3d_pose();
// Look 0 is flat (no 3D), 1..4 the presets' poses.
std::optional<Shot3d> look_pose(std::uint8_t preset);
// A slider's value at `fraction` of its track, rounded to its step.
float three_d_slider_value(std::uint8_t kind, float fraction);
// A press or held move on a slider: the value previews until the release.
void drag_3d_slider_to(ShotAnnotateView& v, std::uint8_t kind, float fraction, AnnotateContext& cx);
// The release: the previewed value written as one undo step.
void end_3d_slider_drag(ShotAnnotateView& v, AnnotateContext& cx);
// Aiming by dragging the canvas: turn (or, `offset`, shift) the card from the pose at the press.
void begin_3d_aim(ShotAnnotateView& v, gui::Point press, bool offset);
void follow_3d_aim(ShotAnnotateView& v, gui::Point at, AnnotateContext& cx);
// The wheel in the 3D tab lifts the card by 1.6 × (factor − 1), one undo step.
void lift_3d_by_wheel(ShotAnnotateView& v, float factor, AnnotateContext& cx);
// The tab top to bottom: hint, looks, pose, lens, focus, bokeh, shadow and reflection.
gui::Element render_3d_tab(ShotAnnotateView& v, const ShotPanelColors& colors, AnnotateContext& cx);

}  // namespace pivra::shot_annotate
