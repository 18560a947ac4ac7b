#pragma once
// The 3D move inspector's state (transform3d.cpp, pose_pad.cpp,
// motion_moves.cpp): which of the move's poses it edits, the pose pad's
// drag, and the name typed for a new motion preset. EditorView holds it as
// `transform3d_state`.

#include <optional>
#include <string>

#include "gui/geometry.h"

namespace pivra::editor {

struct Transform3dPanelState {
  bool edit_end_pose = true;
  bool xform3d_pad_slide = false;
  std::optional<gui::Point> xform3d_pad_drag;
  std::string xform3d_preset_name;
};

}  // namespace pivra::editor
