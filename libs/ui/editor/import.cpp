// Media import into the project: files, pasted images, background music and b-roll.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::import_files(Import, const std::string&, Cx&) {}
void EditorView::paste_clipboard_image(Cx&) {}
void EditorView::pick_bg_music(Cx&) {}
void EditorView::set_background_music(std::optional<std::filesystem::path>, Cx&) {}
void EditorView::add_broll_file(const std::filesystem::path&, Cx&) {}

}  // namespace pivra::editor
