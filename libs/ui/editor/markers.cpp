// Markers: selection and editing.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::select_marker(std::size_t, Cx&) {}

}  // namespace pivra::editor
