#include "model/project/broll.h"

#include <algorithm>
#include <utility>

#include "model/project/finite.h"
#include "model/project/timeline_order.h"
#include "base/saturating.h"

namespace pivra::broll {

BrollSegment BrollSegment::clamped() const {
  BrollSegment s = *this;
  project::reset_non_finite(s);
  s.center = {std::clamp(s.center[0], 0.0f, 1.0f), std::clamp(s.center[1], 0.0f, 1.0f)};
  s.size = std::clamp(s.size, 0.1f, 1.0f);
  s.opacity = std::clamp(s.opacity, 0.0f, 1.0f);
  s.rotation = std::clamp(s.rotation, -180.0f, 180.0f);
  s.volume = std::clamp(s.volume, 0.0f, 1.0f);
  if (s.end_ms <= s.start_ms) s.end_ms = base::add_sat(s.start_ms, 400);
  return s;
}

void sort_brolls(std::vector<BrollSegment>& segments) { project::sort_by_start_then_id(segments); }
void sort_brolls(base::SharedList<BrollSegment>& segments) { project::sort_by_start_then_id(segments); }

}  // namespace pivra::broll
