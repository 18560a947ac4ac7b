#include "media/display_orientation.h"

#include <cmath>
#include <numbers>

namespace pivra::media {

DisplayOrientation display_orientation(std::span<const std::int32_t, 9> matrix) {
  double a = matrix[0], b = matrix[1];
  const double c = matrix[3], d = matrix[4];
  DisplayOrientation out;
  // The matrix is the mirror then the turn: with the mirror taken off its
  // first row, what is left turns (a, b) from (1, 0).
  out.mirrored = a * d - b * c < 0;
  if (out.mirrored) a = -a, b = -b;
  if (a == 0 && b == 0) return out;
  const double clockwise = std::atan2(b, a) * 180.0 / std::numbers::pi;
  const long quarters = std::lround(clockwise / 90.0);
  out.quarters = static_cast<int>(((quarters % 4) + 4) % 4);
  return out;
}

}  // namespace pivra::media
