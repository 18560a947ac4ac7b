// The layer selection (a primary layer and the others, whole groups at a
// time), the drags a press starts from it, and deleting what is selected.

#include <algorithm>

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

std::vector<std::size_t> group_members(const LayerList& layers, std::size_t index) {
  if (index >= layers.size() || !layers[index].group) return {index};
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i].group == layers[index].group) out.push_back(i);
  return out;
}

std::vector<std::size_t> ShotAnnotateView::selected_layers() const {
  std::vector<std::size_t> out = multi_selection;
  if (selected_layer) out.push_back(*selected_layer);
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void ShotAnnotateView::select_layer(std::size_t index) {
  selected_layer = index;
  selected_capture.reset();
  selected_overlay.reset();
  multi_selection.clear();
  for (std::size_t m : group_members(doc.layers(), index))
    if (m != index) multi_selection.push_back(m);
}

void ShotAnnotateView::toggle_layer_selection(std::size_t index) {
  const auto members = group_members(doc.layers(), index);
  const auto current = selected_layers();
  const bool all_in = std::ranges::all_of(members, [&](std::size_t m) { return std::ranges::binary_search(current, m); });
  if (all_in) {
    for (std::size_t m : members) {
      if (selected_layer == m) selected_layer.reset();
      std::erase(multi_selection, m);
    }
    if (!selected_layer && !multi_selection.empty()) {
      selected_layer = multi_selection.back();
      multi_selection.pop_back();
    }
    return;
  }
  auto add = [&](std::size_t m) {
    if (std::ranges::find(multi_selection, m) == multi_selection.end()) multi_selection.push_back(m);
  };
  if (selected_layer) add(*selected_layer);
  for (std::size_t m : members) add(m);
  selected_layer = index;
}

void ShotAnnotateView::clear_selection(gui::Context<ShotAnnotateView>& cx) {
  if (drag && (drag->kind == CanvasDrag::Kind::MoveCapture || drag->kind == CanvasDrag::Kind::ResizeCapture ||
               drag->kind == CanvasDrag::Kind::RotateCapture || drag->kind == CanvasDrag::Kind::MoveOverlay ||
               drag->kind == CanvasDrag::Kind::ResizeOverlay || drag->kind == CanvasDrag::Kind::RotateOverlay))
    drag.reset();
  capture_drag_origin.reset();
  overlay_drag_origin.reset();
  hover_kind = 2;
  hover_preview.reset();
  selected_layer.reset();
  multi_selection.clear();
  selected_capture.reset();
  selected_overlay.reset();
  cx.notify();
}

bool ShotAnnotateView::try_begin_layer_drag(overlay::Point at) {
  const CanvasHit hit = hit_test_layers(at);
  if (hit.kind != CanvasHit::Kind::LayerHandle && hit.kind != CanvasHit::Kind::Layer) return false;
  // A body press moves the whole selection when the layer is part of it.
  const auto current = selected_layers();
  if (hit.kind == CanvasHit::Kind::LayerHandle || !std::ranges::binary_search(current, hit.index)) select_layer(hit.index);
  else selected_layer = hit.index;
  CanvasDrag d;
  d.kind = hit.kind == CanvasHit::Kind::LayerHandle ? CanvasDrag::Kind::ResizeLayer : CanvasDrag::Kind::MoveLayers;
  d.handle = hit.handle;
  d.index = hit.index;
  d.original = doc.layers()[hit.index];
  d.start = d.current = at;
  drag = std::move(d);
  compose_dirty = true;
  return true;
}

void ShotAnnotateView::begin_bubble_tail_drag(std::size_t index, overlay::Point at) {
  select_layer(index);
  drag = CanvasDrag::at(CanvasDrag::Kind::BubbleTail, at, index);
  compose_dirty = true;
}

void ShotAnnotateView::begin_handle_drag(std::size_t index, std::uint8_t handle, overlay::Point at) {
  selected_layer = index;
  CanvasDrag d = CanvasDrag::at(CanvasDrag::Kind::RotateLayer, at, index, handle);
  if (index < doc.layers().size()) d.original = doc.layers()[index];
  drag = std::move(d);
  compose_dirty = true;
}

namespace {

// A capture or overlay drag: that item becomes the selection (the layers,
// the other kind and a pending band are dropped) and its place is kept.
template <class Placed>
void begin_placed_drag(ShotAnnotateView& v, CanvasDrag d, overlay::Point at, CanvasDrag::Kind move_kind,
                       const std::vector<Placed>& list, std::optional<std::size_t>& selected,
                       std::optional<std::size_t>& other, std::optional<Placed>& origin) {
  const int step = int(d.kind) - int(move_kind);
  if (step < 0 || step > 2) return;
  const std::size_t index = d.index.value_or(SIZE_MAX);
  selected = index;
  other.reset();
  v.selected_layer.reset();
  v.multi_selection.clear();
  v.slice_band.reset();
  origin.reset();
  if (index < list.size()) origin = list[index];
  d.original.reset();
  d.start = d.current = at;
  v.drag = std::move(d);
  v.compose_dirty = true;
}

}  // namespace

void ShotAnnotateView::begin_capture_drag(CanvasDrag d, overlay::Point at) {
  begin_placed_drag(*this, std::move(d), at, CanvasDrag::Kind::MoveCapture, captures, selected_capture, selected_overlay,
                    capture_drag_origin);
}

void ShotAnnotateView::begin_image_overlay_drag(CanvasDrag d, overlay::Point at) {
  begin_placed_drag(*this, std::move(d), at, CanvasDrag::Kind::MoveOverlay, image_overlays, selected_overlay,
                    selected_capture, overlay_drag_origin);
}

std::optional<std::vector<std::size_t>> ShotAnnotateView::drag_layer_indices() const {
  using K = CanvasDrag::Kind;
  if (!drag) return std::nullopt;
  switch (drag->kind) {
    case K::ArrowHandle:
    case K::ArrowPathMove:
    case K::ResizeLayer:
    case K::RotateLayer:
    case K::BubbleTail:
      if (!drag->index) return std::nullopt;
      return std::vector{*drag->index};
    case K::MoveLayers: return selected_layers();
    case K::DrawLayer:
    case K::Freehand:
    case K::StepPlace: return std::vector<std::size_t>{};
    case K::NewCrop:
    case K::CropHandle:
    case K::CropMove:
    case K::NewSliceBand:
    case K::SliceEdge:
    case K::SliceMove:
    case K::MoveCapture:
    case K::ResizeCapture:
    case K::RotateCapture:
    case K::MoveOverlay:
    case K::ResizeOverlay:
    case K::RotateOverlay: break;
  }
  return std::nullopt;
}

void ShotAnnotateView::begin_slice_drag(overlay::Point at, gui::Context<ShotAnnotateView>& cx) {
  CanvasDrag d = CanvasDrag::at(CanvasDrag::Kind::NewSliceBand, at);
  bool new_band = true;
  if (slice_band) {
    if (const auto rect = slice_band_rect()) {
      const gui::Point v = image_to_view(at);
      const auto h = hit_box_handle({rect->origin.x, rect->origin.y, rect->size.width, rect->size.height}, {v.x, v.y}, 14);
      const float top = std::min(slice_band->first, slice_band->second), bottom = std::max(slice_band->first, slice_band->second);
      if (h == BoxHandle::top_left || h == BoxHandle::top_right || h == BoxHandle::top) {
        d.kind = CanvasDrag::Kind::SliceEdge;
        d.handle = 4;
        new_band = false;
      } else if (h == BoxHandle::bottom_left || h == BoxHandle::bottom_right || h == BoxHandle::bottom) {
        d.kind = CanvasDrag::Kind::SliceEdge;
        d.handle = 5;
        new_band = false;
      } else if (at[1] >= top && at[1] <= bottom) {
        d.kind = CanvasDrag::Kind::SliceMove;
        new_band = false;
      } else {
        slice_band.reset();
        slice_pending = 0;
      }
    }
  }
  if (new_band) {
    selected_layer.reset();
    multi_selection.clear();
    selected_capture.reset();
    selected_overlay.reset();
  }
  drag = std::move(d);
  cx.notify();
}

void ShotAnnotateView::delete_selection(gui::Context<ShotAnnotateView>& cx) {
  if (selected_overlay) {
    // Through the overlays' own removal: the last one going stops the flash compare.
    const std::size_t index = *selected_overlay;
    selected_overlay.reset();
    remove_image_overlay(index, cx);
    cx.notify();
    return;
  }
  // The only capture stays.
  if (selected_capture) {
    remove_capture(*selected_capture, cx);
    return;
  }
  const auto sel = selected_layers();
  if (sel.empty()) return;
  push_undo();
  doc.remove_layers(sel);
  selected_layer.reset();
  multi_selection.clear();
  compose_dirty = true;
  cx.notify();
}

}  // namespace pivra::shot_annotate
