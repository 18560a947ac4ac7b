#include "analysis/zoom_edit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/project/timeline_order.h"
#include "base/saturating.h"

namespace pivra::zoom {
namespace {

constexpr std::uint64_t kMinManualMs = 400;
constexpr std::uint64_t kManualMs = 1500;

template <class T, std::size_t N>
std::optional<T> lookup(const std::array<std::pair<std::string_view, T>, N>& table,
                        std::string_view chip) {
  for (const auto& [id, value] : table) {
    if (id == chip) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ZoomEffect> zoom_effect_from_chip(std::string_view chip) {
  static constexpr std::array<std::pair<std::string_view, ZoomEffect>, 2> kChips = {{
      {"az-fx-camera", ZoomEffect::camera},
      {"az-fx-loupe", ZoomEffect::glass_loupe},
  }};
  return lookup(kChips, chip);
}

std::optional<Cinematic3d> cinematic3d_from_chip(std::string_view chip) {
  static constexpr std::array<std::pair<std::string_view, Cinematic3d>, 7> kChips = {{
      {"az-3d-none", Cinematic3d::none},
      {"az-3d-auto", Cinematic3d::auto_},
      {"az-3d-rl", Cinematic3d::rotate_left},
      {"az-3d-rr", Cinematic3d::rotate_right},
      {"az-3d-tu", Cinematic3d::tilt_up},
      {"az-3d-td", Cinematic3d::tilt_down},
      {"az-3d-persp", Cinematic3d::perspective},
  }};
  return lookup(kChips, chip);
}

void sort_zooms(std::vector<ZoomSegment>& segments) {
  project::sort_by_start_then_id(segments);
}
void sort_zooms(base::SharedList<ZoomSegment>& segments) { project::sort_by_start_then_id(segments); }

std::pair<double, double> clamp_center(double x, double y, double scale) {
  if (!(scale >= 1)) scale = 1;
  const double half = 1.0 / (2.0 * scale);
  auto one = [half](double v) { return std::isnan(v) ? 0.5 : std::clamp(v, half, 1.0 - half); };
  return {one(x), one(y)};
}

std::optional<MsRange> place_manual_zoom(const std::vector<ZoomSegment>& segments,
                                         std::uint64_t t, std::uint64_t duration_ms) {
  const std::uint64_t d = std::max<std::uint64_t>(duration_ms, 1);
  t = std::min(t, d);
  std::uint64_t free_from = 0;
  std::uint64_t free_to = d;
  bool any_after = false;
  for (const ZoomSegment& s : segments) {
    const std::uint64_t covered_to = std::max(s.end_ms, base::add_sat(s.start_ms, 1));
    if (s.start_ms <= t && t < covered_to) return std::nullopt;
    if (s.end_ms <= t) free_from = std::max(free_from, s.end_ms);
    if (s.start_ms > t) {
      free_to = any_after ? std::min(free_to, s.start_ms) : s.start_ms;
      any_after = true;
    }
  }
  if (free_to < free_from || free_to - free_from < kMinManualMs) return std::nullopt;

  const std::uint64_t n = std::min(free_to - free_from, kManualMs);
  const std::uint64_t end = std::min({d, t + n, free_to});
  std::uint64_t start = t + n <= free_to ? t : base::sub_sat(free_to, n);
  start = std::max(start, free_from);
  if (end < start || end - start < kMinManualMs) return std::nullopt;
  return MsRange{start, end};
}

}  // namespace pivra::zoom
