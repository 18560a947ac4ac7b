#include "render/mesh_gradient.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

#include <tbb/parallel_for.h>

#include "base/utf8.h"

namespace pivra::mesh_gradient {

namespace {

constexpr Rgbf kGrey{136 / 255.0f, 136 / 255.0f, 136 / 255.0f};

std::uint8_t to_byte(float v) {
  return std::uint8_t(std::min(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f), 255L));
}

Rgba blank(std::uint32_t& width, std::uint32_t& height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  return Rgba{std::vector<std::uint8_t>(std::size_t{width} * height * 4), width, height};
}

// Rows painted in parallel; each row's pixels depend only on their place.
template <class Paint>
void for_each_row(std::uint32_t height, Paint paint) {
  tbb::parallel_for(std::uint32_t{0}, height, [&](std::uint32_t y) { paint(y); });
}

std::string_view without_hashes(std::string_view text) {
  text = base::trim_unicode_space(text);
  while (text.starts_with('#')) text.remove_prefix(1);
  return text;
}

// The hex digits as a number; none for anything else or past 32 bits.
std::optional<std::uint32_t> hex_number(std::string_view digits) {
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

Rgbf mix(Rgbf a, Rgbf b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

std::vector<Blob> preset_blobs(const project::MeshGradient& g) {
  std::vector<Blob> blobs;
  for (const project::MeshPoint& p : g.points()) blobs.push_back({hex_to_rgb(p.color), p.x, p.y, p.radius, p.strength});
  return blobs;
}

using Rgbaf = std::array<float, 4>;

Rgbaf stop_color(std::string_view text) {
  const std::string_view digits = without_hashes(text);
  if (digits.size() == 8) {
    const auto v = hex_number(digits);
    if (!v) return {0, 0, 0, 0};
    return {float((*v >> 24) & 0xFF) / 255, float((*v >> 16) & 0xFF) / 255, float((*v >> 8) & 0xFF) / 255,
            float(*v & 0xFF) / 255};
  }
  const Rgbf c = hex_to_rgb(text);
  return {c[0], c[1], c[2], 1};
}

// A single-entry cache of one thumbnail kind.
struct ThumbSlot {
  std::mutex mutex;
  std::string key;
  std::shared_ptr<const Rgba> image;
};

template <class Paint>
std::shared_ptr<const Rgba> cached_thumbnail(ThumbSlot& slot, std::string key, Paint paint) {
  {
    std::lock_guard hold(slot.mutex);
    if (slot.image && slot.key == key) return slot.image;
  }
  // Painted outside the lock: two callers may paint the same key, the later one stays.
  auto image = std::make_shared<const Rgba>(paint());
  std::lock_guard hold(slot.mutex);
  slot.key = std::move(key);
  slot.image = image;
  return image;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Rgbf hex_to_rgb(std::string_view text) {
  const auto v = hex_number(without_hashes(text));
  if (!v) return kGrey;
  return {float((*v >> 16) & 0xFF) / 255, float((*v >> 8) & 0xFF) / 255, float(*v & 0xFF) / 255};
}

Rgbf shift_hue(Rgbf c, float degrees) {
  const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  const float delta = mx - mn;
  float hue = 0;
  if (delta >= 0.000001f) {
    if (mx == c[0]) {
      float h = std::fmod((c[1] - c[2]) / delta, 6.0f);
      if (h < 0) h += 6;
      hue = 60 * h;
    } else if (mx == c[1]) {
      hue = 60 * ((c[2] - c[0]) / delta + 2);
    } else {
      hue = 60 * ((c[0] - c[1]) / delta + 4);
    }
  }
  hue = std::fmod(hue + degrees, 360.0f);
  if (hue < 0) hue += 360;
  const float sat = std::clamp(mx < 0.000001f ? 0.22f : delta / mx + 0.22f, 0.35f, 1.0f);
  const float val = std::clamp(mx, 0.28f, 1.0f);
  const float C = val * sat;
  const float X = C * (1 - std::fabs(std::fmod(hue / 60, 2.0f) - 1));
  const float m = val - C;
  Rgbf out;
  switch (std::min(int(hue / 60), 5)) {
    case 0: out = {C, X, 0}; break;
    case 1: out = {X, C, 0}; break;
    case 2: out = {0, C, X}; break;
    case 3: out = {0, X, C}; break;
    case 4: out = {X, 0, C}; break;
    default: out = {C, 0, X}; break;
  }
  return {out[0] + m, out[1] + m, out[2] + m};
}

Rgba render_mesh(Rgbf base, std::span<const Blob> blobs, std::uint32_t width, std::uint32_t height) {
  Rgba out = blank(width, height);
  for_each_row(height, [&](std::uint32_t i) {
    std::uint8_t* row = out.pixels.data() + std::size_t{i} * width * 4;
    const float v = (i + 0.5f) / height;
    for (std::uint32_t j = 0; j < width; ++j) {
      const float u = (j + 0.5f) / width;
      const float xw = u + 0.045f * std::sin(6.4f * v + 0.8f);
      const float yw = v + 0.045f * std::sin(5.7f * u + 1.3f);
      Rgbf c = base;
      for (const Blob& b : blobs) {
        const float d2 = (xw - b.x) * (xw - b.x) + (yw - b.y) * (yw - b.y);
        const float r = std::max(b.radius, 0.12f);
        const float t = std::clamp(b.strength * std::exp(-d2 / (0.42f * r * r)), 0.0f, 1.0f);
        c = mix(c, b.color, t);
      }
      for (int ch = 0; ch < 3; ++ch) row[j * 4 + ch] = to_byte(c[ch]);
      row[j * 4 + 3] = 255;
    }
  });
  return out;
}

Rgba render_preset(std::size_t index, std::uint32_t width, std::uint32_t height) {
  const project::MeshGradient& g = project::mesh_gradients()[std::min(index, project::kMeshGradientCount - 1)];
  const auto blobs = preset_blobs(g);
  return render_mesh(hex_to_rgb(g.base), blobs, width, height);
}

Rgba two_color_mesh(std::string_view color, std::string_view color2, std::uint32_t width, std::uint32_t height) {
  const Rgbf c1 = hex_to_rgb(color), c2 = hex_to_rgb(color2);
  const Rgbf base = mix(mix(c1, c2, 0.45f), Rgbf{0.08f, 0.07f, 0.12f}, 0.22f);
  const std::array<Blob, 4> blobs{{{c1, 0.18f, 0.2f, 0.62f, 1.0f},
                                   {shift_hue(c2, -52), 0.78f, 0.22f, 0.55f, 0.9f},
                                   {c2, 0.76f, 0.78f, 0.64f, 1.0f},
                                   {shift_hue(c1, 48), 0.24f, 0.8f, 0.52f, 0.8f}}};
  return render_mesh(base, blobs, width, height);
}

Rgba render_custom_gradient(const project::CustomGradient& gradient, std::uint32_t width, std::uint32_t height) {
  Rgba out = blank(width, height);
  struct Stop {
    float at;
    Rgbaf color;
  };
  std::vector<Stop> stops;
  for (const project::GradientStop& s : gradient.stops) stops.push_back({std::clamp(s.at, 0.0f, 1.0f), stop_color(s.color)});
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.at < b.at; });
  const auto color_at = [&](float t) -> Rgbaf {
    if (stops.empty()) return {0.5f, 0.5f, 0.5f, 1};
    if (t <= stops.front().at) return stops.front().color;
    if (t >= stops.back().at) return stops.back().color;
    for (std::size_t k = 1; k < stops.size(); ++k) {
      const Stop &p = stops[k - 1], &q = stops[k];
      if (t > q.at) continue;
      const float f = std::clamp((t - p.at) / std::max(q.at - p.at, 0.00001f), 0.0f, 1.0f);
      Rgbaf c;
      for (int ch = 0; ch < 4; ++ch) c[ch] = p.color[ch] + (q.color[ch] - p.color[ch]) * f;
      return c;
    }
    return stops.back().color;
  };
  const float w = float(width), h = float(height);
  const bool radial = gradient.spread == project::GradientSpread::radial;
  const float cx = std::clamp(gradient.cx, 0.0f, 1.0f) * w, cy = std::clamp(gradient.cy, 0.0f, 1.0f) * h;
  const float far = std::max({1.0f, std::hypot(cx, cy), std::hypot(w - cx, cy), std::hypot(cx, h - cy), std::hypot(w - cx, h - cy)});
  const float R = std::max(1.0f, far * std::clamp(gradient.size, 0.15f, 1.6f));
  const float a = gradient.angle * 0.017453292f;
  const float sa = std::sin(a), ca = std::cos(a);
  const float L = std::max(std::fabs(sa) * w + std::fabs(ca) * h, 1.0f);
  for_each_row(height, [&](std::uint32_t i) {
    std::uint8_t* row = out.pixels.data() + std::size_t{i} * width * 4;
    const float y = i + 0.5f;
    for (std::uint32_t j = 0; j < width; ++j) {
      const float x = j + 0.5f;
      const float t = radial ? std::clamp(std::hypot(x - cx, y - cy) / R, 0.0f, 1.0f)
                             : std::clamp((sa * (x - w / 2) - ca * (y - h / 2)) / L + 0.5f, 0.0f, 1.0f);
      const Rgbaf c = color_at(t);
      for (int ch = 0; ch < 4; ++ch) row[j * 4 + ch] = to_byte(c[ch]);
    }
  });
  return out;
}

Rgba round_corners(Rgba image, float radius) {
  const float w = float(image.width), h = float(image.height);
  const float r = std::min(radius, std::min(w, h) * 0.5f);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const float py = y + 0.5f;
    const float dy = std::min(py - r, 0.0f) + std::max(py + r - h, 0.0f);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const float px = x + 0.5f;
      const float dx = std::min(px - r, 0.0f) + std::max(px + r - w, 0.0f);
      const float coverage = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 1, 0.0f, 1.0f);
      if (coverage >= 1) continue;
      std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
      for (int ch = 0; ch < 4; ++ch) p[ch] = std::uint8_t(std::min(std::lround(p[ch] * coverage), 255L));
    }
  }
  return image;
}

Rgba render_gradient_fill(const project::BackgroundStyle& style, std::uint32_t width, std::uint32_t height) {
  if (style.gradient_id) return render_preset(*style.gradient_id, width, height);
  if (style.custom_gradient && style.custom_gradient->stops.size() >= 2)
    return render_custom_gradient(*style.custom_gradient, width, height);
  return two_color_mesh(style.color, style.color2, width, height);
}

const std::vector<Rgba>& preset_thumbnails() {
  static const std::vector<Rgba> thumbnails = [] {
    std::vector<Rgba> out;
    for (const project::MeshGradient& g : project::mesh_gradients()) {
      auto blobs = preset_blobs(g);
      for (Blob& b : blobs) {
        b.x = 0.5f + (b.x - 0.5f) * 0.62f;
        b.y = 0.5f + (b.y - 0.5f) * 0.62f;
        b.radius = std::min(b.radius * 1.12f, 0.85f);
      }
      out.push_back(round_corners(render_mesh(hex_to_rgb(g.base), blobs, 96, 96), 20));
    }
    return out;
  }();
  return thumbnails;
}

std::shared_ptr<const Rgba> gradient_thumbnail(const project::BackgroundStyle& style) {
  if (style.gradient_id) {
    // Shared by reference to the process-wide list, which never goes away.
    const auto& list = preset_thumbnails();
    return std::shared_ptr<const Rgba>(std::shared_ptr<const Rgba>{}, &list[std::min<std::size_t>(*style.gradient_id, list.size() - 1)]);
  }
  if (!style.custom_gradient || style.custom_gradient->stops.size() < 2) {
    static ThumbSlot slot;
    return cached_thumbnail(slot, ascii_lower(style.color) + "|" + ascii_lower(style.color2),
                            [&] { return round_corners(two_color_mesh(style.color, style.color2, 96, 96), 20); });
  }
  static ThumbSlot slot;
  return cached_thumbnail(slot, project::CustomGradient::bake_key(*style.custom_gradient),
                          [&] { return round_corners(render_custom_gradient(*style.custom_gradient, 96, 56), 16); });
}

}  // namespace pivra::mesh_gradient
