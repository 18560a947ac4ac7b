#pragma once
// The GL back end of the export compositor: an OpenGL ES 3 context of its
// own through EGL (surfaceless: the GPU's render node where the driver offers
// one, Mesa's software renderer otherwise), the compositor program compiled
// from its source at run time, BGRA textures, render targets, the composite
// and mix passes and read-back. Every call makes the context current on the
// calling thread.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "media/export/compositor.h"
#include "media/export/frame_memory.h"
#include "media/export/layer_plan.h"
#include "media/export/uniforms.h"

namespace pivra::media {

// A 2D texture holding BGRA bytes (read by the shader through a swizzle),
// and a framebuffer on it when it is a target. Deleted with its compositor's
// context current.
class GlTexture final : public Picture {
 public:
  GlTexture() = default;
  GlTexture(GlTexture&& other) noexcept { *this = std::move(other); }
  GlTexture& operator=(GlTexture&& other) noexcept;
  ~GlTexture() override;

 private:
  friend class GlCompositor;
  void* display_ = nullptr;
  void* context_ = nullptr;
  std::uint32_t id_ = 0;
  std::uint32_t framebuffer_ = 0;  // set on render targets
};

class GlCompositor final : public Compositor {
 public:
  // Compiles both programs; the message says which step failed.
  static std::expected<std::unique_ptr<GlCompositor>, std::string> create();
  ~GlCompositor() override;
  GlCompositor(const GlCompositor&) = delete;
  GlCompositor& operator=(const GlCompositor&) = delete;

  std::unique_ptr<Picture> picture() override;
  bool upload(Picture& picture, const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
              std::uint32_t bytes_per_row = 0) override;
  std::unique_ptr<Picture> target(std::uint32_t width, std::uint32_t height) override;
  bool compose(const Picture& target, const compositor::Uniforms& uniforms, const Inputs& inputs) override;
  bool mix(const Picture& target, const compositor::MixUniforms& uniforms, const Picture& a,
           const Picture& b) override;
  bool read(const Picture& target, std::uint8_t* bgra) override;

  // On (the default), each frame is cut into rectangles, each drawn by a
  // program compiled for the layers that can show there (media/export/
  // layer_plan.h); off, by the one program deciding every layer per pixel,
  // which draws the same picture more slowly (the tests' reference).
  void set_layer_programs(bool on) { layer_programs_enabled_ = on; }

  // The renderer string of the driver ("llvmpipe (LLVM 15.0.6, 256 bits)").
  const std::string& renderer() const override { return renderer_; }
  // The driver shades on the CPU (Mesa's llvmpipe or softpipe).
  bool shades_on_cpu() const override;
  void leave_thread() override;

 private:
  GlCompositor() = default;
  bool make_current() const;
  std::expected<std::uint32_t, std::string> link_main(const std::string& defines);
  // One draw of a program over a rectangle of the target.
  struct Piece {
    std::uint32_t program = 0;
    LayerRegion area;
  };
  std::uint32_t program_for(std::uint32_t layers);
  bool draw(const GlTexture& target, const void* block_bytes, std::size_t block_size,
            const GlTexture* const* textures, int texture_count, std::span<const Piece> pieces);

  void* display_ = nullptr;
  void* context_ = nullptr;
  std::uint32_t main_program_ = 0;
  std::uint32_t mix_program_ = 0;
  std::map<std::uint32_t, std::uint32_t> layer_programs_;  // by layer bits; failures map to main
  FrameMemory frames_;
  bool layer_programs_enabled_ = true;
  std::uint32_t block_buffer_ = 0;
  std::uint32_t vertex_array_ = 0;
  GlTexture dummy_;
  std::string renderer_;
};

// Whether the GL driver EGL offers shades on the CPU; an error when there is
// no GL to be had. Asked once per process: from EGL's list of devices when
// they are all the software renderer, else from a context made and dropped.
std::expected<bool, std::string> gl_shades_on_cpu();

// The compositor program's text (generated from compositor.glsl).
const char* compositor_source();

}  // namespace pivra::media
