#pragma once
// The CPU back end of the export compositor, for machines whose GL driver
// shades on the CPU itself (Mesa's llvmpipe runs the whole program for every
// pixel of every frame): pictures in memory, each frame cut into the layer
// plan's rectangles (the GL route's own, media/export/frame_memory.h), the
// card's screen and the camera picture inside their opaque interiors drawn
// by the row resampler, every other rectangle shaded pixel by pixel
// (media/export/cpu_shading.h), the rectangles shared out in bands of rows
// on the process's thread pool. The same pixels as the GL route.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/export/compositor.h"
#include "media/export/cpu_resample.h"
#include "media/export/frame_memory.h"

namespace pivra::media {

class CpuPicture final : public Picture {
 public:
  // Tightly packed BGRA, width x height x 4 bytes.
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

 private:
  friend class CpuCompositor;
  // A target's pixels are what composing into it writes.
  mutable std::vector<std::uint8_t> pixels_;
  bool target_ = false;
};

class CpuCompositor final : public Compositor {
 public:
  CpuCompositor() = default;

  std::unique_ptr<Picture> picture() override;
  bool upload(Picture& picture, const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
              std::uint32_t bytes_per_row = 0) override;
  std::unique_ptr<Picture> target(std::uint32_t width, std::uint32_t height) override;
  bool compose(const Picture& target, const compositor::Uniforms& uniforms, const Inputs& inputs) override;
  bool mix(const Picture& target, const compositor::MixUniforms& uniforms, const Picture& a,
           const Picture& b) override;
  bool read(const Picture& target, std::uint8_t* bgra) override;

  bool shades_on_cpu() const override { return true; }
  const std::string& renderer() const override { return name_; }

 private:
  FrameMemory frames_;
  cpu::Resampler screen_;
  cpu::Resampler camera_;
  std::string name_ = "CPU";
};

}  // namespace pivra::media
