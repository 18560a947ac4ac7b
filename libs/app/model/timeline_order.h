#pragma once
// The order of every timed list of the edit decision.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace pivra::project {

// By start, then id; stable, so equal items keep their order.
template <class T>
void sort_by_start_then_id(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
    return std::pair(a.start_ms, a.id) < std::pair(b.start_ms, b.id);
  });
}

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace pivra::project
