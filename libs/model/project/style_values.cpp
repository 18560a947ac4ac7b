#include "model/project/style_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "model/project/finite.h"
#include "model/project/names.h"
#include "model/project/text.h"

namespace pivra::project {

namespace {

constexpr std::string_view kGrey = "#888888";
constexpr float kCropMax = 0.92f;
constexpr float kCropMinWindow = 0.08f;

// Both sides of one axis shrink in proportion until they leave room.
void fit_pair(float& a, float& b) {
  float sum = a + b;
  if (sum <= kCropMax) return;
  float excess = sum - kCropMax;
  a = std::max(a - a * excess / std::max(sum, 0.001f), 0.0f);
  b = std::max(b - b * excess / std::max(sum, 0.001f), 0.0f);
}

}  // namespace

std::array<float, 4> hex_to_rgba(std::string_view text) {
  std::string_view s = trim_white_space(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() == 8) {
    auto v = parse_hex_u32(s);
    if (!v) return {0, 0, 0, 0};
    return {static_cast<float>(*v >> 24), static_cast<float>((*v >> 16) & 0xFF),
            static_cast<float>((*v >> 8) & 0xFF), static_cast<float>(*v & 0xFF)};
  }
  auto v = parse_hex_u32(s);
  if (!v) return {136, 136, 136, 255};
  return {static_cast<float>((*v >> 16) & 0xFF), static_cast<float>((*v >> 8) & 0xFF),
          static_cast<float>(*v & 0xFF), 255};
}

std::string mix_hex(std::string_view a, std::string_view b, float t) {
  auto ca = hex_to_rgba(a), cb = hex_to_rgba(b);
  t = std::clamp(finite_or(t, 0.0f), 0.0f, 1.0f);
  std::array<int, 4> c{};
  for (std::size_t i = 0; i < 4; ++i)
    c[i] = static_cast<int>(std::clamp(std::round(ca[i] + t * (cb[i] - ca[i])), 0.0f, 255.0f));
  if (ca[3] == 255 && cb[3] == 255) return fmt::format("#{:02X}{:02X}{:02X}", c[0], c[1], c[2]);
  return fmt::format("#{:02X}{:02X}{:02X}{:02X}", c[0], c[1], c[2], c[3]);
}

std::vector<std::pair<float, std::string>> CustomGradient::sorted_stops(
    const std::vector<GradientStop>& stops) {
  std::vector<std::pair<float, std::string>> out;
  out.reserve(stops.size());
  for (const auto& s : stops) out.emplace_back(std::clamp(s.at, 0.0f, 1.0f), s.color);
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::string CustomGradient::color_at(const std::vector<GradientStop>& stops, float position) {
  auto sorted = sorted_stops(stops);
  if (sorted.empty()) return std::string(kGrey);
  float x = std::clamp(position, 0.0f, 1.0f);
  if (x <= sorted.front().first) return sorted.front().second;
  if (x >= sorted.back().first) return sorted.back().second;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (x <= sorted[i].first) {
      float prev = sorted[i - 1].first;
      float t = (x - prev) / std::max(sorted[i].first - prev, 0.00001f);
      return mix_hex(sorted[i - 1].second, sorted[i].second, t);
    }
  }
  return sorted.back().second;
}

std::size_t CustomGradient::insert_stop_at(std::vector<GradientStop>& stops, float position) {
  if (stops.size() >= kMaxGradientStops) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < stops.size(); ++i)
      if (std::fabs(stops[i].at - position) < std::fabs(stops[best].at - position)) best = i;
    return best;
  }
  float x = std::clamp(position, 0.02f, 0.98f);
  std::string color = color_at(stops, x);
  stops.push_back({std::move(color), x});
  return stops.size() - 1;
}

std::size_t CustomGradient::add_stop(std::vector<GradientStop>& stops) {
  if (stops.size() >= kMaxGradientStops) return stops.size() - 1;
  if (stops.size() <= 1) {
    stops.push_back({"#FFFFFF", 0.5f});
    return stops.size() - 1;
  }
  auto sorted = sorted_stops(stops);
  std::size_t best = 0;
  for (std::size_t i = 1; i + 1 < sorted.size(); ++i)
    if (sorted[i + 1].first - sorted[i].first > sorted[best + 1].first - sorted[best].first)
      best = i;
  float at = std::clamp((sorted[best].first + sorted[best + 1].first) / 2, 0.02f, 0.98f);
  stops.push_back({mix_hex(sorted[best].second, sorted[best + 1].second, 0.5f), at});
  return stops.size() - 1;
}

CustomGradient CustomGradient::from_pair(std::string_view a, std::string_view b) {
  CustomGradient g;
  g.stops = {{std::string(a), 0.0f}, {std::string(b), 1.0f}};
  return g;
}

std::pair<std::string, std::string> CustomGradient::sync_ends(
    const std::vector<GradientStop>& stops) {
  auto sorted = sorted_stops(stops);
  if (sorted.empty()) return {"#1C1C1E", "#1C1C1E"};
  return {sorted.front().second, sorted.back().second};
}

std::string CustomGradient::bake_key(const CustomGradient& g) {
  std::string key = fmt::format("{}|{:.0f}|{:.2f}|{:.2f}|{:.2f}|",
                                g.spread == GradientSpread::linear ? "Linear" : "Radial", g.angle,
                                g.cx, g.cy, g.size);
  for (std::size_t i = 0; i < g.stops.size(); ++i)
    key += fmt::format("{}{}@{:.3f}", i ? "," : "", g.stops[i].color, g.stops[i].at);
  return key;
}

bool SourceCrop::is_present() const {
  return left > 0.0005f || top > 0.0005f || right > 0.0005f || bottom > 0.0005f;
}

CropWindow SourceCrop::window() const {
  auto side = [](float v) { return std::clamp(finite_or(v, 0.0f), 0.0f, kCropMax); };
  float l = side(left), t = side(top), r = side(right), b = side(bottom);
  fit_pair(l, r);
  fit_pair(t, b);
  return {l, t, std::max(1 - l - r, kCropMinWindow), std::max(1 - t - b, kCropMinWindow)};
}

CropWindow SourceCrop::map_local_uv(CropWindow rect) const {
  CropWindow w = window();
  return {w.x + w.w * rect.x, w.y + w.h * rect.y, w.w * rect.w, w.h * rect.h};
}

Viewport SourceCrop::remap_viewport(Viewport v) const {
  if (!is_present()) return v;
  CropWindow w = window();
  float x = (static_cast<float>(v.cx) - w.x) / w.w;
  float y = (static_cast<float>(v.cy) - w.y) / w.h;
  return {std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f), v.scale};
}

std::optional<CursorKind> cursor_kind_from_name(std::string_view name) {
  if (name == "text" || name == "ibeam") return CursorKind::i_beam;
  return enum_from_name<CursorKind>(name);
}

std::optional<DeviceFrame> device_frame_from_name(std::string_view name) {
  if (name == "mac") return DeviceFrame::mac_window;
  return enum_from_name<DeviceFrame>(name);
}

std::optional<float> canvas_aspect_ratio(CanvasAspect aspect) {
  switch (aspect) {
    case CanvasAspect::original: return std::nullopt;
    case CanvasAspect::widescreen: return 16.0f / 9.0f;
    case CanvasAspect::portrait: return 9.0f / 16.0f;
    case CanvasAspect::square: return 1.0f;
    case CanvasAspect::classic: return 4.0f / 3.0f;
    case CanvasAspect::tall: return 3.0f / 4.0f;
    case CanvasAspect::four_five: return 4.0f / 5.0f;
  }
  return std::nullopt;
}

float pip_appearance_ratio(PipAppearance appearance) {
  switch (appearance) {
    case PipAppearance::widescreen: return 16.0f / 9.0f;
    case PipAppearance::classic: return 4.0f / 3.0f;
    case PipAppearance::portrait: return 3.0f / 4.0f;
    case PipAppearance::square:
    case PipAppearance::circle: return 1.0f;
    case PipAppearance::free: return 4.0f / 3.0f;
  }
  return 4.0f / 3.0f;
}

}  // namespace pivra::project
