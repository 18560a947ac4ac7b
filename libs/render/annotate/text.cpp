// Text boxes: an optional rounded background, a speech-bubble tail and the
// text in the layer colour, padded inside the box.
#include <algorithm>

#include "model/annotation/text_layer.h"
#include "model/project/text.h"
#include "render/annotate/layer_kind.h"

namespace pivra::annotate {

namespace {

using shot_annotate::text_box_px;

void draw(const DrawContext& cx, const OverlayLayer& l) {
  const Frame& f = cx.frame;
  const auto& c = l.view();
  const Rect box = text_box_px(l, float(f.w), float(f.h));

  const Rgb fill = rgb_of(c.text_bg_color.value_or(l.color));
  Painter p(f);
  if (auto tail = shot_annotate::text_bubble_pts_on_canvas(l, float(f.w), float(f.h)))
    fill_polygon(*p, fill, *tail, l.opacity);

  const float S = cx.scale.S, k = cx.scale.k;
  float radius = 0;
  if (c.text_bg_color) {
    radius = std::min(std::min(std::clamp(c.text_bg_radius_px.value_or(6.0f), 0.0f, 48.0f) * S, 96.0f) * k, 96.0f);
    const float round = std::clamp(radius / std::max(std::min(box.w, box.h), 1.0f), 0.0f, 0.5f);
    fill_rounded_rect(*p, fill, box, round, l.opacity, 0);
  }

  const float base = c.text_size.value_or(std::max(l.stroke_px, 8.0f));
  const float fs = std::clamp(std::clamp(std::max(base, 1.0f) * S, 12.0f, 512.0f) * k, 1.0f, 512.0f);
  const auto pad = shot_annotate::text_padding(c.text_bg_color.has_value(), radius, fs);

  if (l.color.is_transparent() || project::trim_white_space(c.text).empty()) return;
  const Rgb ink = rgb_of(l.color);
  const std::uint32_t rgba = ink.r | std::uint32_t{ink.g} << 8 | std::uint32_t{ink.b} << 16 | 0xFF000000u;
  auto bitmap = recognize::text_raster::rasterize_text_font(c.text, rgba, c.text_bold,
                                                            shot_annotate::text_font_name(l), fs);
  if (!bitmap) return;
  const Bitmap glyphs = shot_annotate::trim_bitmap(*bitmap);
  const float free_h = std::max(std::max(box.h, 1.0f) - 2 * pad.y, 0.0f);
  float y = box.y + pad.y;
  if (float(glyphs.height) <= free_h) y += (free_h - float(glyphs.height)) / 2;
  blit_premultiplied(*p, glyphs, box.x + pad.x, y, l.opacity);
}

Rect bounds(const OverlayLayer& l, const Frame& f) {
  Rect r = text_box_px(l, float(f.w), float(f.h));
  if (auto tail = shot_annotate::text_bubble_pts_on_canvas(l, float(f.w), float(f.h))) {
    const Rect t = path_bounds(*tail, 0);
    const float x1 = std::max(r.x + r.w, t.x + t.w), y1 = std::max(r.y + r.h, t.y + t.h);
    r.x = std::min(r.x, t.x), r.y = std::min(r.y, t.y);
    r.w = x1 - r.x, r.h = y1 - r.y;
  }
  return r;
}

bool hit(const OverlayLayer& l, const Frame& f, Point p, float slop) {
  const Rect r = text_box_px(l, float(f.w), float(f.h));
  return p[0] >= r.x - slop && p[0] <= r.x + r.w + slop && p[1] >= r.y - slop && p[1] <= r.y + r.h + slop;
}

}  // namespace

const LayerKind kText{draw, bounds, hit, true};

}  // namespace pivra::annotate
