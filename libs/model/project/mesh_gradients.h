#pragma once
// The built-in mesh gradients a background can take: a base colour with
// soft blots of colour laid over it. A background on one of them stores its
// number in `gradient_id` and its two main colours in `color` and `color2`;
// the background baker paints it from the table.

#include <array>
#include <cstdint>
#include <string_view>

#include "model/project/style_records.h"

namespace pivra::project {

// One blot: its centre and reach as fractions of the picture, and its colour.
struct MeshPoint {
  float x = 0, y = 0, reach = 0.6f;
  std::string_view color;
};

struct MeshGradient {
  std::string_view base, color, color2;
  std::array<MeshPoint, 4> points;
};

inline constexpr std::size_t kMeshGradientCount = 20;

// The 20 gradients in the order the background tab lists them.
const std::array<MeshGradient, kMeshGradientCount>& mesh_gradients();
// Gradient `index` (clamped to 0..19) on the style: fill gradient, its number
// in `gradient_id` and its two main colours.
void apply_gradient_preset(BackgroundStyle& style, std::size_t index);

}  // namespace pivra::project
