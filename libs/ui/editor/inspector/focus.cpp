// The inspector's keyboard focus: the focus ring of each tab and the keys on a focused control.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

std::vector<InspectorFocus> EditorView::focus_ring() const { return {}; }
void EditorView::move_chip_focus(const std::string&, int) {}
void EditorView::move_color_focus(ColorTarget, int) {}
void EditorView::cycle_option(std::uint8_t, int) {}
void EditorView::cycle_placement(bool, int) {}
void EditorView::slider_value(std::uint8_t, int) {}
void EditorView::apply_audio_preset(const std::string&) {}
void EditorView::set_transform3d_breathe(bool) {}
void EditorView::set_transform3d_continuity(bool) {}
void EditorView::set_preview_mode(std::uint8_t, Cx&) {}

}  // namespace pivra::editor
