#pragma once
// A picture drawn scaled into rectangles of the target, where the shader
// reads one picture through a map that moves each axis on its own (the
// card's screen inside its opaque interior, the camera picture inside the
// bubble, with or without motion blur's extra reads). The texels each column
// and each row reads are worked out once per frame, each source row is
// filtered across once per band of rows, and the blends run on whole rows.
// The pixels are the shader's own (cpu_sampling.h); several reads of one
// pixel are averaged as the shader averages them.

#include <cstdint>
#include <vector>

#include "media/export/cpu_sampling.h"

namespace pivra::media::cpu {

class Resampler {
 public:
  // A frame of width x height pixels, each read through `taps` reads.
  void prepare(std::uint32_t taps, std::uint32_t width, std::uint32_t height);
  // Where column x and row y of the frame read, per read.
  Tap& column(std::uint32_t tap, std::uint32_t x) { return columns_[std::size_t{tap} * width_ + x]; }
  Tap& row(std::uint32_t tap, std::uint32_t y) { return rows_[std::size_t{tap} * height_ + y]; }

  // Columns x0 .. x1 - 1 of rows y0 .. y1 - 1 from `source` into the frame
  // at `out` (rows of `stride` bytes). Safe to call from several threads at
  // once on different pixels.
  void draw(const Texels& source, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1,
            std::uint8_t* out, std::size_t stride) const;

 private:
  std::uint32_t taps_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
};

}  // namespace pivra::media::cpu
