// Overlay selection and layer moves on the stage.
// (Declared in editor_view.h; the layer moves stay no-ops until this part of the editor is built.)

#include "ui/editor/editor_view.h"

namespace pivra::editor {

// An overlay selects with its group, and the overlay panel follows it: the
// tab, the tool, the colour and the stroke of its active layer.
void EditorView::select_overlay(std::size_t index, bool additive) {
  if (!project || index >= project->edit.overlays.size()) return;
  const auto& list = project->edit.overlays;
  if (!additive) selected_overlays.clear();
  for (std::size_t i : overlay::overlay_group_indices(list, index)) selected_overlays.insert(i);
  selected_overlay = index;
  using M = overlay::OverlayMode;
  const overlay::OverlaySegment& s = list[index];
  overlay_panel_highlight = s.mode == M::highlight;
  const bool mask_kind = s.mode == M::mask || s.mode == M::mosaic || s.mode == M::blur;
  inspector_tab = mask_kind ? InspectorTab::Mask : InspectorTab::Overlay;
  if (s.mode != M::mask && s.mode != M::highlight) overlay_tool = s.mode;
  const overlay::OverlayLayer& layer = s.active();
  overlay_color = layer.color.to_hex();
  overlay_stroke_px = layer.stroke_px;
  show_overlays = true;
}
void EditorView::begin_layer_drag(std::size_t, std::uint8_t, gui::Point, gui::Size) {}
void EditorView::drag_layer(gui::Point) {}
bool EditorView::can_group_layers() const { return false; }

}  // namespace pivra::editor
