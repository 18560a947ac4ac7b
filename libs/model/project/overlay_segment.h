#pragma once
// Timed annotations of the editor: each segment carries two layers, `mask`
// for every mode but highlight and `highlight` for that one.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/chunked_list.h"

#include "model/project/overlay_layer.h"

namespace pivra::overlay {

struct OverlaySegment {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  OverlayMode mode = OverlayMode::mask;
  OverlayLayer mask = OverlayLayer::for_mode(OverlayMode::mask);
  OverlayLayer highlight = OverlayLayer::for_mode(OverlayMode::highlight);
  std::int32_t z = 0;
  std::optional<std::uint64_t> group;

  static OverlaySegment new_with_mode(std::uint64_t id, std::uint64_t start_ms,
                                      std::uint64_t end_ms, OverlayMode mode);
  void set_mode(OverlayMode mode);
  // Enables exactly the layer of the mode and clamps both.
  void sync_mode();
  const OverlayLayer& active() const { return mode == OverlayMode::highlight ? highlight : mask; }
  OverlayLayer& active() { return mode == OverlayMode::highlight ? highlight : mask; }
  // The label of the segment's timeline chip: "2.0×", "12", "8 px".
  std::string chip_meta() const;

  bool operator==(const OverlaySegment&) const = default;
};

PIVRA_RECORD(OverlaySegment, "OverlaySegment",
             field("id", &OverlaySegment::id, required),
             field("start_ms", &OverlaySegment::start_ms, required),
             field("end_ms", &OverlaySegment::end_ms, required),
             field("mode", &OverlaySegment::mode, defaulted),
             field("mask", &OverlaySegment::mask, defaulted),
             field("highlight", &OverlaySegment::highlight, defaulted),
             field("z", &OverlaySegment::z, defaulted),
             field("group", &OverlaySegment::group, defaulted).skip_if_none());

// The edit's overlays: a list of chunks its copies share, so that one
// overlay changed (switched off, moved) copies its chunk and not the 10^5
// others an undo step and a save share.
using OverlayList = base::ChunkedList<OverlaySegment>;
// Either list of segments: the edit's own, or a plain one (the export's).
template <class L>
concept OverlaySegments = std::same_as<L, std::vector<OverlaySegment>> || std::same_as<L, OverlayList>;

// The segments visible at t, lower z first, equal z in list order, found by
// a scan of the list.
template <OverlaySegments L>
std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_scanned_at(const L& segments, std::uint64_t t);
inline std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_at(
    const std::vector<OverlaySegment>& segments, std::uint64_t t) {
  return overlays_scanned_at(segments, t);
}

// The segments' times by start, for overlays_at: a lookup reads the times
// of the segments that start by t, skipping runs of 64 that all end by t,
// instead of every segment of the list (at 10^5 overlays tens of megabytes
// a frame of the stage walked).
class OverlaysByStart {
 public:
  // A list shorter is scanned as it is: quick enough, and a frame of it
  // then allocates nothing where no overlay shows.
  static constexpr std::size_t kScanBelow = 256;
  OverlaysByStart() = default;
  template <OverlaySegments L>
  explicit OverlaysByStart(const L& segments);
  // The indices of the segments visible at t, in list order.
  std::vector<std::size_t> at(std::uint64_t t) const;

 private:
  static constexpr std::size_t kRun = 64;
  struct Span {
    std::uint64_t start, end;  // the end at least start + 1
    std::size_t index;
  };
  std::vector<Span> spans_;           // by start, then index
  std::vector<std::uint64_t> ends_;  // the latest end of each run of kRun spans
};

// overlays_at for the edit's own list: the same answer, from the list's
// OverlaysByStart, made again only when the list changes (by its version,
// one kept on each thread that asks); a short list scanned. Braced lists
// go to the one above.
template <class L>
  requires std::same_as<L, OverlayList>
std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_at(const L& segments, std::uint64_t t);
const OverlaysByStart& overlays_by_start(const OverlayList& segments);
template <OverlaySegments L>
std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_in_z_order(
    const L& segments, const std::vector<std::size_t>& indices);
template <class L>
  requires std::same_as<L, OverlayList>
std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_at(const L& segments, std::uint64_t t) {
  if (segments.size() < OverlaysByStart::kScanBelow) return overlays_scanned_at(segments, t);
  return overlays_in_z_order(segments, overlays_by_start(segments).at(t));
}
void sort_overlays(std::vector<OverlaySegment>& segments);
void sort_overlays(OverlayList& segments);  // made again only when out of order

// The answers of overlays_at for every time, worked out once for a list of
// segments: a lookup is a binary search over the segment boundaries and
// allocates nothing, for the export that asks once per frame. Holds indices
// into the list it was built from, in the order overlays_at gives.
class OverlayIndex {
 public:
  OverlayIndex() = default;
  template <OverlaySegments L>
  explicit OverlayIndex(const L& segments);
  std::span<const std::size_t> at(std::uint64_t t) const;

 private:
  std::vector<std::uint64_t> bounds_;  // ascending: every start and every end
  std::vector<std::size_t> first_;     // stretch k = [bounds_[k], bounds_[k + 1]) -> indices_[first_[k]..first_[k + 1])
  std::vector<std::size_t> indices_;
};
template <OverlaySegments L>
std::vector<std::size_t> overlay_group_indices(const L& segments, std::size_t index);

}  // namespace pivra::overlay
