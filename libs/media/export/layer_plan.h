#pragma once
// Which layers of the compositor program a frame needs, and where.
//
// Mesa's software renderer runs all of a program's code in every pixel, so
// the compositor draws each frame with programs compiled for only the layers
// that can show: `frame_layers` says which layers the frame's parameters can
// show at all, `plan_regions` cuts the frame into rectangles and gives each
// the layers that can show inside it (the camera bubble only around the
// bubble, nothing under an opaque card or camera picture, the cursor
// only around the cursor). A layer is left out only where its own test in
// the shader is certainly false, so every plan draws the same picture as the
// one program deciding every layer per pixel.

#include <cstdint>
#include <vector>

#include "media/export/uniforms.h"

namespace pivra::media {

// The shader's L_ bits (compositor.glsl).
namespace layer {
enum : std::uint32_t {
  video = 1u << 0,
  camera = 1u << 1,
  plane = 1u << 2,
  shadow = 1u << 3,
  chrome = 1u << 4,
  loupe = 1u << 5,
  overlays = 1u << 6,
  cursor = 1u << 7,
  click = 1u << 8,
  motion_blur = 1u << 9,
  cursor_trail = 1u << 10,
  key = 1u << 11,
  pip_shadow = 1u << 12,
  pip_border = 1u << 13,
  keystroke = 1u << 14,
  bg_texture = 1u << 15,
  bg_gradient = 1u << 16,
  joined = 1u << 17,
  // Not a layer: the pixels may lie off the card's opaque interior, so the
  // background, the card's shadow, its device frame and its edge are worked
  // out. Without it every pixel shows the card's screen at full cover.
  outside = 1u << 18,
  // Not a layer: the background picture may differ in size from the frame
  // and is sampled between its pixels. Without it each pixel reads its own.
  bg_resampled = 1u << 19,
  // Not a layer: the pixels may lie off the camera picture's opaque interior,
  // so its edge, border, shadow and what lies under it are worked out.
  // Without it every pixel shows the camera picture.
  pip_outside = 1u << 20,
};
}  // namespace layer

std::uint32_t frame_layers(const compositor::Uniforms& uniforms);

// A rectangle of output pixels (x, y from the top-left, as the shader's
// pixel coordinates) and the layers drawn in it.
struct LayerRegion {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t layers = 0;
  bool operator==(const LayerRegion&) const = default;
};

// Which pictures are opaque in every pixel (movies without alpha): only an
// opaque screen or camera picture hides what lies under it.
struct Opacity {
  bool screen = false;
  bool camera = false;
};

// Rectangles covering the width x height frame exactly once, each with the
// layers of `frame_layers` that can show inside it. Neighbours with the same
// layers are joined.
std::vector<LayerRegion> plan_regions(const compositor::Uniforms& uniforms, std::uint32_t width,
                                      std::uint32_t height, const Opacity& opacity);

}  // namespace pivra::media
