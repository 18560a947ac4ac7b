#pragma once
// The built-in mesh gradients a background can take: a base colour with
// soft blobs of colour laid over it. A background on one of them stores its
// number in `gradient_id` and its two main colours in `color` and `color2`;
// the mesh renderer (libs/render/mesh_gradient) paints it from the table.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "model/project/style_records.h"

namespace pivra::project {

// One blob: its colour, its centre as fractions of the picture's width and
// height, its radius (fraction of the picture) and how strongly it tints.
struct MeshPoint {
  std::string_view color;
  float x = 0, y = 0, radius = 0.5f, strength = 1;
};

struct MeshGradient {
  std::string_view base, color, color2;
  std::uint8_t count = 0;  // blobs used of `blobs`
  std::array<MeshPoint, 7> blobs;
  std::span<const MeshPoint> points() const { return {blobs.data(), count}; }
};

inline constexpr std::size_t kMeshGradientCount = 20;

// The 20 gradients in the order the background tabs list them.
const std::array<MeshGradient, kMeshGradientCount>& mesh_gradients();
// Gradient `index` (clamped to 0..19) on the style: fill gradient, its number
// in `gradient_id` and its two main colours; a custom gradient stays as it
// was (the number wins wherever both are set).
void apply_gradient_preset(BackgroundStyle& style, std::size_t index);

}  // namespace pivra::project
