// The toolbar over the stage: the canvas aspect and scale controls.
// (Its controls are not built yet: an empty row keeps the stage in place.)

#include "ui/editor/panels.h"

namespace pivra::editor {

gui::Element render_canvas_toolbar(EditorView&, const FrameInputs&, Cx&) {
  return gui::div().id("editor-canvas-toolbar").flex_row().flex_none().items_center().h(kCanvasToolbarHeight - 8);
}

}  // namespace pivra::editor
