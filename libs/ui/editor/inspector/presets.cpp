// Style presets: the list from the preset store and the default preset.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::reload_presets() {}

}  // namespace pivra::editor
