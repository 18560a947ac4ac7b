// Clip editing: split and trims at the playhead, the edit commands, clip values.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::split_at_playhead() {}
void EditorView::trim_before_playhead() {}
void EditorView::trim_after_playhead() {}
void EditorView::run_command(const command::Command&) {}
void EditorView::set_clip_value(float) {}
void EditorView::drop_merged_transition(std::size_t) {}

void EditorView::cut(Cut kind) {
  switch (kind) {
    case Cut::AtPlayhead: split_at_playhead(); break;
    case Cut::BeforePlayhead: trim_before_playhead(); break;
    case Cut::AfterPlayhead: trim_after_playhead(); break;
  }
}

}  // namespace pivra::editor
