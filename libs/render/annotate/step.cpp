// Numbered step badges: a disc or square, filled or outlined, with its label
// fitted inside.
#include <algorithm>
#include <cmath>

#include "model/annotation/text_layer.h"
#include "model/project/text.h"
#include "render/annotate/layer_kind.h"

namespace pivra::annotate {

namespace {

using overlay::StepStyle;

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) project::next_char(s, pos);
  return n;
}

void draw(const DrawContext& cx, const OverlayLayer& l) {
  const Rect r = box_bounds(l, cx.frame);
  const float m = std::min(r.w, r.h);
  const auto& c = l.view();
  const Rgb color = rgb_of(l.color);
  const bool outlined = c.step_style == StepStyle::outline || c.step_style == StepStyle::square_outline;
  Painter p(cx.frame);
  switch (c.step_style) {
    case StepStyle::filled: fill_ellipse(*p, color, r, l.opacity, 0); break;
    case StepStyle::outline: stroke_ellipse(*p, color, r, std::max(0.12f * m, 2.0f), l.opacity, 0); break;
    case StepStyle::square: fill_rounded_rect(*p, color, r, 0.18f, l.opacity, 0); break;
    case StepStyle::square_outline:
      stroke_rounded_rect(*p, color, r, std::max(0.12f * m, 2.0f), l.opacity, 0.18f, OverlayStrokeStyle::solid, 0);
      break;
  }

  std::string_view trimmed = project::trim_white_space(c.text);
  const std::string label(trimmed.empty() ? std::string_view("1") : trimmed);
  const Rgb ink = c.text_color ? rgb_of(*c.text_color) : outlined ? color : Rgb{255, 255, 255};
  float a = m * (outlined ? 0.42f : 0.5f);
  if (c.text_size) {
    const float S = cx.scale.S, k = cx.scale.k;
    a = std::min(a, std::clamp(std::clamp(std::max(*c.text_size, 1.0f) * S, 12.0f, 512.0f) * k, 1.0f, 512.0f));
  }
  a = std::max(a, 4.0f);

  const std::uint32_t rgba = ink.r | std::uint32_t{ink.g} << 8 | std::uint32_t{ink.b} << 16 | 0xFF000000u;
  std::optional<std::string_view> font;
  if (!c.font.empty()) font = c.font;
  float size = std::max(0.9f * a / std::sqrt(float(std::max<std::size_t>(char_count(label), 1))), 5.0f);
  std::optional<Bitmap> glyphs;
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto raster = recognize::text_raster::rasterize_text_font(label, rgba, c.text_bold, font, size);
    if (!raster) return;
    glyphs = shot_annotate::trim_bitmap(*raster);
    const float gw = float(glyphs->width), gh = float(glyphs->height);
    if (gw <= a && gh <= a) break;
    size = std::max(size / std::max({gw / a, gh / a, 1.05f}) * 0.96f, 5.0f);
  }
  blit_premultiplied(*p, *glyphs, r.x + (r.w - float(glyphs->width)) / 2, r.y + (r.h - float(glyphs->height)) / 2,
                     l.opacity);
}

}  // namespace

const LayerKind kStep{draw, box_bounds, box_hit};

}  // namespace pivra::annotate
