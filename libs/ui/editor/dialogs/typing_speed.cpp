// Typing speed-up: the typing stretches of the recording.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::analyze_typing_speed() {}

}  // namespace pivra::editor
