#include "capture/pts_mapper.h"

#include <algorithm>
#include <cmath>

#include "capture/clock.h"
#include "base/saturating.h"

namespace pivra::capture {

namespace {
constexpr std::uint64_t kStepNs = 1'000'000;
}

std::uint64_t PtsMapper::map(std::optional<double> pts, std::uint64_t now_ns) {
  if (!pts) {
    const std::uint64_t result =
        anchored ? std::max(now_ns, base::add_sat(last_ns, kStepNs)) : now_ns;
    anchored = true;
    anchor_ns = last_ns = result;
    return result;
  }
  const double p = *pts;
  if (!anchored) {
    anchored = true;
    anchor_pts = last_pts = p;
    anchor_ns = last_ns = now_ns;
    return now_ns;
  }
  const bool went_back = p < last_pts - 0.05;
  const bool jumped = p > last_pts + 2.0;
  const bool stalled = now_ns > base::add_sat(last_ns, 250'000'000) && p <= last_pts + 0.05;
  std::uint64_t result;
  if (went_back || jumped || stalled) {
    result = std::max(now_ns, base::add_sat(last_ns, kStepNs));
    anchor_pts = p;
    anchor_ns = result;
  } else {
    const double delta_ns = std::max(p - anchor_pts, 0.0) * 1e9;
    const std::uint64_t offset =
        delta_ns >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(std::trunc(delta_ns));
    result = std::max(base::add_sat(anchor_ns, offset), base::add_sat(last_ns, kStepNs));
  }
  last_pts = p;
  last_ns = result;
  return result;
}

}  // namespace pivra::capture
