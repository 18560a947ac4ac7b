#pragma once
// Tiny frames and layers for the renderer's tests.

#include <array>
#include <cstdint>
#include <vector>

#include "model/annotation/shot_layer.h"
#include "render/annotate/annotate.h"

namespace annotate_test {

using pivra::overlay::OverlayColor;
using pivra::overlay::OverlayLayer;
using pivra::overlay::OverlayMode;
using pivra::overlay::Point;
using pivra::shot_annotate::ShotLayer;

struct Image {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;

  Image(std::uint32_t w_, std::uint32_t h_, std::uint8_t grey = 255) : w(w_), h(h_), px(std::size_t{w_} * h_ * 4, grey) {
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  }
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &px[(std::size_t{y} * w + x) * 4]; }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &px[(std::size_t{y} * w + x) * 4]; }
  // Blue, green, red of one pixel.
  std::array<int, 3> bgr(std::uint32_t x, std::uint32_t y) const {
    const auto* p = at(x, y);
    return {p[0], p[1], p[2]};
  }
  bool white(std::uint32_t x, std::uint32_t y) const { return bgr(x, y) == std::array<int, 3>{255, 255, 255}; }
  void draw(const std::vector<ShotLayer>& layers) {
    pivra::annotate::composite_layers_scaled(px, w, h, layers, float(w), float(h), float(w));
  }
};

inline ShotLayer layer(OverlayMode mode) { return {mode, OverlayLayer::for_mode(mode), std::nullopt}; }

// A layer whose box spans the pixels x0..x1, y0..y1 of a w x h frame.
inline ShotLayer boxed(OverlayMode mode, float x0, float y0, float x1, float y1, float w, float h) {
  ShotLayer l = layer(mode);
  l.layer.shape = pivra::overlay::OverlayShape::rectangle;
  l.layer.round = 0;
  l.layer.size = (x1 - x0) / w;
  l.layer.aspect = (y1 - y0) / (x1 - x0);
  l.layer.center = {(x0 + x1) / 2 / w, (y0 + y1) / 2 / h};
  return l;
}

}  // namespace annotate_test
