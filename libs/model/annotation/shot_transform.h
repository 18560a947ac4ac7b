#pragma once
// The quarter turns and mirrors of a captured shot, applied to its pixels
// before the watermark and the background; the annotation layers follow them
// through remap_layers_to_canvas (edit_geometry.h).

#include <cstdint>
#include <span>

#include "json/record.h"
#include "model/annotation/bgra.h"

namespace pivra::shot_annotate {

struct ShotTransform {
  std::uint16_t rotate = 0;  // only 90, 180 and 270 turn the image
  bool flip_h = false;
  bool flip_v = false;
  bool operator==(const ShotTransform&) const = default;
  // The clockwise quarter turn in degrees, or 0 for any other value.
  std::uint16_t quarter_turn() const { return rotate == 90 || rotate == 180 || rotate == 270 ? rotate : 0; }
  // A quarter turn either way: the image's sides swap.
  bool sideways() const { return quarter_turn() == 90 || quarter_turn() == 270; }
  // Turns or mirrors the image at all.
  bool changes_image() const { return quarter_turn() != 0 || flip_h || flip_v; }

  // The image mirrored left to right, then top to bottom, then turned
  // clockwise; 90 and 270 swap the sides. Unchanged (sides at least 1) when
  // nothing changes, a side is 0 or the buffer is too short.
  bgra::Image apply_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                         std::uint32_t height) const;
};
PIVRA_RECORD(ShotTransform, "ShotTransform",
             field("rotate", &ShotTransform::rotate, defaulted)
                 .skip_if([](const std::uint16_t& r) { return r == 0; }),
             field("flip_h", &ShotTransform::flip_h, defaulted).skip_if_false(),
             field("flip_v", &ShotTransform::flip_v, defaulted).skip_if_false());

}  // namespace pivra::shot_annotate
