// Captions: the transcription start, caption files and per-cue styles.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::start_transcription(Cx&) {}
void EditorView::prompt_caption_import(Cx&) {}
void EditorView::save_cue_styles() {}

}  // namespace pivra::editor
