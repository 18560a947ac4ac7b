#pragma once
// The CPU back end of the export compositor, for machines whose GL driver
// shades on the CPU itself (Mesa's llvmpipe runs the whole program for every
// pixel of every frame): pictures in memory, each frame cut into the layer
// plan's rectangles (the GL route's own, media/export/frame_memory.h), the
// card's screen and the camera picture inside their opaque interiors drawn
// by the row resampler, every other rectangle shaded pixel by pixel
// (media/export/cpu_shading.h), the rectangles shared out in bands of rows
// on the process's thread pool. The same pixels as the GL route.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "media/export/compositor.h"
#include "media/export/cpu_resample.h"
#include "media/export/frame_memory.h"

namespace pivra::media {

class CpuPicture final : public Picture {
 public:
  // BGRA rows of width x 4 bytes, `stride()` bytes apart.
  const std::uint8_t* pixels() const { return lent_ != nullptr ? lent_ : pixels_.data(); }
  std::uint32_t stride() const { return lent_ != nullptr ? lent_stride_ : width_ * 4; }

 private:
  friend class CpuCompositor;
  // A target's pixels are what composing into it writes.
  mutable std::vector<std::uint8_t> pixels_;
  const std::uint8_t* lent_ = nullptr;  // the caller's, instead of pixels_
  std::uint32_t lent_stride_ = 0;
  bool target_ = false;
};

class CpuCompositor final : public Compositor {
 public:
  CpuCompositor() = default;

  std::unique_ptr<Picture> picture() override;
  bool upload(Picture& picture, const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
              std::uint32_t bytes_per_row = 0) override;
  bool lend(Picture& picture, const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
            std::uint32_t bytes_per_row = 0) override;
  std::unique_ptr<Picture> target(std::uint32_t width, std::uint32_t height) override;
  bool compose(const Picture& target, const compositor::Uniforms& uniforms, const Inputs& inputs) override;
  bool mix(const Picture& target, const compositor::MixUniforms& uniforms, const Picture& a,
           const Picture& b) override;
  bool read(const Picture& target, std::uint8_t* bgra) override;

  bool shades_on_cpu() const override { return true; }
  const std::string& renderer() const override { return name_; }

 private:
  // What lies under a flat card in the rectangles along its edge
  // (FrameShader::under), kept while nothing it depends on changes: by
  // rectangle, as the plan cuts the frame.
  struct Edges {
    StaticParameters parameters{};
    std::uint64_t background = 0;
    std::map<std::array<std::int32_t, 4>, std::vector<float>> under;
  };

  // A few of the process's pool threads: the encoder needs the others, and
  // a frame's work is over in a millisecond or two on four.
  tbb::task_arena arena_{4};
  FrameMemory frames_;
  cpu::Resampler screen_;
  cpu::Resampler camera_;
  Edges edges_;
  std::string name_ = "CPU";
};

}  // namespace pivra::media
