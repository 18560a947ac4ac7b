#pragma once
// The timeline panel's own state: its tool switches, whether it has the
// keyboard, its gestures in flight, the tracks' scroll and where it last
// followed the playhead. EditorView holds it as `timeline_state`; the
// timeline's sources and the few others that read it include this header.
// The lanes' scroll and the time area's bounds stay on the view: the scrub,
// the playback and the stage read them too.

#include <memory>
#include <optional>

#include "gui/element.h"
#include "ui/editor/view_types.h"

namespace pivra::editor {

// The places of the timeline's chips by lane (timeline/segment_chip.cpp).
struct TimelinePlaces;

struct TimelineState {
  // The tools of the timeline's toolbar (at most one of them and the
  // stage's crop is on; all off is select).
  bool blade_tool = false;
  // Dragging the playhead plays the sound under it too (scrub.cpp); the
  // timeline toolbar's switch and the palette's "Toggle Scrub Preview".
  bool scrub_tool = false;
  bool timeline_has_focus = false;
  bool clips_lane_hovered = false;
  std::optional<AnchoredDrag> timeline_resize_drag;
  std::optional<AnchoredDrag> h_thumb_drag;
  std::optional<AnchoredDrag> v_thumb_drag;
  gui::ScrollHandle tracks_scroll;
  // The timeline follows the playhead while playing (scrollbars.cpp); where
  // it last put the lanes, to tell a scroll of the user's from its own.
  bool timeline_follows = true;
  std::optional<float> timeline_followed_x;
  std::shared_ptr<TimelinePlaces> timeline_places;
};

}  // namespace pivra::editor
