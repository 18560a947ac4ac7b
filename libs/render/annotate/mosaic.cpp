// Mosaic and redaction of a rectangle: pixel cells, dots, stripes, frosted or
// brick cells, a solid fill, a smooth blur, or shuffled blocks under a blur.
// A transparent colour still redacts.
#include <algorithm>
#include <cmath>

#include "render/annotate/layer_kind.h"
#include "render/annotate/pixels.h"

namespace pivra::annotate {

namespace {

using overlay::MosaicStyle;

int mosaic_cell_px(const OverlayLayer& l, Rect r, const Scale& s) {
  const float cell = l.view().mosaic_cell;
  if (cell > 0) return std::max(static_cast<int>(std::lround(cell * s.K)), 2);
  return std::clamp(static_cast<int>(std::trunc(std::min(r.w, r.h) / 12)), 8, 24);
}

int blur_px(const OverlayLayer& l, Rect r, const Scale& s) {
  const auto& br = l.view().blur_radius;
  const float b = br ? std::round(s.K * *br) : std::min(r.w, r.h) * 0.0625f;
  return std::min(std::max(static_cast<int>(std::trunc(b)), 2), 64);
}

void draw(const DrawContext& cx, const OverlayLayer& l) {
  const Frame& f = cx.frame;
  const Rect r = box_bounds(l, f);
  const int cell = mosaic_cell_px(l, r, cx.scale);
  switch (l.view().mosaic_style) {
    case MosaicStyle::classic: mosaic_classic(f, r, cell); break;
    case MosaicStyle::dots: mosaic_dots(f, r, cell); break;
    case MosaicStyle::stripes: mosaic_stripes(f, r, cell); break;
    case MosaicStyle::frost: mosaic_frost(f, r, cell); break;
    case MosaicStyle::brick: mosaic_brick(f, r, cell); break;
    case MosaicStyle::solid:
      if (!l.color.is_transparent()) {
        Painter p(f);
        fill_rounded_rect(*p, rgb_of(l.color), r, l.round, l.opacity, 0);
      }
      break;
    case MosaicStyle::blur_smooth: box_blur_rect(f, r, blur_px(l, r, cx.scale)); break;
    case MosaicStyle::blur_secure:
      shuffle_blocks(f, r, std::max(cell, 6));
      box_blur_rect(f, r, std::min(blur_px(l, r, cx.scale) + 4, 64));
      break;
  }
}

}  // namespace

const LayerKind kMosaic{draw, box_bounds, box_hit, true, true};

}  // namespace pivra::annotate
