// The live preview of a drag: whether the layers a drag moves, reshapes or
// draws can be shown by drawing them over the still ones (kept burned in by
// the preview composer) instead of composing everything again. The
// document is written only when the drag is released.

#include <algorithm>

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

using K = CanvasDrag::Kind;

// A spotlight dims everything around it, so it cannot be laid over the rest.
bool dims_around(const ShotLayer& l) {
  if (!l.layer.enabled) return false;
  return l.mode == OverlayMode::highlight ||
         (l.mode == OverlayMode::highlighter && l.layer.view().highlight_style == overlay::HighlightStyle::spotlight);
}

}  // namespace

bool ShotAnnotateView::drag_changes_layers() const {
  if (!drag) return false;
  std::vector<std::size_t> affected;
  switch (drag->kind) {
    case K::NewCrop:
    case K::CropHandle:
    case K::CropMove:
    case K::NewSliceBand:
    case K::SliceEdge:
    case K::SliceMove: return false;
    case K::ArrowHandle:
    case K::ArrowPathMove:
    case K::ResizeLayer:
    case K::RotateLayer:
    case K::BubbleTail:
      if (drag->index) affected.push_back(*drag->index);
      break;
    case K::MoveLayers: affected = selected_layers(); break;
    case K::DrawLayer:
    case K::Freehand:
    case K::StepPlace: break;
    case K::MoveCapture:
    case K::ResizeCapture:
    case K::RotateCapture:
    case K::MoveOverlay:
    case K::ResizeOverlay:
    case K::RotateOverlay: return false;  // captures and image overlays
  }
  const auto& layers = doc.layers();
  if (tool == std::uint8_t(AnnotateTool::Magnifier)) return false;
  if (std::ranges::any_of(affected, [&](std::size_t i) { return i < layers.size() && layers[i].mode == OverlayMode::magnifier; }))
    return false;
  if (drag->kind == K::DrawLayer || drag->kind == K::Freehand || drag->kind == K::StepPlace) {
    if (tool == std::uint8_t(AnnotateTool::Spotlight)) return false;
    if (tool == std::uint8_t(AnnotateTool::Highlighter)) return highlight_style != std::uint8_t(overlay::HighlightStyle::spotlight);
    return true;
  }
  return std::ranges::none_of(affected, [&](std::size_t i) { return i < layers.size() && dims_around(layers[i]); });
}

}  // namespace pivra::shot_annotate
