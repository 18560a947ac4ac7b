// The preview cursor and the click pulse on the stage: where they stand at
// the playhead and how large they are. The compositor draws both into the
// stage's picture as the export draws them; the stage places its cursor and
// pulse elements over them with these numbers.

#include <algorithm>
#include <cmath>

#include "model/project/edit_ranges.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor::stage {

CursorBox cursor_box(project::CursorKind kind, float scale) {
  using K = project::CursorKind;
  CursorBox box;
  box.size = project::edit_range::cursor_size_px(scale);
  const float s = box.size;
  switch (kind) {
    case K::system:
    case K::arrow:
    case K::hand: box.hotspot = {0.18f * s, 0.10f * s}; break;
    case K::open_hand:
    case K::closed_hand: box.hotspot = {0.5f * s, 0.42f * s}; break;
    case K::dot:
    case K::crosshair:
    case K::circle:
    case K::highlight:
    case K::i_beam:
    case K::custom: box.hotspot = {0.5f * s, 0.5f * s}; break;
  }
  return box;
}

Pulse click_pulse(float progress, float strength) {
  const float p = clamp_ordered(progress, 0, 1);
  const float e = clamp_ordered(clamp_ordered(strength, 0, 1) / 0.35f, 0.15f, 3);
  return {22 + 52 * e * p, std::max(1 - p, 0.18f), 10 + 18 * e * p, std::max(0.55f - 0.45f * p, 0.08f)};
}

Pointer pointer_at(std::span<const scene::NormalizedSample> path, std::span<const scene::NormalizedSample> clicks,
                   std::uint64_t t, const project::CursorStyle& style) {
  Pointer out;
  if (!style.visible) return out;
  if (const auto c = scene::cursor_at(path, t, style)) out.cursor = gui::Point{c->u, c->v};
  if (const auto c = scene::click_at(clicks, t, style)) {
    out.click = gui::Point{c->at.u, c->at.v};
    out.click_progress = c->progress;
  }
  return out;
}

}  // namespace pivra::editor::stage
