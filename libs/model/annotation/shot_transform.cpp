#include "model/annotation/shot_transform.h"

namespace pivra::shot_annotate {

bgra::Image ShotTransform::apply_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                      std::uint32_t height) const {
  const auto unchanged = [&] {
    return bgra::Image{{pixels.begin(), pixels.end()}, std::max(width, 1u), std::max(height, 1u)};
  };
  if (!changes_image() || width == 0 || height == 0) return unchanged();
  if (!bgra::usable(pixels.size(), width, height)) return unchanged();

  const std::uint16_t turn = quarter_turn();
  const bool swap = turn == 90 || turn == 270;
  bgra::Image out{std::vector<std::uint8_t>(std::size_t{width} * height * 4), swap ? height : width,
                  swap ? width : height};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // Mirrors first, then the turn.
      const std::uint32_t mx = flip_h ? width - 1 - x : x;
      const std::uint32_t my = flip_v ? height - 1 - y : y;
      std::uint32_t tx = mx, ty = my;
      if (turn == 90) tx = height - 1 - my, ty = mx;
      else if (turn == 180) tx = width - 1 - mx, ty = height - 1 - my;
      else if (turn == 270) tx = my, ty = width - 1 - mx;
      std::copy_n(pixels.data() + bgra::offset(x, y, width), 4,
                  out.pixels.data() + bgra::offset(tx, ty, out.width));
    }
  return out;
}

}  // namespace pivra::shot_annotate
