#pragma once
// The pointer's transient state: the presses that may become drags, the
// context menus opened at a press, and the gestures in flight that span
// several saves (one undo step each). clear_interaction (toasts.cpp) lets go
// of the presses and menus. EditorView holds it as `pointer_state`; the
// timeline's and the stage's pointer handlers, the menus and the segment
// drags (segments.cpp) include this header.

#include <cstdint>
#include <optional>

#include "gui/geometry.h"
#include "ui/editor/view_types.h"

namespace pivra::editor {

struct PointerState {
  std::optional<Press> zoom_press, overlay_press, cue_press, broll_press, marker_press, cut_press;
  std::optional<Press> transform3d_press, camera_layout_press;
  std::optional<MenuAt> clip_menu;
  std::uint8_t clip_menu_state = 2;  // open submenu: 0 speed, 1 volume, 2 none
  std::optional<MenuAt> cut_menu;
  std::optional<MenuAt> zoom_menu;
  std::optional<MenuAt> overlay_menu;
  std::optional<MenuAt> caption_menu;
  std::optional<MenuAt> marker_menu;
  std::optional<gui::Point> music_menu;
  std::optional<gui::Point> sys_track_menu, mic_track_menu;
  // Gestures that span several saves (one undo step each)
  std::optional<SegmentDrag> zoom_drag, overlay_segment_drag, segment_drag_b, segment_drag_c;
  std::optional<SegmentDrag> transform3d_drag, camera_layout_drag, broll_drag;
  std::optional<AnchoredDrag> pip_drag;
  std::optional<AnchoredDrag> canvas_pan;
  std::optional<TransitionDrag> transition_drag;
  std::optional<ClipDrag> clip_drag;
  bool timeline_pressed = false;
};

}  // namespace pivra::editor
