#pragma once
// The Camera tab's picture-in-picture panels, below its layout choices:
// where the bubble sits and how big it is (pip_placement.cpp), and how it
// looks (camera_look.cpp). camera.cpp shows the first while the shown
// stage is picture-in-picture and the second unless it is the screen alone.

#include <cstdint>

#include "gui/element.h"
#include "model/project/style_records.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor::camera {

// The bubble at `anchor` with no dragged offset: on the current clip (the
// whole recording becomes one clip first when there are none), else for the
// whole video; the clip it went on becomes the selected one.
void set_pip_anchor(EditorView& v, project::PipAnchor anchor);

// The camera sliders by their focus-ring stop: 5 size, 6 stroke width,
// 7 corner radius, 8 shadow; `t` is the track fraction.
void set_slider(EditorView& v, std::uint8_t slider, float t);

void add_position_panel(gui::Element& column, EditorView& v, const EditorTheme& theme, Cx& cx);
void add_look_panel(gui::Element& column, EditorView& v, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor::camera
