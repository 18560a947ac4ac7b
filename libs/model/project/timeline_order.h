#pragma once
// The order of every timed list of the edit decision.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/saturating.h"
#include "base/chunked_list.h"
#include "base/shared_list.h"

namespace pivra::project {

// By start, then id; stable, so equal items keep their order.
template <class T>
void sort_by_start_then_id(std::vector<T>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
    return std::pair(a.start_ms, a.id) < std::pair(b.start_ms, b.id);
  });
}
// A shared list is copied only when it is out of order.
template <class T>
void sort_by_start_then_id(base::SharedList<T>& items) {
  const bool sorted = std::is_sorted(items.begin(), items.end(), [](const T& a, const T& b) {
    return std::pair(a.start_ms, a.id) < std::pair(b.start_ms, b.id);
  });
  if (!sorted) sort_by_start_then_id(items.edit());
}
template <class T, std::size_t N>
void sort_by_start_then_id(base::ChunkedList<T, N>& items) {
  const bool sorted = std::is_sorted(items.begin(), items.end(), [](const T& a, const T& b) {
    return std::pair(a.start_ms, a.id) < std::pair(b.start_ms, b.id);
  });
  if (!sorted) items.edit_all([](std::vector<T>& v) { sort_by_start_then_id(v); });
}
// Item `at` of a list in that order changed its start: it alone moves back
// into order, the others keeping theirs, which leaves the list as
// sort_by_start_then_id would, without a pass over the whole list (a drag
// step at 10^5 zooms). Gives the item's new index.
// Whether item `at` stands in that order beside its neighbours.
template <class List>
bool in_order_at(const List& items, std::size_t at) {
  const auto before = [](const auto& a, const auto& b) { return std::pair(a.start_ms, a.id) < std::pair(b.start_ms, b.id); };
  return (at == 0 || !before(items[at], items[at - 1])) && (at + 1 >= items.size() || !before(items[at + 1], items[at]));
}
template <class T>
std::size_t settle_by_start_then_id(std::vector<T>& items, std::size_t at) {
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  const auto key = [](const T& x) { return Key(x.start_ms, x.id); };
  const auto it = items.begin() + static_cast<std::ptrdiff_t>(at);
  const Key k = key(*it);
  if (at > 0 && k < key(*(it - 1))) {
    // Before the first item it sorts before; after those equal to it.
    const auto to = std::upper_bound(items.begin(), it, k, [&](const Key& a, const T& x) { return a < key(x); });
    std::rotate(to, it, it + 1);
    return static_cast<std::size_t>(to - items.begin());
  }
  if (at + 1 < items.size() && key(*(it + 1)) < k) {
    const auto to = std::lower_bound(it + 1, items.end(), k, [&](const T& x, const Key& a) { return key(x) < a; });
    std::rotate(it, it + 1, to);
    return static_cast<std::size_t>(to - items.begin()) - 1;
  }
  return at;
}

// The free time around t for a new item: from the latest end at or before t
// to the earliest start after t (or at t, with `start_at_t`), within a
// media of `media_ms` (at least 1). None when an item holds t. `t` is
// clamped to the media.
struct FreeSpan {
  std::uint64_t t = 0, from = 0, to = 0;
};
template <class List>
std::optional<FreeSpan> free_span_at(const List& items, std::uint64_t t,
                                     std::uint64_t media_ms, bool start_at_t) {
  FreeSpan span;
  span.to = std::max<std::uint64_t>(media_ms, 1);
  span.t = std::min(t, span.to);
  for (const auto& s : items) {
    if (s.start_ms <= span.t && span.t < std::max(s.end_ms, base::add_sat(s.start_ms, 1)))
      return std::nullopt;
    if (s.end_ms <= span.t) span.from = std::max(span.from, s.end_ms);
    if (s.start_ms > span.t || (start_at_t && s.start_ms == span.t))
      span.to = std::min(span.to, s.start_ms);
  }
  if (span.to < span.from) return std::nullopt;
  return span;
}

}  // namespace pivra::project
