// Inspector value nudges and camera-move actions.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::apply_transform3d_action(std::uint8_t) {}
void EditorView::apply_transform3d_key(std::uint8_t, int) {}
bool EditorView::has_action_target(std::uint8_t) const { return false; }
void EditorView::nudge_zoom(FieldId, int) {}

}  // namespace pivra::editor
