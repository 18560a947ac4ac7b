// The editor's text inputs: the input method's replacements and the keys of the overlay and keystroke text fields.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::ime_replace_text(std::optional<std::pair<std::size_t, std::size_t>>, const std::string&, bool) {}
void EditorView::keystroke_text_key(const std::string&, bool) {}
void EditorView::edit_overlay_text_key(const std::string&, bool) {}
void EditorView::step_label_number(std::size_t, int) {}

}  // namespace pivra::editor
