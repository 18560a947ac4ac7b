#pragma once
// Gradient fills: the 20 built-in mesh gradients (soft colour blobs over a
// base colour), a user's gradient through its colour stops, linear or
// radial, and the four-blob mesh made from a style's two colours. Pure pixel
// work on the calling thread; the bake, the stage and the screenshot
// background all paint gradients through here, so they agree.

#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "model/project/mesh_gradients.h"
#include "model/project/style_records.h"
#include "render/background_bake.h"

namespace pivra::mesh_gradient {

using bg_bake::Rgba;
using Rgbf = std::array<float, 3>;  // red, green, blue in 0..1

// One blob with its colour already read.
struct Blob {
  Rgbf color{};
  float x = 0, y = 0, radius = 0.5f, strength = 1;
};

// A colour text as a 32-bit hex number (blanks trimmed, leading '#'s
// dropped, one '+' allowed): bits 16-23 red, 8-15 green, 0-7 blue. Anything
// else is #888888.
Rgbf hex_to_rgb(std::string_view text);
// The colour's hue turned by `degrees`, its saturation lifted by 0.22 and
// kept in 0.35..1, its value kept in 0.28..1.
Rgbf shift_hue(Rgbf color, float degrees);

// The blobs over the base colour at width x height (0 counts as 1), on
// coordinates gently warped so the blobs do not look like circles.
Rgba render_mesh(Rgbf base, std::span<const Blob> blobs, std::uint32_t width, std::uint32_t height);
// Preset `index` (clamped to the table) at the size.
Rgba render_preset(std::size_t index, std::uint32_t width, std::uint32_t height);
// Four blobs made from the two colour texts over a darkened mix of them.
Rgba two_color_mesh(std::string_view color, std::string_view color2, std::uint32_t width, std::uint32_t height);
// The user's gradient: stops sorted by position (RRGGBBAA stops keep their
// alpha), linear along its angle (0 from the bottom edge up, 90 from left to
// right) or radial from its centre to `size` (0.15..1.6) times the farthest
// corner.
Rgba render_custom_gradient(const project::CustomGradient& gradient, std::uint32_t width, std::uint32_t height);
// The picture with its corners faded to transparent over about a pixel.
Rgba round_corners(Rgba image, float radius);

// A gradient style's fill: the preset `gradient_id` when set, else the custom
// gradient when it has two stops or more, else the two-colour mesh.
Rgba render_gradient_fill(const project::BackgroundStyle& style, std::uint32_t width, std::uint32_t height);

// The rounded 96 x 96 thumbnails of the presets, index = preset, painted once
// per process with the blobs drawn toward the centre so they show in a tile.
const std::vector<Rgba>& preset_thumbnails();
// The rounded thumbnail of a gradient style: its preset's, or the last
// two-colour (96 x 96) or custom gradient (96 x 56) one asked for when the
// colours or gradient are the same, else a fresh one that replaces it.
std::shared_ptr<const Rgba> gradient_thumbnail(const project::BackgroundStyle& style);

}  // namespace pivra::mesh_gradient
