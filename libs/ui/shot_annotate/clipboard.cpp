// The layer clipboard shared by every annotation window of the process
// (independent of the system clipboard), pasting with an offset, and lining
// up or spacing the selected layers.

#include <algorithm>
#include <mutex>

#include "model/annotation/edit_geometry.h"
#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

namespace {

constexpr float kPasteOffset = 0.03f;

struct LayerClipboard {
  std::mutex mutex;
  LayerList layers;
};

LayerClipboard& layer_clipboard() {
  static LayerClipboard clipboard;
  return clipboard;
}

struct AlignBox {
  std::size_t index;
  overlay::Rect box;  // normalised, unrotated
};

AlignBox align_box(const ShotLayer& l, std::size_t index, float W, float H) {
  const auto& pts = l.layer.view().points;
  const bool stroke = l.mode == OverlayMode::highlighter || l.mode == OverlayMode::blur || l.mode == OverlayMode::pen;
  if (stroke && pts.size() > 1) return {index, stroke_points_box(pts)};
  const overlay::Rect px = layer_box_px(l.layer, W, H);
  return {index, {px.x / W, px.y / H, px.w / W, px.h / H}};
}

}  // namespace

void ShotAnnotateView::copy_selected_layers() {
  const auto sel = selected_layers();
  if (sel.empty()) return;
  LayerList copies;
  for (std::size_t i : sel)
    if (i < doc.layers().size()) copies.push_back(doc.layers()[i]);
  auto& clipboard = layer_clipboard();
  std::lock_guard lock(clipboard.mutex);
  clipboard.layers = std::move(copies);
}

void ShotAnnotateView::paste_layers(gui::Context<ShotAnnotateView>& cx) {
  LayerList copies;
  {
    auto& clipboard = layer_clipboard();
    std::lock_guard lock(clipboard.mutex);
    copies = clipboard.layers;
  }
  if (copies.empty()) return;
  push_undo();
  insert_layers_offset(std::move(copies), kPasteOffset, kPasteOffset);
  compose_dirty = true;
  cx.notify();
}

void ShotAnnotateView::insert_layers_offset(LayerList layers, float dx, float dy) {
  std::vector<std::size_t> inserted;
  for (ShotLayer& l : layers) {
    if (dx != 0 || dy != 0) {
      l.layer.center = {std::clamp(l.layer.center[0] + dx, -1.5f, 2.5f), std::clamp(l.layer.center[1] + dy, -1.5f, 2.5f)};
      if (l.layer.content) {
        auto& c = *l.layer.content;
        auto shift = [&](overlay::Point& p) { p = {p[0] + dx, p[1] + dy}; };
        shift(c.from);
        shift(c.to);
        if (c.text_tail) shift(*c.text_tail);
        for (auto& p : c.points) shift(p);
      }
    }
    // Pasted steps go on counting instead of repeating their numbers.
    if (l.mode == OverlayMode::step) doc.write_next_step_label(l.layer);
    doc.layers_mut().push_back(std::move(l));
    inserted.push_back(doc.layers().size() - 1);
  }
  if (inserted.empty()) return;
  selected_layer = inserted.front();
  multi_selection.assign(inserted.begin() + 1, inserted.end());
}

void ShotAnnotateView::align_selected_layers(AlignKind kind, gui::Context<ShotAnnotateView>& cx) {
  const auto sel = selected_layers();
  if (sel.size() < 2) return;
  const float W = float(std::max(canvas_size.first, 1u)), H = float(std::max(canvas_size.second, 1u));
  std::vector<AlignBox> boxes;
  for (std::size_t i : sel)
    if (i < doc.layers().size()) boxes.push_back(align_box(doc.layers()[i], i, W, H));
  if (boxes.size() < 2) return;
  push_undo();
  doc.checkpoint();
  float min_x = INFINITY, min_y = INFINITY, max_r = -INFINITY, max_b = -INFINITY;
  for (const auto& b : boxes) {
    min_x = std::min(min_x, b.box.x);
    min_y = std::min(min_y, b.box.y);
    max_r = std::max(max_r, b.box.x + b.box.w);
    max_b = std::max(max_b, b.box.y + b.box.h);
  }
  auto distribute = [&](bool horizontal) {
    auto pos = [&](const AlignBox& b) { return horizontal ? b.box.x : b.box.y; };
    auto len = [&](const AlignBox& b) { return horizontal ? b.box.w : b.box.h; };
    std::ranges::stable_sort(boxes, {}, pos);
    const float start = pos(boxes.front()), end = pos(boxes.back()) + len(boxes.back());
    float total = 0;
    for (const auto& b : boxes) total += len(b);
    const float gap = (end - start - total) / float(boxes.size() - 1);
    float u = start;
    for (const auto& b : boxes) {
      const float d = u - pos(b);
      doc.patch_translate(b.index, horizontal ? d : 0, horizontal ? 0 : d);
      u += len(b) + gap;
    }
  };
  for (const auto& b : boxes) {
    float dx = 0, dy = 0;
    switch (kind) {
      case AlignKind::Left: dx = min_x - b.box.x; break;
      case AlignKind::HorizontalCenter: dx = (min_x + max_r) / 2 - (b.box.x + b.box.w / 2); break;
      case AlignKind::Right: dx = max_r - (b.box.x + b.box.w); break;
      case AlignKind::Top: dy = min_y - b.box.y; break;
      case AlignKind::VerticalCenter: dy = (min_y + max_b) / 2 - (b.box.y + b.box.h / 2); break;
      case AlignKind::Bottom: dy = max_b - (b.box.y + b.box.h); break;
      case AlignKind::DistributeHorizontally:
      case AlignKind::DistributeVertically: break;
    }
    if (dx != 0 || dy != 0) doc.patch_translate(b.index, dx, dy);
  }
  if (kind == AlignKind::DistributeHorizontally) distribute(true);
  if (kind == AlignKind::DistributeVertically) distribute(false);
  compose_dirty = true;
  cx.notify();
}

}  // namespace pivra::shot_annotate
