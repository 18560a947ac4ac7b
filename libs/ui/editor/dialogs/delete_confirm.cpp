// The typed-word delete confirmation.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::confirm_delete_word(Cx&) {}
void EditorView::open_mask_delete_confirm(std::size_t) {}

}  // namespace pivra::editor
