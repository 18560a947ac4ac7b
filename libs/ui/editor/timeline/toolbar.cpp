// The timeline's toolbar between its resize handle and its tracks: play,
// the timecode, the tools, the rate and quality menus, the timeline zoom.
// (Its controls are not built yet: an empty row keeps the tracks in place.)

#include "ui/editor/timeline/timeline.h"

namespace pivra::editor {

gui::Element render_timeline_toolbar(EditorView&, const FrameInputs&, Cx&) {
  return gui::div().id("tl-toolbar").flex_row().flex_none().items_center().w_full().h(kToolbarHeight);
}

}  // namespace pivra::editor
