#include "render/annotate/dashes.h"

#include <algorithm>
#include <cmath>

namespace pivra::annotate {

std::vector<DashPiece> dash_pieces(overlay::OverlayStrokeStyle style, overlay::Point from, overlay::Point to,
                                   float width, DashWalk walk) {
  const float dx = to[0] - from[0], dy = to[1] - from[1];
  const float length = std::hypot(dx, dy);
  if (style == overlay::OverlayStrokeStyle::solid) return {{from, to}};
  const auto pattern = overlay::dash_pattern(style, width);
  float total = 0;
  for (const auto& run : pattern) total += run.length;
  if (pattern.empty() || !(total > 0) || !std::isfinite(length) || length < 0.05f) return {};
  const float ux = dx / length, uy = dy / length;
  const float drawn_length = std::min(length, walk.max_length);
  auto at = [&](float p) { return overlay::Point{from[0] + ux * p, from[1] + uy * p}; };

  // Where the phase falls in the pattern.
  std::size_t k = 0;
  float used = std::fmod(std::max(walk.phase, 0.0f), total);
  while (used >= pattern[k].length && used > 0) {
    used -= pattern[k].length;
    k = (k + 1) % pattern.size();
  }
  std::vector<DashPiece> out;
  float p = 0;
  for (std::size_t steps = 0; p < drawn_length && steps < walk.max_steps; ++steps) {
    if (pattern[k].length <= 0) {  // an empty run is skipped, counted as a step
      k = (k + 1) % pattern.size();
      used = 0;
      continue;
    }
    // Every step moves on by at least 0.02 px, so no run can stall the walk.
    const float e = std::min(p + std::max(pattern[k].length - used, 0.02f), drawn_length);
    if (!(e > p)) break;
    if (pattern[k].drawn) out.push_back({at(p), at(e)});
    used += e - p;
    if (used >= pattern[k].length - 0.001f) {
      k = (k + 1) % pattern.size();
      used = 0;
    }
    p = e;
  }
  return out;
}

std::vector<DashPiece> dash_polyline(overlay::OverlayStrokeStyle style, const std::vector<overlay::Point>& points,
                                     bool closed, float width) {
  std::vector<DashPiece> out;
  if (points.size() < 2) return out;
  float phase = 0;
  auto segment = [&](overlay::Point a, overlay::Point b) {
    auto pieces = dash_pieces(style, a, b, width, {.phase = phase});
    out.insert(out.end(), pieces.begin(), pieces.end());
    phase += std::hypot(b[0] - a[0], b[1] - a[1]);
  };
  for (std::size_t i = 0; i + 1 < points.size(); ++i) segment(points[i], points[i + 1]);
  if (closed) segment(points.back(), points.front());
  return out;
}

}  // namespace pivra::annotate
