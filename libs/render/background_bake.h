#pragma once
// The export's background picture: the fills the compositor cannot draw from
// its colours alone (gradient, wallpaper, picture file) baked once at output
// size into RGBA pixels, which the engine then holds as a texture.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/project/style_records.h"

namespace pivra::bg_bake {

struct Rgba {
  std::vector<std::uint8_t> pixels;  // width x height x 4, rows top first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Linear (kind 1, top to bottom) or radial (any other kind: `from` at the
// centre, `to` at the corners) between two "#RRGGBB" colours; opaque.
Rgba gradient_image(int kind, std::string_view from, std::string_view to, std::uint32_t width,
                    std::uint32_t height);

// Gradient, wallpaper and image fills at width x height (each at least 1);
// nothing for the fills the compositor draws itself (solid, transparent,
// blur). A wallpaper is the radial gradient of the two colours; a picture
// file that cannot be read is the first colour.
std::optional<Rgba> bake_background_rgba(const project::BackgroundStyle& style, std::uint32_t width,
                                         std::uint32_t height);

}  // namespace pivra::bg_bake
