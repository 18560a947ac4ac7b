#include "capture/desktop_scale.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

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

}  // namespace pivra::capture
