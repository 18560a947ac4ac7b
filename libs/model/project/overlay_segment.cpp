#include "model/project/overlay_segment.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "model/project/text.h"
#include "model/project/timeline_order.h"
#include "base/chunked_keys.h"
#include "base/saturating.h"

namespace pivra::overlay {

namespace {
bool is_mask_or_highlight(OverlayMode m) {
  return m == OverlayMode::mask || m == OverlayMode::highlight;
}
}  // namespace

OverlaySegment OverlaySegment::new_with_mode(std::uint64_t id, std::uint64_t start_ms,
                                             std::uint64_t end_ms, OverlayMode mode) {
  OverlaySegment s;
  s.id = id;
  s.start_ms = start_ms;
  s.end_ms = end_ms;
  s.mode = mode;
  s.mask = OverlayLayer::for_mode(mode == OverlayMode::highlight ? OverlayMode::mask : mode);
  s.highlight = OverlayLayer::for_mode(OverlayMode::highlight);
  s.sync_mode();
  return s;
}

void OverlaySegment::sync_mode() {
  mask.enabled = mode != OverlayMode::highlight;
  highlight.enabled = mode == OverlayMode::highlight;
  mask = mask.clamped();
  highlight = highlight.clamped();
}

void OverlaySegment::set_mode(OverlayMode next) {
  if (next == mode) {
    sync_mode();
    return;
  }
  const OverlayLayer& current = active();
  Point center = current.center;
  OverlayColor color = current.color;
  bool carry = color.value != 0 && !(is_mask_or_highlight(mode) && is_mask_or_highlight(next)) &&
               next != OverlayMode::mosaic && next != OverlayMode::highlighter &&
               next != OverlayMode::blur;
  mode = next;
  OverlayLayer fresh = OverlayLayer::for_mode(next);
  fresh.center = center;
  if (carry) fresh.color = color;
  if (next == OverlayMode::highlight) {
    highlight = std::move(fresh);
    mask = OverlayLayer::for_mode(OverlayMode::mask);
  } else {
    mask = std::move(fresh);
    highlight = OverlayLayer::for_mode(OverlayMode::highlight);
  }
  sync_mode();
}

std::string OverlaySegment::chip_meta() const {
  switch (mode) {
    case OverlayMode::magnifier: {
      float m = std::clamp(mask.view().magnify.value_or(2.0f), 1.5f, 8.0f);
      return fmt::format("{:.1f}\u00D7", m);
    }
    case OverlayMode::step: {
      std::string_view label = project::trim_white_space(mask.view().text);
      return label.empty() ? std::string("1") : std::string(label);
    }
    case OverlayMode::mask:
    case OverlayMode::highlight:
    case OverlayMode::arrow:
    case OverlayMode::box:
    case OverlayMode::outline:
    case OverlayMode::circle:
    case OverlayMode::text:
    case OverlayMode::mosaic:
    case OverlayMode::highlighter:
    case OverlayMode::blur:
    case OverlayMode::pen: break;
  }
  return fmt::format("{:.0f} px", std::round(active().stroke_px));
}

template <OverlaySegments L>
std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_scanned_at(const L& segments, std::uint64_t t) {
  std::vector<std::pair<std::size_t, const OverlaySegment*>> out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    if (s.start_ms <= t && t < std::max(s.end_ms, base::add_sat(s.start_ms, 1))) out.emplace_back(i, &s);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second->z < b.second->z; });
  return out;
}

template <OverlaySegments L>
std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_in_z_order(
    const L& segments, const std::vector<std::size_t>& indices) {
  std::vector<std::pair<std::size_t, const OverlaySegment*>> out;
  out.reserve(indices.size());
  for (const std::size_t i : indices) out.emplace_back(i, &segments[i]);
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.second->z < b.second->z; });
  return out;
}

template <OverlaySegments L>
OverlaysByStart::OverlaysByStart(const L& segments) {
  spans_.reserve(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& s = segments[i];
    spans_.push_back({s.start_ms, std::max(s.end_ms, base::add_sat(s.start_ms, 1)), i});
  }
  const auto by_start = [](const Span& a, const Span& b) { return a.start < b.start; };
  // The edit keeps its overlays by start: then there is nothing to sort.
  if (!std::is_sorted(spans_.begin(), spans_.end(), by_start)) std::stable_sort(spans_.begin(), spans_.end(), by_start);
  ends_.reserve(spans_.size() / kRun + 1);
  for (std::size_t i = 0; i < spans_.size(); i += kRun) {
    std::uint64_t end = 0;
    for (std::size_t j = i; j < std::min(i + kRun, spans_.size()); ++j) end = std::max(end, spans_[j].end);
    ends_.push_back(end);
  }
}

std::vector<std::size_t> OverlaysByStart::at(std::uint64_t t) const {
  // The spans that start by t, from the latest back, a run at a time.
  const auto first_after = std::upper_bound(spans_.begin(), spans_.end(), t,
                                            [](std::uint64_t v, const Span& s) { return v < s.start; });
  const auto count = static_cast<std::size_t>(first_after - spans_.begin());
  std::vector<std::size_t> out;
  for (std::size_t run = (count + kRun - 1) / kRun; run-- > 0;) {
    if (ends_[run] <= t) continue;
    for (std::size_t j = run * kRun; j < std::min((run + 1) * kRun, count); ++j)
      if (t < spans_[j].end) out.push_back(spans_[j].index);
  }
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
// The lookup of the list last asked about on this thread: the stage's and
// an export's ask at once. It holds the segments' times alone, so it is made
// again only when a time changed, and the times are read again only in the
// chunks of the list that changed (an overlay switched off or restyled at
// 10^5 overlays reads its one chunk, not the 10^5 times).
struct LastLookup {
  std::uint64_t version = 0;
  base::ChunkedKeys<std::pair<std::uint64_t, std::uint64_t>> times;
  OverlaysByStart lookup;
};
LastLookup& last_lookup() {
  static thread_local LastLookup last;
  return last;
}
}  // namespace

const OverlaysByStart& overlays_by_start(const OverlayList& segments) {
  LastLookup& last = last_lookup();
  if (last.version != segments.version()) {
    const auto moved = last.times.update(
        segments, [](const OverlaySegment& s) { return std::pair{s.start_ms, s.end_ms}; });
    if (moved || last.version == 0) last.lookup = OverlaysByStart(segments);
    last.version = segments.version();
  }
  return last.lookup;
}

template <OverlaySegments L>
OverlayIndex::OverlayIndex(const L& segments) {
  for (const auto& s : segments) {
    bounds_.push_back(s.start_ms);
    bounds_.push_back(std::max(s.end_ms, base::add_sat(s.start_ms, 1)));
  }
  std::sort(bounds_.begin(), bounds_.end());
  bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());
  // Nothing changes inside a stretch, so its first moment answers for all of it.
  // Each moment read from one lookup by start: a scan of the whole list for
  // every boundary took seconds at 10^5 overlays before an export's first frame.
  const OverlaysByStart by_start(segments);
  first_.reserve(bounds_.size() + 1);
  for (const std::uint64_t b : bounds_) {
    first_.push_back(indices_.size());
    for (const auto& [index, segment] : overlays_in_z_order(segments, by_start.at(b))) indices_.push_back(index);
  }
  first_.push_back(indices_.size());
}

std::span<const std::size_t> OverlayIndex::at(std::uint64_t t) const {
  const auto after = std::upper_bound(bounds_.begin(), bounds_.end(), t);
  if (after == bounds_.begin()) return {};
  const auto k = static_cast<std::size_t>(after - bounds_.begin()) - 1;
  return std::span<const std::size_t>(indices_).subspan(first_[k], first_[k + 1] - first_[k]);
}

void sort_overlays(std::vector<OverlaySegment>& segments) {
  project::sort_by_start_then_id(segments);
}
void sort_overlays(OverlayList& segments) { project::sort_by_start_then_id(segments); }

template <OverlaySegments L>
std::vector<std::size_t> overlay_group_indices(const L& segments, std::size_t index) {
  if (index >= segments.size()) return {};
  const auto& group = segments[index].group;
  if (!group) return {index};
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].group == group) out.push_back(i);
  return out;
}

// Both kinds of list.
#define PIVRA_OVERLAY_LIST_FUNCTIONS(L)                                                                         \
  template std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_scanned_at(const L&, std::uint64_t); \
  template std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_in_z_order(                       \
      const L&, const std::vector<std::size_t>&);                                                               \
  template OverlaysByStart::OverlaysByStart(const L&);                                                          \
  template OverlayIndex::OverlayIndex(const L&);                                                                \
  template std::vector<std::size_t> overlay_group_indices(const L&, std::size_t);
PIVRA_OVERLAY_LIST_FUNCTIONS(std::vector<OverlaySegment>)
PIVRA_OVERLAY_LIST_FUNCTIONS(OverlayList)
#undef PIVRA_OVERLAY_LIST_FUNCTIONS

}  // namespace pivra::overlay
