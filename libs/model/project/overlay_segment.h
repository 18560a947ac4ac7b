#pragma once
// Timed annotations of the editor: each segment carries two layers, `mask`
// for every mode but highlight and `highlight` for that one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/shared_list.h"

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

// The segments visible at t, lower z first, equal z in list order.
std::vector<std::pair<std::size_t, const OverlaySegment*>> overlays_at(
    const std::vector<OverlaySegment>& segments, std::uint64_t t);
void sort_overlays(std::vector<OverlaySegment>& segments);
void sort_overlays(base::SharedList<OverlaySegment>& segments);  // copied only when out of order

// The answers of overlays_at for every time, worked out once for a list of
// segments: a lookup is a binary search over the segment boundaries and
// allocates nothing, for the export that asks once per frame. Holds indices
// into the list it was built from, in the order overlays_at gives.
class OverlayIndex {
 public:
  OverlayIndex() = default;
  explicit OverlayIndex(const std::vector<OverlaySegment>& segments);
  std::span<const std::size_t> at(std::uint64_t t) const;

 private:
  std::vector<std::uint64_t> bounds_;  // ascending: every start and every end
  std::vector<std::size_t> first_;     // stretch k = [bounds_[k], bounds_[k + 1]) -> indices_[first_[k]..first_[k + 1])
  std::vector<std::size_t> indices_;
};
std::vector<std::size_t> overlay_group_indices(const std::vector<OverlaySegment>& segments,
                                               std::size_t index);

}  // namespace pivra::overlay
