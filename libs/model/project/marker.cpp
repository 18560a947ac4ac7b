#include "model/project/marker.h"

#include <algorithm>
#include <utility>

#include "model/project/names.h"
#include "model/project/text.h"
#include "model/project/timeline_order.h"
#include "base/saturating.h"

namespace pivra::marker {

using base::add_sat;

std::optional<MarkerKind> marker_kind_from_name(std::string_view name) {
  return project::enum_from_name<MarkerKind>(name);
}

Marker Marker::make(std::uint64_t id, MarkerKind kind, std::uint64_t start_ms,
                    std::uint64_t end_ms) {
  Marker m;
  m.id = id;
  m.kind = kind;
  m.start_ms = start_ms;
  m.end_ms = std::max(end_ms, add_sat(start_ms, 1));
  return m.clamped();
}

Marker Marker::clamped() const {
  Marker m = *this;
  if (m.end_ms <= m.start_ms) m.end_ms = add_sat(m.start_ms, 200);
  m.label = std::string(project::trim_white_space(m.label));
  return m;
}

void sort_markers(std::vector<Marker>& markers) { project::sort_by_start_then_id(markers); }
void sort_markers(base::SharedList<Marker>& markers) { project::sort_by_start_then_id(markers); }

void normalize_markers(std::vector<Marker>& markers) {
  for (auto& m : markers) m = m.clamped();
  sort_markers(markers);
}

}  // namespace pivra::marker
