#pragma once
// One element of a screenshot's annotation: the overlay layer with its mode
// and the group it belongs to.

#include <cstdint>
#include <optional>
#include <vector>

#include "json/record.h"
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

// Stored in screenshot packages as {"mode", "layer", "group"}.
PIVRA_RECORD(ShotLayer, "ShotLayer", field("mode", &ShotLayer::mode, required),
             field("layer", &ShotLayer::layer, required),
             field("group", &ShotLayer::group, defaulted).skip_if_none());

using LayerList = std::vector<ShotLayer>;

}  // namespace pivra::shot_annotate
