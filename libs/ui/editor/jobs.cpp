// Export start: the video and audio exports and the export dialog.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::start_export(Cx&) {}
void EditorView::start_audio_export(bool, Cx&) {}
void EditorView::toggle_export_dialog() {}

}  // namespace pivra::editor
