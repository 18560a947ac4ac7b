// Placing and deleting timed segments, and the timeline drags of zooms, overlays, 3D moves and camera layouts.
// (Declared in editor_view.h; these stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::add_zoom_at(std::uint64_t) {}
void EditorView::add_overlay_at(std::uint64_t, overlay::OverlayMode, std::optional<gui::Point>, Cx&) {}
void EditorView::add_transform3d_at(std::uint64_t, Cx&) {}
void EditorView::add_camera_layout_at(std::uint64_t, Cx&) {}
void EditorView::delete_camera_layout(std::size_t) {}
void EditorView::delete_transform3d(std::size_t) {}
void EditorView::remove_broll(std::size_t) {}
void EditorView::delete_selected_mask() {}
void EditorView::select_overlay_at_playhead() {}
void EditorView::set_segment_time(FieldId, std::uint64_t) {}
void EditorView::begin_zoom_drag(std::size_t, DragEdge, float) {}
void EditorView::begin_overlay_drag(std::size_t, DragEdge, float) {}
void EditorView::begin_segment_drag(std::size_t, DragEdge, float) {}
void EditorView::begin_camera_layout_drag(std::size_t, DragEdge, float) {}
void EditorView::drag_zoom_edge(float) {}
void EditorView::drag_overlay_segment(float) {}
void EditorView::drag_transform3d_edge(float) {}
void EditorView::drag_camera_layout_edge(float) {}

}  // namespace pivra::editor
