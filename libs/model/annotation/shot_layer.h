#pragma once
// One element of a screenshot's annotation: the overlay layer with its mode
// and the group it belongs to.

#include <cstdint>
#include <optional>
#include <vector>

#include "model/project/overlay_layer.h"

namespace pivra::shot_annotate {

using overlay::OverlayLayer;
using overlay::OverlayMode;
using overlay::Point;

struct ShotLayer {
  OverlayMode mode = OverlayMode::box;
  OverlayLayer layer;
  // Layers carrying the same id belong together.
  std::optional<std::uint32_t> group;
  bool operator==(const ShotLayer&) const = default;
};

using LayerList = std::vector<ShotLayer>;

}  // namespace pivra::shot_annotate
