#pragma once
// The pointer's gestures in flight that span several saves (one undo step
// each): the timeline's segment, clip and transition drags. EditorView holds
// it as `pointer_state`; the timeline's pointer handlers, the segment drags
// (segments.cpp) and the save that settles an undo step (history.cpp)
// include this header. The presses that may become drags are the timeline
// chips' own (timeline/chip_presses.h), the context menus opened at a press
// are the view's, beside its other popovers, and the stage's gestures are
// the stage's (`stage_pointer`, stage/canvas_state.h).

#include <optional>

#include "ui/editor/view_types.h"

namespace pivra::editor {

struct PointerState {
  std::optional<SegmentDrag> zoom_drag, overlay_segment_drag, segment_drag_b, segment_drag_c;
  std::optional<SegmentDrag> transform3d_drag, camera_layout_drag, broll_drag;
  std::optional<TransitionDrag> transition_drag;
  std::optional<ClipDrag> clip_drag;
};

}  // namespace pivra::editor
