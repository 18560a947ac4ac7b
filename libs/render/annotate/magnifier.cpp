// The magnifying lens: the pixels under its centre enlarged into its shape
// (as they are after the layers below it), with a border in the layer colour.
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/annotate/layer_kind.h"
#include "render/annotate/pixels.h"

namespace pivra::annotate {

namespace {

using overlay::OverlayShape;

float rounded_box_distance(float px, float py, float cx, float cy, float hx, float hy, float r) {
  const float qx = std::fabs(px - cx) - (hx - r), qy = std::fabs(py - cy) - (hy - r);
  const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

void draw(const DrawContext& cx, const OverlayLayer& l) {
  const Frame& f = cx.frame;
  const Rect r = box_bounds(l, f);
  if (r.w < 2 || r.h < 2) return;
  const float z = std::clamp(l.view().magnify.value_or(2.0f), 1.5f, 8.0f);
  const float hx = r.w / 2, hy = r.h / 2, ccx = r.x + hx, ccy = r.y + hy;
  const float sx = std::max(hx, 1.0f), sy = std::max(hy, 1.0f);
  const bool round_shape = l.shape == OverlayShape::circle || l.shape == OverlayShape::ellipse;
  const float corner = std::min({l.round * std::min(r.w, r.h) / 2, hx, hy});
  auto distance = [&](float px, float py) {
    if (round_shape)
      return (std::hypot((px - ccx) / sx, (py - ccy) / sy) - 1) * std::min(sx, sy);
    return rounded_box_distance(px, py, ccx, ccy, hx, hy, corner);
  };

  // The source area, copied before the lens is drawn over it.
  auto src = pixel_box(f, {ccx - sx / z - 1, ccy - sy / z - 1, 2 * sx / z + 2, 2 * sy / z + 2});
  auto lens = pixel_box(f, r);
  if (!src || !lens) return;
  const std::size_t row = std::size_t{src->w()} * 4;
  std::vector<std::uint8_t> copy(row * src->h());
  for (std::uint32_t y = src->y0; y < src->y1; ++y) std::memcpy(&copy[(y - src->y0) * row], f.at(src->x0, y), row);
  auto sample = [&](float x, float y, int c) {
    x = std::clamp(x - float(src->x0) - 0.5f, 0.0f, float(src->w() - 1));
    y = std::clamp(y - float(src->y0) - 0.5f, 0.0f, float(src->h() - 1));
    const auto x0 = static_cast<std::uint32_t>(x), y0 = static_cast<std::uint32_t>(y);
    const std::uint32_t x1 = std::min(x0 + 1, src->w() - 1), y1 = std::min(y0 + 1, src->h() - 1);
    const float fx = x - float(x0), fy = y - float(y0);
    auto at = [&](std::uint32_t xx, std::uint32_t yy) { return float(copy[yy * row + xx * 4 + c]); };
    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
    return top + (bottom - top) * fy;
  };
  for (std::uint32_t y = lens->y0; y < lens->y1; ++y)
    for (std::uint32_t x = lens->x0; x < lens->x1; ++x) {
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      const float cov = std::clamp(0.5f - distance(px, py), 0.0f, 1.0f);
      if (cov <= 0) continue;
      const float qx = ccx + (px - ccx) / z, qy = ccy + (py - ccy) / z;
      std::uint8_t* p = f.at(x, y);
      for (int c = 0; c < 3; ++c) {
        const float v = std::round(sample(qx, qy, c));
        p[c] = static_cast<std::uint8_t>(cov >= 0.999f ? v : std::min(cov * v + (1 - cov) * p[c], 255.0f));
      }
      p[3] = 255;
    }

  if (l.color.is_transparent()) return;
  // The border, centred on the lens edge.
  Painter painter(f);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(qcolor(rgb_of(l.color), l.opacity), std::max(l.stroke_px, 1.0f)));
  const QRectF box(r.x, r.y, r.w, r.h);
  if (round_shape) {
    painter->drawEllipse(box);
  } else {
    painter->drawRoundedRect(box, corner, corner);
  }
}

Rect bounds(const OverlayLayer& l, const Frame& f) {
  const Rect r = box_bounds(l, f);
  const float g = std::max(l.stroke_px, 1.0f) / 2 + 1;
  return {r.x - g, r.y - g, r.w + 2 * g, r.h + 2 * g};
}

}  // namespace

const LayerKind kMagnifier{draw, bounds, box_hit, true, true};

}  // namespace pivra::annotate
