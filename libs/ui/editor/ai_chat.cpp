// The assistant's requests and tool runs.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::send_ai_request(Cx&) {}
std::string EditorView::run_ai_tool(const std::string&, const json::Value&) { return {}; }

}  // namespace pivra::editor
