// Colour targets: applying, reading and typing a target's colour, and the system colour panel.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::set_target_color(ColorTarget, const std::string&) {}
std::string EditorView::color_of_target(ColorTarget) const { return {}; }
void EditorView::switch_color_target(ColorTarget) {}
void EditorView::open_color_panel(ColorTarget, Cx&) {}
void EditorView::follow_color_panel() { color_panel_target.reset(); }
void EditorView::apply_typed_color() {}
void EditorView::begin_delete_confirm(std::size_t, bool) {}

}  // namespace pivra::editor
