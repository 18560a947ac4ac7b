#include "capture/desktop_scale.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

namespace pivra::capture {

namespace {

std::atomic<double>& scale_value() {
  static std::atomic<double> scale{1.0};
  return scale;
}

double usable(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

}  // namespace

double desktop_scale() { return scale_value().load(std::memory_order_relaxed); }

void set_desktop_scale(double pixels_per_point) { scale_value().store(usable(pixels_per_point), std::memory_order_relaxed); }

AreaSource area_in_pixels(const AreaSource& points, double scale) {
  scale = usable(scale);
  const auto edge = [scale](double v) { return std::llround(v * scale); };
  const long long left = edge(points.x), top = edge(points.y);
  const long long right = edge(double(points.x) + double(points.width));
  const long long bottom = edge(double(points.y) + double(points.height));
  return {std::int32_t(left), std::int32_t(top), std::uint32_t(std::max(right - left, 0LL)),
          std::uint32_t(std::max(bottom - top, 0LL))};
}

CaptureRect rect_in_points(const CaptureRect& pixels, double scale) {
  scale = usable(scale);
  return {pixels.x / scale, pixels.y / scale, pixels.width / scale, pixels.height / scale};
}

namespace {

struct Displays {
  std::mutex mutex;
  std::vector<DesktopDisplay> list;
};
Displays& displays() {
  static Displays d;
  return d;
}

// The overlap of two spans [a0, a1) and [b0, b1), none when they do not meet.
std::optional<std::pair<double, double>> overlap(double a0, double a1, double b0, double b1) {
  const double lo = std::max(a0, b0), hi = std::min(a1, b1);
  if (hi <= lo) return std::nullopt;
  return std::pair{lo, hi};
}

}  // namespace

void set_desktop_displays(std::vector<DesktopDisplay> list) {
  for (DesktopDisplay& d : list) d.scale = usable(d.scale);
  std::lock_guard lock(displays().mutex);
  displays().list = std::move(list);
}

std::vector<DesktopDisplay> desktop_displays() {
  std::lock_guard lock(displays().mutex);
  return displays().list;
}

AreaSource area_on_display(const AreaSource& area, const DesktopDisplay& display) {
  const CaptureRect& d = display.points;
  const auto xs = overlap(area.x, double(area.x) + std::max(area.width, 1u), d.x, d.x + d.width);
  const auto ys = overlap(area.y, double(area.y) + std::max(area.height, 1u), d.y, d.y + d.height);
  if (!xs || !ys) return {};
  const auto point = [](double v) { return std::int32_t(std::llround(v)); };
  const std::int32_t left = point(xs->first - d.x), top = point(ys->first - d.y);
  return {left, top, std::uint32_t(std::max(point(xs->second - d.x) - left, 0)),
          std::uint32_t(std::max(point(ys->second - d.y) - top, 0))};
}

std::optional<std::size_t> display_holding(const AreaSource& area, const std::vector<DesktopDisplay>& list) {
  std::optional<std::size_t> best;
  double best_share = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const AreaSource on = area_on_display(area, list[i]);
    const double share = double(on.width) * double(on.height);
    if (share > best_share) best = i, best_share = share;
  }
  return best;
}

AreaSource area_in_root_pixels(const AreaSource& points, double scale) {
  const std::vector<DesktopDisplay> list = desktop_displays();
  const std::optional<std::size_t> holder = display_holding(points, list);
  if (!holder) return area_in_pixels(points, scale);
  const DesktopDisplay& d = list[*holder];
  const auto ox = std::int32_t(std::llround(d.points.x)), oy = std::int32_t(std::llround(d.points.y));
  AreaSource out = area_in_pixels({points.x - ox, points.y - oy, points.width, points.height}, d.scale);
  out.x += ox;
  out.y += oy;
  return out;
}

CaptureRect rect_in_root_points(const CaptureRect& pixels, double scale) {
  // The display whose pixels hold most of the rectangle (a point: the one it lies on).
  std::vector<DesktopDisplay> list = desktop_displays();
  for (DesktopDisplay& d : list) d.points = {d.points.x, d.points.y, d.points.width * d.scale, d.points.height * d.scale};
  const auto left = std::floor(pixels.x), top = std::floor(pixels.y);
  const AreaSource covered{std::int32_t(left), std::int32_t(top), std::uint32_t(std::ceil(pixels.x + pixels.width) - left),
                           std::uint32_t(std::ceil(pixels.y + pixels.height) - top)};
  const std::optional<std::size_t> holder = display_holding(covered, list);
  if (!holder) return rect_in_points(pixels, scale);
  const DesktopDisplay& d = list[*holder];
  const double ox = d.points.x, oy = d.points.y, s = d.scale;
  return {ox + (pixels.x - ox) / s, oy + (pixels.y - oy) / s, pixels.width / s, pixels.height / s};
}

}  // namespace pivra::capture
