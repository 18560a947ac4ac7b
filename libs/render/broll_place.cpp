#include "render/broll_place.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/output_timeline.h"

namespace pivra::broll_place {
namespace {

// 2 below 3, else the lowest bit cleared.
std::uint32_t even(std::int64_t v) { return v < 3 ? 2 : static_cast<std::uint32_t>(v & ~std::int64_t{1}); }

// a * b / c to the nearest whole number, halves away from zero (the converter's rescale).
std::int64_t rescale(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (c <= 0) return a;
  return (a * b + c / 2) / c;
}

float clamped(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

}  // namespace

double Window::media_s() const { return std::max(end_s - start_s, 0.4); }

std::optional<Window> output_window(const std::vector<project::TimelineClip>& clips, std::uint64_t start_ms,
                                    std::uint64_t end_ms) {
  const double os = scene::output_ms_at(clips, start_ms) / 1000.0;
  const double oe = scene::output_ms_at(clips, std::max(end_ms, start_ms + 1)) / 1000.0;
  if (oe <= os) return std::nullopt;
  return Window{os, oe};
}

double media_ms_at(const Window& window, std::uint64_t asset_in_ms, double output_s) {
  const double into = std::clamp(output_s - window.start_s, 0.0, window.media_s());
  return static_cast<double>(asset_in_ms) + into * 1000.0;
}

Size box(const Look& look, std::uint32_t width, std::uint32_t height) {
  const double size = clamped(look.size, 0.1f, 1.0f);
  const double shorter = std::min(width, height);
  const std::uint32_t w = even(static_cast<std::int64_t>(std::max(size * shorter, 32.0)));
  const std::uint32_t h = look.cover ? w : even(static_cast<std::int64_t>(std::max(w * 0.75, 24.0)));
  return {w, std::min(h, height)};
}

Size contained(const Size& box, const Size& media) {
  if (media.w == 0 || media.h == 0) return box;
  const std::int64_t w = std::min<std::int64_t>(rescale(box.h, media.w, media.h), box.w);
  const std::int64_t h = std::min<std::int64_t>(rescale(box.w, media.h, media.w), box.h);
  return {static_cast<std::uint32_t>(std::max<std::int64_t>(w, 1)), static_cast<std::uint32_t>(std::max<std::int64_t>(h, 1))};
}

Rect cover_part(const Size& box, const Size& media) {
  if (media.w == 0 || media.h == 0 || box.w == 0 || box.h == 0) return {0, 0, media.w, media.h};
  std::int64_t w = media.w, h = media.h;
  // Wider than the box: its height kept, the sides cut; else its width kept.
  if (std::int64_t{media.w} * box.h > std::int64_t{media.h} * box.w) {
    w = std::clamp<std::int64_t>(rescale(media.h, box.w, box.h), 1, media.w);
  } else {
    h = std::clamp<std::int64_t>(rescale(media.w, box.h, box.w), 1, media.h);
  }
  const auto x = static_cast<std::uint32_t>(((media.w - w) / 2) & ~std::int64_t{1});
  const auto y = static_cast<std::uint32_t>(((media.h - h) / 2) & ~std::int64_t{1});
  return {x, y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Placement place(const Look& look, std::uint32_t width, std::uint32_t height, const Size& media) {
  Placement p;
  const Size b = box(look, width, height);
  p.part = look.cover ? cover_part(b, media) : Rect{0, 0, media.w, media.h};
  p.cut = p.part != Rect{0, 0, media.w, media.h};
  p.shown = look.cover ? b : contained(b, media);
  p.rotation = clamped(look.rotation, -180.0f, 180.0f);
  p.turned = std::fabs(p.rotation) > 0.05f;
  p.bounds = p.shown;
  if (p.turned) {
    // The bounding box of the turned picture, rounded (single precision, as the rotation filter works).
    const float a = p.rotation * std::numbers::pi_v<float> / 180.0f;
    const float s = std::fabs(std::sin(a)), c = std::fabs(std::cos(a));
    p.bounds = {static_cast<std::uint32_t>(p.shown.w * c + p.shown.h * s + 0.5f),
                static_cast<std::uint32_t>(p.shown.w * s + p.shown.h * c + 0.5f)};
  }
  const double cx = clamped(look.center_x, 0.0f, 1.0f) * width, cy = clamped(look.center_y, 0.0f, 1.0f) * height;
  const double left = cx - p.bounds.w / 2.0, top = cy - p.bounds.h / 2.0;
  if (p.turned) {
    // Centred exactly, whatever of it falls outside.
    p.x = static_cast<std::int64_t>(std::trunc(left));
    p.y = static_cast<std::int64_t>(std::trunc(top));
  } else {
    p.x = std::clamp<std::int64_t>(std::llround(left), 0, std::max<std::int64_t>(std::int64_t{width} - p.bounds.w, 0));
    p.y = std::clamp<std::int64_t>(std::llround(top), 0, std::max<std::int64_t>(std::int64_t{height} - p.bounds.h, 0));
  }
  return p;
}

}  // namespace pivra::broll_place
