// The stage's pointer handling: canvas zoom by scroll and hit tests.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::zoom_canvas_by_scroll(const gui::ScrollWheelEvent&, gui::Window&, gui::Bounds, Cx&) {}
std::optional<gui::Point> EditorView::canvas_hit(gui::Point) const { return std::nullopt; }

}  // namespace pivra::editor
