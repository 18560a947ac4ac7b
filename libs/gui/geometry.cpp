#include "gui/geometry.h"

#include <cmath>

namespace pivra::gui {

Rgba to_rgba(Hsla c) {
  float h = c.h - std::floor(c.h);
  float s = std::clamp(c.s, 0.f, 1.f), l = std::clamp(c.l, 0.f, 1.f);
  if (s == 0) return {l, l, l, c.a};
  float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  float p = 2 * l - q;
  auto channel = [&](float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.f / 3) return p + (q - p) * (2.f / 3 - t) * 6;
    return p;
  };
  return {channel(h + 1.f / 3), channel(h), channel(h - 1.f / 3), c.a};
}

Hsla to_hsla(Rgba c) {
  float mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
  float l = (mx + mn) / 2;
  if (mx == mn) return {0, 0, l, c.a};
  float d = mx - mn;
  float s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
  float h;
  if (mx == c.r) h = (c.g - c.b) / d + (c.g < c.b ? 6 : 0);
  else if (mx == c.g) h = (c.b - c.r) / d + 2;
  else h = (c.r - c.g) / d + 4;
  return {h / 6, s, l, c.a};
}

Rgba rgb(std::uint32_t hex) {
  return {((hex >> 16) & 0xFF) / 255.f, ((hex >> 8) & 0xFF) / 255.f, (hex & 0xFF) / 255.f, 1};
}

Rgba rgba(std::uint32_t hex) {
  return {((hex >> 24) & 0xFF) / 255.f, ((hex >> 16) & 0xFF) / 255.f, ((hex >> 8) & 0xFF) / 255.f,
          (hex & 0xFF) / 255.f};
}

}  // namespace pivra::gui
