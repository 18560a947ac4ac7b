#pragma once
// A recorded position normalised for the scene. Apart from output_timeline.h
// so that those that only hold such positions need not read the output
// timeline's interface.

#include <cstdint>

namespace pivra::scene {

// A recorded position as fractions 0..1 of the capture rectangle.
struct NormalizedSample {
  std::uint64_t t_ms = 0;
  float u = 0;
  float v = 0;
  bool operator==(const NormalizedSample&) const = default;
};

}  // namespace pivra::scene
