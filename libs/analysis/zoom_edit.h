#pragma once
// The small zoom operations behind the editor's hand edits: room for a new
// manual zoom at the playhead, centres kept inside the frame, ordering, and
// the chip ids of the zoom effect and the cinematic 3D mode.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/shared_list.h"

#include "model/project/timeline.h"

namespace pivra::zoom {

using project::Cinematic3d;
using project::ZoomEffect;
using project::ZoomSegment;

// "az-fx-camera", "az-3d-rl", ...: exact, case-sensitive.
std::optional<ZoomEffect> zoom_effect_from_chip(std::string_view chip);
std::optional<Cinematic3d> cinematic3d_from_chip(std::string_view chip);

// By start, then id; stable.
void sort_zooms(std::vector<ZoomSegment>& segments);
void sort_zooms(base::SharedList<ZoomSegment>& segments);  // copied only when out of order

// Keeps the zoomed view inside the frame. A scale below 1 (or not a number)
// counts as 1, which always centres.
std::pair<double, double> clamp_center(double x, double y, double scale);

struct MsRange {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool operator==(const MsRange&) const = default;
};

// A free range of 400..1500 ms for a new manual zoom at t, or none.
std::optional<MsRange> place_manual_zoom(const std::vector<ZoomSegment>& segments,
                                         std::uint64_t t_ms, std::uint64_t duration_ms);

}  // namespace pivra::zoom
