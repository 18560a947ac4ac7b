#pragma once
// B-roll: a picture or clip of the project's asset library shown over the
// recording for a stretch of time.

#include <array>
#include <cstdint>
#include <vector>

#include "base/shared_list.h"

#include "model/project/finite.h"
#include "json/record.h"

namespace pivra::broll {

enum class BrollFit : std::uint8_t { contain, cover };
PIVRA_ENUM(BrollFit, "BrollFit", variant(BrollFit::contain, "contain"),
           variant(BrollFit::cover, "cover"));

struct BrollSegment {
  std::uint64_t id = 0;
  std::uint64_t asset_id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint64_t asset_in_ms = 0;
  std::array<float, 2> center{0.5f, 0.5f};
  float size = 0.55f;
  float opacity = 1.0f;
  float rotation = 0;
  float volume = 1.0f;
  BrollFit fit = BrollFit::contain;

  // Ranges enforced; an empty time range grows to 400 ms.
  [[nodiscard]] BrollSegment clamped() const;
  bool operator==(const BrollSegment&) const = default;
};

using project::pivra_json_after_read;

PIVRA_RECORD(BrollSegment, "BrollSegment", field("id", &BrollSegment::id, required),
             field("asset_id", &BrollSegment::asset_id, required),
             field("start_ms", &BrollSegment::start_ms, required),
             field("end_ms", &BrollSegment::end_ms, required),
             field("asset_in_ms", &BrollSegment::asset_in_ms, defaulted),
             field("center", &BrollSegment::center, defaulted),
             field("size", &BrollSegment::size, defaulted),
             field("opacity", &BrollSegment::opacity, defaulted),
             field("rotation", &BrollSegment::rotation, defaulted),
             field("volume", &BrollSegment::volume, defaulted),
             field("fit", &BrollSegment::fit, defaulted));

void sort_brolls(std::vector<BrollSegment>& segments);
void sort_brolls(base::SharedList<BrollSegment>& segments);  // copied only when out of order

}  // namespace pivra::broll
