#include "render/shot/watermark.h"

#include <algorithm>
#include <cmath>

#include "model/annotation/bgra.h"
#include "model/annotation/text_layer.h"
#include "model/screenshot/watermark.h"
#include "render/annotate/raster.h"

namespace pivra::shot_annotate {
namespace {

using settings::WatermarkAnchor;

constexpr float kUnturned = 0.008f;  // radians
constexpr double kMaxTiles = 2500;

float shorter_side(std::uint32_t width, std::uint32_t height) {
  return std::max(float(std::min(width, height)), 1.0f);
}

// Red in the low byte, opaque, as the rasteriser takes it; black for a
// transparent or unreadable colour.
std::uint32_t text_color(const ShotWatermark& w) {
  const auto parsed = overlay::OverlayColor::parse(w.color);
  const std::uint32_t rgb = parsed && !parsed->is_transparent() ? parsed->value : 0;
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16) | 0xFF000000u;
}

void tile_watermark(annotate::Painter& painter, const RotatedBitmap& rb, float tw, float th,
                    std::uint32_t width, std::uint32_t height, float opacity, float spacing) {
  if (tw < 1 || th < 1) return;
  const float W = float(width), H = float(height);
  const float cell_x = std::max({float(rb.bitmap.width), tw + 0.35f * th, 1.0f});
  const float cell_y = std::max({float(rb.bitmap.height), th + 0.35f * tw, 1.0f});
  const float base_x = cell_x * 1.18f, base_y = cell_y * 1.28f;
  const float widest_x = std::max(0.4f * W, base_x), widest_y = std::max(0.4f * H, base_y);
  const float grow = std::pow(spacing, 0.72f);
  float step_x = base_x + (widest_x - base_x) * grow, step_y = base_y + (widest_y - base_y) * grow;

  struct Range {
    long lo, hi;
    double count() const { return double(hi - lo + 1); }
  };
  const auto range = [](float cell, float half, float step) {
    return Range{long(std::floor((-cell - half) / step)), long(std::ceil((cell + half) / step))};
  };
  Range ri = range(cell_x, W / 2, step_x), rj = range(cell_y, H / 2, step_y);
  const double tiles = ri.count() * rj.count();
  if (tiles > kMaxTiles) {
    const float grow_by = float(std::sqrt(tiles / kMaxTiles));
    step_x = std::min(step_x * grow_by, widest_x);
    step_y = std::min(step_y * grow_by, widest_y);
    ri = range(cell_x, W / 2, step_x);
    rj = range(cell_y, H / 2, step_y);
  }
  const auto centre = rotated_point(rb, {tw / 2, th / 2});
  for (long j = rj.lo; j <= rj.hi; ++j)
    for (long i = ri.lo; i <= ri.hi; ++i) {
      const float ax = W / 2 + step_x * float(i), ay = H / 2 + step_y * float(j);
      annotate::blit_premultiplied(*painter, rb.bitmap, std::round(ax - centre[0]),
                                   std::round(ay - centre[1]), opacity);
    }
}

}  // namespace

float watermark_text_px(const ShotWatermark& w, std::uint32_t width, std::uint32_t height) {
  const float s = shorter_side(width, height) * (std::clamp(w.size, 0.0f, 1.0f) * 0.1f + 0.016f);
  return std::min(std::max(s, 10.0f), 280.0f);
}

float watermark_margin(const ShotWatermark& w, std::uint32_t width, std::uint32_t height) {
  const float s = shorter_side(width, height);
  return std::min(s * std::clamp(w.spacing, 0.0f, 1.0f) * 0.28f + 16, s * 0.38f);
}

RotatedBitmap rotate_bitmap(const Bitmap& src, float a) {
  RotatedBitmap out;
  out.angle = a;
  out.center_x = float(src.width) / 2;
  out.center_y = float(src.height) / 2;
  const bgra::Turn turn{std::cos(a), std::sin(a)};
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (float x : {0.0f, float(src.width)})
    for (float y : {0.0f, float(src.height)}) {
      const auto p = turn.about(x, y, out.center_x, out.center_y);
      x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
      y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
    }
  out.left = x0;
  out.top = y0;
  const auto w = std::max(std::uint32_t(std::ceil(x1 - x0)), 1u);
  const auto h = std::max(std::uint32_t(std::ceil(y1 - y0)), 1u);
  out.bitmap = {std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0), w, h};
  if (!bgra::usable(src.pixels.size(), src.width, src.height)) return out;
  const bgra::Turn back{turn.c, -turn.s};
  for (std::uint32_t row = 0; row < h; ++row)
    for (std::uint32_t col = 0; col < w; ++col) {
      const auto p = back.about(x0 + float(col), y0 + float(row), out.center_x, out.center_y);
      const float sx = std::floor(p[0]), sy = std::floor(p[1]);
      if (!(sx >= 0 && sx < float(src.width) - 0.001f && sy >= 0 && sy < float(src.height) - 0.001f))
        continue;
      const std::uint8_t* s = src.pixels.data() + bgra::offset(std::uint32_t(sx), std::uint32_t(sy), src.width);
      if (s[3] >= 8) std::copy_n(s, 4, out.bitmap.pixels.data() + bgra::offset(col, row, w));
    }
  return out;
}

std::array<float, 2> rotated_point(const RotatedBitmap& rb, std::array<float, 2> p) {
  if (std::fabs(rb.angle) < kUnturned) return p;
  const auto q = bgra::Turn{std::cos(rb.angle), std::sin(rb.angle)}.about(p[0], p[1], rb.center_x, rb.center_y);
  return {q[0] - rb.left, q[1] - rb.top};
}

void burn_watermark(std::span<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                    const ShotWatermark& w) {
  if (!bgra::usable(pixels.size(), width, height)) return;
  const std::string_view text = shot_watermark::trimmed(w.text);
  if (text.empty()) return;
  if (w.digital) {
    shot_watermark::embed_lsb_watermark(pixels, width, height, text);
    return;
  }
  const float opacity = std::clamp(w.opacity, 0.05f, 1.0f);
  const std::optional<std::string_view> font =
      w.font.empty() ? std::nullopt : std::optional<std::string_view>(w.font);
  auto raster = recognize::text_raster::rasterize_text_font(text, text_color(w), w.bold, font,
                                                            watermark_text_px(w, width, height));
  if (!raster) return;
  const Bitmap ink = trim_bitmap(*raster);
  if (ink.width == 0 || ink.height == 0) return;
  const float tw = float(ink.width), th = float(ink.height);

  const float a = std::clamp(w.angle, -60.0f, 60.0f) * 0.017453292f;
  RotatedBitmap rb;
  if (std::fabs(a) < kUnturned) {
    rb.bitmap = ink;
    rb.angle = 0;
  } else {
    rb = rotate_bitmap(ink, a);
  }

  annotate::Frame frame{pixels.data(), width, height};
  annotate::Painter painter(frame);
  if (w.anchor == WatermarkAnchor::tile) {
    tile_watermark(painter, rb, tw, th, width, height, opacity, std::clamp(w.spacing, 0.0f, 1.0f));
    return;
  }
  const bool right = w.anchor == WatermarkAnchor::top_right || w.anchor == WatermarkAnchor::bottom_right;
  const bool bottom = w.anchor == WatermarkAnchor::bottom_left || w.anchor == WatermarkAnchor::bottom_right;
  const auto q = rotated_point(rb, {right ? tw : 0, bottom ? th : 0});
  const float m = watermark_margin(w, width, height);
  annotate::blit_premultiplied(*painter, rb.bitmap, right ? float(width) - m - q[0] : m - q[0],
                               bottom ? float(height) - m - q[1] : m - q[1], opacity);
}

}  // namespace pivra::shot_annotate
