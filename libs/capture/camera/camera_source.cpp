#include "capture/camera/camera_source.h"

namespace pivra::capture::camera {

std::optional<FrameSize> closest_size(std::span<const FrameSize> offered, FrameSize wanted) {
  std::optional<FrameSize> best;
  std::uint64_t best_distance = 0;
  for (const auto& size : offered) {
    const auto diff = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
    const std::uint64_t distance = std::uint64_t{diff(size.width, wanted.width)} + diff(size.height, wanted.height);
    if (!best || distance < best_distance) {
      best = size;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace pivra::capture::camera
