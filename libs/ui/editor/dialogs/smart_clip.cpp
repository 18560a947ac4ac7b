// Smart clip: the audio levels and the silences they hold.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::load_audio_levels(Cx&) {}
void EditorView::analyze_smart_clip() {}

}  // namespace pivra::editor
