// Overlay selection and layer moves on the stage.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::select_overlay(std::size_t, bool) {}
void EditorView::begin_layer_drag(std::size_t, std::uint8_t, gui::Point, gui::Size) {}
void EditorView::drag_layer(gui::Point) {}
bool EditorView::can_group_layers() const { return false; }

}  // namespace pivra::editor
