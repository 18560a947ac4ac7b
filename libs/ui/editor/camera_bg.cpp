// Camera background removal.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::remove_pip_background(Cx&) {}
void EditorView::tick_pip_cutout(Cx&) {}

}  // namespace pivra::editor
