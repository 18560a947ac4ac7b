#pragma once
// The compositor program of compositor.glsl as the CPU compositor runs it on
// one pixel at a time: the same formulas in single precision, the same
// texel reads (cpu_sampling.h), each pixel's layers limited to those the
// plan gives its rectangle. It serves every rectangle the row resampler does
// not (cpu_resample.h): the card's and bubble's edges, the background and
// shadow where they change, the cursor, click ring, overlays, the keystroke
// HUD and transitions.

#include <cstdint>

#include "media/export/cpu_sampling.h"
#include "media/export/uniforms.h"

namespace pivra::media::cpu {

struct Pictures {
  Texels screen = Texels::black();
  Texels camera = Texels::black();
  Texels background = Texels::black();
  Texels keystroke = Texels::black();
  Texels marks = Texels::black();
};

// A point of a picture, 0..1 across it.
struct Point {
  float x = 0;
  float y = 0;
};

// Where the pixel centre p reads the screen on a flat card (the crop of the
// zoom; in loupe mode the whole picture) and the camera picture of width x
// height texels: each coordinate follows its own axis alone.
Point screen_point(const compositor::Uniforms& u, Point p, bool loupe);
Point camera_point(const compositor::Uniforms& u, std::uint32_t width, std::uint32_t height, Point p);

// Motion blur's reads of the screen: 1 (none) or 5, the first at the point
// itself and read k (1..4) at blur_point, clamped into the picture.
struct Blur {
  int reads = 1;
  bool screen = false;
  bool zoom = false;
};
Blur blur_of(const compositor::Uniforms& u, bool may_blur);
Point blur_point(const compositor::Uniforms& u, const Blur& blur, Point uv, int k);

// One frame's parameters and pictures, with what every pixel would work out
// alike worked out once.
class FrameShader {
 public:
  FrameShader(const compositor::Uniforms& uniforms, const Pictures& pictures);

  // What the caller worked out already for the pixels of a flat card.
  struct Known {
    // `out` holds the card's screen as read at each pixel (cpu_resample.h).
    bool screen_in_out = false;
    // What lies under the card at each pixel (under()), kUnderFloats a pixel.
    const float* under = nullptr;
  };
  static constexpr int kUnderFloats = 5;

  // Pixels x0 .. x1 - 1 of row y, with only `layers` (media/export/layer_plan.h),
  // as BGRA bytes into `out` (4 bytes a pixel).
  void shade(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t layers, std::uint8_t* out,
             const Known& known) const;
  void shade(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t layers, std::uint8_t* out) const {
    shade(y, x0, x1, layers, out, Known{});
  }
  // What lies under the card's screen at pixels x0 .. x1 - 1 of row y of a
  // flat card (the background, the card's shadow and frame, as RGBA) and the
  // card's cover there: kUnderFloats floats a pixel into `out`. It depends on
  // what stays put from frame to frame alone.
  void under(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t layers, float* out) const;

  struct Corners {
    float x[4] = {0, 0, 0, 0};
    float y[4] = {0, 0, 0, 0};
  };

 private:
  const compositor::Uniforms& u_;
  const Pictures& pictures_;
  bool joined_ = false;       // the camera bubble is joined to the card
  Corners corners_;           // the card's tilted corners
  int frame_kind_ = 0;        // the device frame's kind, for the layers that may show it
  float key_[3] = {0, 0, 0};  // the camera's key colour
};

// The mix pass of two composed frames for a transition: pixels x0 .. x1 - 1
// of row y into `out`.
void mix_row(const compositor::MixUniforms& uniforms, const Texels& a, const Texels& b, std::int32_t y,
             std::int32_t x0, std::int32_t x1, std::uint8_t* out);

}  // namespace pivra::media::cpu
