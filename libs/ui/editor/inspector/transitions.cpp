// The transitions at the cuts: their kinds and removal.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::delete_transition(std::size_t) {}
void EditorView::set_transition_kind(std::size_t, project::TransitionKind) {}

}  // namespace pivra::editor
