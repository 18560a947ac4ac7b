#pragma once
// One pixel of a baked RGBA picture, for the bake's and the gradients' tests.

#include <array>

#include "render/background_bake.h"

namespace pivra::render_testing {

using Pixel = std::array<int, 4>;

inline Pixel pixel(const bg_bake::Rgba& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

}  // namespace pivra::render_testing
