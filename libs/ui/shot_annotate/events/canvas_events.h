#pragma once
// What the canvas's gesture handlers share: the pointer on the stage, the
// wheel's zoom step and the commit of a released drag.

#include <optional>
#include <utility>

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

// A window point relative to the stage's top-left corner.
gui::Point stage_point(const ShotAnnotateView& v, gui::Point window_point);
// The zoom and pan after a trackpad's scroll or a wheel step with Ctrl: the image point under the
// pointer stays put, within 0.03 of 1 it snaps to fit; none when the step
// changes nothing. `pointer` and `centre` (the stage's) in window points.
std::optional<std::pair<float, gui::Point>> wheel_zoom(float zoom, gui::Point pan, float delta_y, gui::Point pointer,
                                                       gui::Point centre);
// Writes what a released drag did into the document (one undo step when it changed something).
void commit_drag(ShotAnnotateView& v, CanvasDrag d, AnnotateContext& cx);
// The layer a resize, turn, arrow-handle or tail drag works on, as the drag
// would leave it if released now (what the preview shows and the release
// writes); none for other drags.
std::optional<ShotLayer> reshaped_layer(const ShotAnnotateView& v, const CanvasDrag& d);

}  // namespace pivra::shot_annotate
