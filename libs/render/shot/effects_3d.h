#pragma once
// The processor effects around the 3D card of a composed screenshot: the
// in-plane roll applied to the shot before it is placed, and on the rendered
// canvas the fading floor reflection and the depth-of-field blur, both given
// the tilted card's corners in canvas pixels (top-left, top-right,
// bottom-right, bottom-left). BGRA buffers, rows top-down.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/annotation/bgra.h"
#include "model/screenshot/shot_3d.h"

namespace pivra::shot_3d {

using Vec2 = std::array<float, 2>;
using CardCorners = std::array<Vec2, 4>;

// Pixel k at coordinate k; transparent black outside the image.
bgra::Pixel sample_bilinear(std::span<const std::uint8_t> pixels, std::uint32_t width,
                            std::uint32_t height, float x, float y);
enum class BlurAxis : std::uint8_t { horizontal, vertical };
// The truncated mean of 2r + 1 pixels along the axis (r at least 1), edge
// pixels repeated beyond the border; alpha included.
std::vector<std::uint8_t> box_blur_pass(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                        std::uint32_t height, int radius, BlurAxis axis);

// The truncated mean of the pixels within `radius` (at least 1) of each
// pixel, a disc, edge pixels repeated beyond the border; alpha included.
std::vector<std::uint8_t> disc_blur(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    std::uint32_t height, int radius);

// The image turned clockwise by `roll_deg` about its centre, the uncovered
// corners transparent; a plain copy below 0.15° or for an unusable buffer.
std::vector<std::uint8_t> roll_bgra(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                    std::uint32_t height, float roll_deg);
// The card mirrored below its bottom edge, fading with the distance.
void apply_reflection(std::span<std::uint8_t> canvas, std::uint32_t width, std::uint32_t height,
                      const CardCorners& card, float strength);
// Blur growing with the distance in depth from the focus point; nothing at
// f/7.4 and above. Yaw and pitch of the rendered card in radians.
void apply_dof(std::span<std::uint8_t> canvas, std::uint32_t width, std::uint32_t height,
               const CardCorners& card, float yaw_rad, float pitch_rad, const Shot3d& settings);

// (u, v) in the card's unit square of a point on the card, or none off it.
std::optional<Vec2> inverse_bilinear(Vec2 point, const CardCorners& card);

// The blur radii of depth of field (horizontal, vertical) for the settings.
std::array<int, 2> dof_radii(const Shot3d& settings);

}  // namespace pivra::shot_3d
