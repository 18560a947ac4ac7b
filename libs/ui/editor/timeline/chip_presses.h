#pragma once
// The presses on the timeline's chips that may become drags: a chip notes
// its left press here so that the handle's press, the body's and the lane's
// act only when none before them did (timeline/segment_chips.h,
// `ChipHandlers::pressed`); clear_interaction (toasts.cpp) lets go of them.
// EditorView holds it as `chip_presses`; the tracks and the timeline's
// pointer handlers include this header.

#include <optional>

#include "ui/editor/view_types.h"

namespace pivra::editor {

struct ChipPresses {
  std::optional<Press> zoom_press, overlay_press, cue_press, broll_press, cut_press;
  std::optional<Press> transform3d_press, camera_layout_press;
};

}  // namespace pivra::editor
