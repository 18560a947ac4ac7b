// Inline field editing: seeding, committing and nudging the inspector's number and time fields.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::begin_inline_edit(FieldId) {}
void EditorView::commit_inline_edit() {}
void EditorView::nudge_time_field(FieldId, std::int64_t) {}

}  // namespace pivra::editor
