#pragma once
// The grey image text is found and read in: every pixel's largest difference in
// one channel from the region's background colour, stretched so that the
// strongest ink is black and the background white. Red or blue text on a dark
// theme keeps its contrast here, where a plain luminance conversion leaves it
// a few grey levels above the background.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pivra::recognize {

// `bgra`: `height` rows of `stride` bytes, each starting with `width` BGRA
// pixels. The background is the region's most common colour; rows and columns
// of one flat colour (the edge of a neighbouring panel) come out white.
std::vector<std::uint8_t> contrast_grey(std::span<const std::uint8_t> bgra, std::size_t stride,
                                        std::uint32_t width, std::uint32_t height);

// The same conversion chosen region by region, for a whole screen: bands of
// rows that share their most common colour, and in each band the runs of
// columns that share theirs (a side bar, a coloured panel). Each region gets
// its own background and its own stretch, so yellow, blue and red banners
// keep their text where one conversion for the screen would lose some.
std::vector<std::uint8_t> regional_contrast_grey(std::span<const std::uint8_t> bgra,
                                                 std::size_t stride, std::uint32_t width,
                                                 std::uint32_t height);

}  // namespace pivra::recognize
