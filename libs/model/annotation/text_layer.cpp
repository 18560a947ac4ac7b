#include "model/annotation/text_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/annotation/edit_geometry.h"
#include "model/project/text.h"

namespace pivra::shot_annotate {

namespace {

using overlay::OverlayShape;

bool is_blank(std::string_view s) { return project::trim_white_space(s).empty(); }

// Width and height of the canvas, never below 1.
std::pair<float, float> canvas(float w, float h) { return {std::max(w, 1.0f), std::max(h, 1.0f)}; }

float dist_to_segment(Point p, Point a, Point b) {
  const float ax = b[0] - a[0], ay = b[1] - a[1];
  const float l2 = ax * ax + ay * ay;
  const float t = l2 > 0 ? std::clamp(((p[0] - a[0]) * ax + (p[1] - a[1]) * ay) / l2, 0.0f, 1.0f) : 0;
  return std::hypot(p[0] - (a[0] + t * ax), p[1] - (a[1] + t * ay));
}

}  // namespace

float canvas_text_scale(float canvas_w, float canvas_h) {
  auto [w, h] = canvas(canvas_w, canvas_h);
  return std::clamp(std::max(std::min(w, h), 1.0f) / 1080.0f, 0.75f, 4.0f);
}

float text_font_px(const OverlayLayer& layer, float canvas_w, float canvas_h) {
  const float t = layer.view().text_size.value_or(std::max(layer.stroke_px, 8.0f));
  return std::clamp(canvas_text_scale(canvas_w, canvas_h) * std::max(t, 1.0f), 12.0f, 512.0f);
}

std::string text_font_name(const OverlayLayer& layer) {
  std::string_view name = project::trim_white_space(layer.view().font);
  return std::string(name.empty() ? kDefaultTextFont : name);
}

Rect text_box_px(const OverlayLayer& layer, float canvas_w, float canvas_h) {
  return layer_box_px(layer, canvas_w, canvas_h);
}

TextPadding text_padding(bool with_background, float radius, float font_px) {
  if (with_background) return {std::max(radius, 0.28f * font_px), std::max(radius / 2, 0.16f * font_px)};
  return {0.22f * font_px, 0.1f * font_px};
}

std::string wrap_overlay_text(std::string_view text, float font_px, float width) {
  const float f = std::max(font_px, 1.0f);
  const float limit = std::max(width, f);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  float run = 0;
  bool line_start = true;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = project::next_char(text, pos);
    if (c == U'\n') {
      out.push_back('\n');
      run = 0;
      line_start = true;
      continue;
    }
    const float advance = c == U' ' ? 0.34f * f : c < 128 ? 0.68f * f : 1.08f * f;
    if (!line_start && run + advance > limit) {
      out.push_back('\n');
      run = 0;
    }
    out.append(text.substr(start, pos - start));
    run += advance;
    line_start = false;
  }
  return out;
}

std::string unwrap_overlay_soft_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\n' && c != '\r') out.push_back(c);
  return out;
}

float overlay_text_visual_width(std::string_view text, float f) {
  float widest = 0, run = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = project::next_char(text, pos);
    if (c == U'\n') {
      run = 0;
      continue;
    }
    run += c == U' ' ? 0.3f * f : c < 128 ? 0.56f * f : f;
    widest = std::max(widest, run);
  }
  return widest;
}

Bitmap trim_bitmap(const Bitmap& b) {
  if (b.width == 0 || b.height == 0 || b.pixels.size() < std::size_t{b.width} * b.height * 4) return b;
  std::uint32_t x0 = b.width, y0 = b.height, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < b.height; ++y) {
    const std::uint8_t* row = &b.pixels[std::size_t{y} * b.width * 4];
    for (std::uint32_t x = 0; x < b.width; ++x) {
      if (row[x * 4 + 3] < 13) continue;
      x0 = std::min(x0, x), x1 = std::max(x1, x);
      y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  if (x0 > x1) return b;
  const std::uint32_t left = x0 == 0 ? 0 : x0 - 1, right = std::min(x1 + 2, b.width);
  const std::uint32_t top = y0 == 0 ? 0 : y0 - 1, bottom = std::min(y1 + 2, b.height);
  Bitmap out;
  out.width = right - left;
  out.height = bottom - top;
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y)
    std::memcpy(&out.pixels[std::size_t{y} * out.width * 4],
                &b.pixels[(std::size_t{top + y} * b.width + left) * 4], std::size_t{out.width} * 4);
  return out;
}

std::string fit_text_layer_from(OverlayLayer& layer, std::string_view text, float canvas_w,
                                float canvas_h, float left, float top) {
  auto [w, h] = canvas(canvas_w, canvas_h);
  const float fs = text_font_px(layer, w, h);
  const std::string font = text_font_name(layer);
  const std::string_view measured = is_blank(text) ? std::string_view("W") : text;
  const float widest = std::max(w - left - 4, 2 * fs);

  const auto& c = layer.view();
  const float scale = canvas_text_scale(w, h);
  const float radius =
      std::clamp(scale * std::clamp(c.text_bg_radius_px.value_or(6.0f), 0.0f, 48.0f), 0.0f, 96.0f);
  const TextPadding pad = text_padding(c.text_bg_color.has_value(), radius, fs);

  std::string wrapped = wrap_overlay_text(measured, fs, std::max({widest - 2 * pad.x, fs, 1.0f}));
  float box_w, box_h;
  if (auto ink = recognize::text_raster::rasterize_text_font(wrapped, 0xFFFFFFFFu, c.text_bold, font, fs)) {
    const Bitmap trimmed = trim_bitmap(*ink);
    box_w = std::min(2 * pad.x + std::max(float(trimmed.width), 0.8f * fs), widest);
    box_h = std::max(2 * pad.y + float(trimmed.height), 1.05f * fs);
  } else {
    std::size_t lines = 1 + static_cast<std::size_t>(std::count(wrapped.begin(), wrapped.end(), '\n'));
    if (!wrapped.empty() && wrapped.back() == '\n') --lines;
    lines = std::max<std::size_t>(lines, 1);
    const float e = overlay_text_visual_width(wrapped, fs);
    box_w = std::min(2 * pad.x + std::max(e, 0.8f * fs), widest);
    box_h = 2 * pad.y + 1.25f * fs * static_cast<float>(lines);
  }
  layer.shape = OverlayShape::rounded_rect;
  layer.size = std::clamp(box_w / w, 0.02f, 1.0f);
  layer.aspect = std::clamp(box_h / std::max(box_w, 1.0f), 0.12f, 8.0f);
  const float b = std::min(w * layer.size, w);
  layer.center = {(left + b / 2) / w, (top + std::min(layer.aspect * b, h) / 2) / h};
  return wrapped;
}

void fit_text_layer(OverlayLayer& layer, std::string_view text, float canvas_w, float canvas_h) {
  const Rect box = text_box_px(layer, canvas_w, canvas_h);
  const std::string plain = unwrap_overlay_soft_breaks(text);
  std::string wrapped = fit_text_layer_from(layer, plain, canvas_w, canvas_h, box.x, box.y);
  if (!is_blank(plain)) layer.content_mut().text = std::move(wrapped);
}

void refit_text_layers(LayerList& layers, float canvas_w, float canvas_h) {
  for (ShotLayer& s : layers) {
    if (s.mode != OverlayMode::text || is_blank(s.layer.view().text)) continue;
    const std::string text = s.layer.view().text;
    fit_text_layer(s.layer, text, canvas_w, canvas_h);
  }
}

BubbleSide text_bubble_nearest_side(Rect r, Point p) {
  const float w = std::max(r.w, 1.0f), h = std::max(r.h, 1.0f);
  const Point tl{r.x, r.y}, tr{r.x + w, r.y}, bl{r.x, r.y + h}, br{r.x + w, r.y + h};
  const float d[4] = {dist_to_segment(p, tl, tr), dist_to_segment(p, tr, br),
                      dist_to_segment(p, bl, br), dist_to_segment(p, tl, bl)};
  // The first minimum: top, right, bottom, left.
  return static_cast<BubbleSide>(std::min_element(std::begin(d), std::end(d)) - std::begin(d));
}

std::optional<Triangle> text_bubble_triangle(Rect r, Point tail, float base_width) {
  const float w = std::max(r.w, 1.0f), h = std::max(r.h, 1.0f);
  if (tail[0] >= r.x && tail[0] <= r.x + w && tail[1] >= r.y && tail[1] <= r.y + h) return std::nullopt;
  const BubbleSide side = text_bubble_nearest_side(r, tail);
  const bool across = side == BubbleSide::top || side == BubbleSide::bottom;
  Point base{}, middle{};
  switch (side) {
    case BubbleSide::top: base = {r.x + w / 2, r.y + 1.5f}, middle = {r.x + w / 2, r.y}; break;
    case BubbleSide::bottom: base = {r.x + w / 2, r.y + h - 1.5f}, middle = {r.x + w / 2, r.y + h}; break;
    case BubbleSide::left: base = {r.x + 1.5f, r.y + h / 2}, middle = {r.x, r.y + h / 2}; break;
    case BubbleSide::right: base = {r.x + w - 1.5f, r.y + h / 2}, middle = {r.x + w, r.y + h / 2}; break;
  }
  if (std::hypot(tail[0] - middle[0], tail[1] - middle[1]) < 8) return std::nullopt;
  const float side_len = across ? w : h;
  const float q = std::min(std::max(std::min(base_width / 2, 0.22f * side_len), 6.0f), 0.42f * side_len);
  const Point along = across ? Point{q, 0} : Point{0, q};
  return Triangle{Point{base[0] - along[0], base[1] - along[1]}, tail,
                  Point{base[0] + along[0], base[1] + along[1]}};
}

std::optional<Triangle> text_bubble_pts_on_canvas(const OverlayLayer& layer, float canvas_w,
                                                  float canvas_h) {
  const auto& tail = layer.view().text_tail;
  if (!tail) return std::nullopt;
  auto [w, h] = canvas(canvas_w, canvas_h);
  return text_bubble_triangle(text_box_px(layer, w, h), {(*tail)[0] * w, (*tail)[1] * h},
                              1.15f * text_font_px(layer, w, h));
}

}  // namespace pivra::shot_annotate
