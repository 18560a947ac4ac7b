#pragma once
// Operations on the frame's raw pixels: box blur, the mosaic styles and the
// block shuffle of secure redaction. Each works on the pixels whose centre
// row and column fall in [trunc(x), ceil(x + w)) x [trunc(y), ceil(y + h)),
// clipped to the frame, changes blue, green and red and leaves alpha. Large
// areas are split across the process's oneTBB pool.

#include <cstdint>
#include <optional>

#include "render/annotate/frame.h"

namespace pivra::annotate {

struct PixelBox {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // end exclusive
  std::uint32_t w() const { return x1 - x0; }
  std::uint32_t h() const { return y1 - y0; }
};

std::optional<PixelBox> pixel_box(const Frame& f, Rect r);

// A horizontal and a vertical mean of radius `radius`, the pair run twice.
void box_blur(const Frame& f, PixelBox box, int radius);
void box_blur_rect(const Frame& f, Rect r, int radius);

void mosaic_classic(const Frame& f, Rect r, int cell);
void mosaic_dots(const Frame& f, Rect r, int cell);
void mosaic_stripes(const Frame& f, Rect r, int cell);
void mosaic_frost(const Frame& f, Rect r, int cell);
void mosaic_brick(const Frame& f, Rect r, int cell);
void shuffle_blocks(const Frame& f, Rect r, int cell);

// A fixed mix of two integers: the same on every run.
std::uint32_t cell_hash(std::uint32_t i, std::uint32_t j);

}  // namespace pivra::annotate
