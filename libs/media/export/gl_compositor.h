#pragma once
// The GPU half of the export and still engines: an OpenGL ES 3 context of its
// own through EGL (surfaceless: the GPU's render node where the driver offers
// one, Mesa's software renderer otherwise), the compositor program compiled
// from its source at run time, BGRA textures, render targets, the composite
// and mix passes and read-back. Every call makes the context current on the
// calling thread; one compositor is used by one thread at a time.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/export/layer_plan.h"
#include "media/export/uniforms.h"

namespace pivra::media {

// A 2D texture holding BGRA bytes (read by the shader through a swizzle).
class GlTexture {
 public:
  GlTexture() = default;
  GlTexture(GlTexture&& other) noexcept { *this = std::move(other); }
  GlTexture& operator=(GlTexture&& other) noexcept;
  ~GlTexture();

  std::uint32_t id() const { return id_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  explicit operator bool() const { return id_ != 0; }

 private:
  friend class GlCompositor;
  std::uint32_t id_ = 0;
  std::uint32_t framebuffer_ = 0;  // set on render targets
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  // Names what the texture holds now: a new number on every upload or draw
  // into it (numbers are never reused), 0 when it holds nothing known.
  mutable std::uint64_t content_ = 0;
};

// The parameters the layers that stay put from frame to frame read
// (static_parameters in gl_compositor.cpp).
using StaticParameters = std::array<float, 29>;

class GlCompositor {
 public:
  struct Inputs {
    const GlTexture* screen = nullptr;
    const GlTexture* camera = nullptr;
    const GlTexture* background = nullptr;
    const GlTexture* keystroke = nullptr;
    // Every screen or camera pixel is opaque (a movie without alpha): the
    // card or bubble then hides what lies under it and that is not drawn.
    bool screen_opaque = false;
    bool camera_opaque = false;
  };

  // Compiles both programs; the message says which step failed.
  static std::expected<std::unique_ptr<GlCompositor>, std::string> create();
  ~GlCompositor();
  GlCompositor(const GlCompositor&) = delete;
  GlCompositor& operator=(const GlCompositor&) = delete;

  // Uploads tightly packed BGRA rows (top row first) into `texture`, reusing
  // its storage when the size is unchanged. False when GL refused.
  bool upload(GlTexture& texture, const std::uint8_t* bgra, std::uint32_t width,
              std::uint32_t height, std::uint32_t bytes_per_row = 0);
  // A texture that can be rendered into; empty on failure.
  GlTexture make_target(std::uint32_t width, std::uint32_t height);

  // Missing inputs are bound as the 1x1 opaque black texture.
  bool compose(const GlTexture& target, const compositor::Uniforms& uniforms, const Inputs& inputs);
  bool mix(const GlTexture& target, const compositor::MixUniforms& uniforms, const GlTexture& a,
           const GlTexture& b);
  // Tightly packed BGRA rows, top row first, target width x height x 4 bytes.
  bool read(const GlTexture& target, std::uint8_t* bgra);

  // Makes the context current on this thread; owners call it before they
  // drop their textures.
  bool make_current() const;

  // On (the default), each frame is cut into rectangles, each drawn by a
  // program compiled for the layers that can show there (media/export/
  // layer_plan.h); off, by the one program deciding every layer per pixel,
  // which draws the same picture more slowly (the tests' reference).
  void set_layer_programs(bool on) { layer_programs_enabled_ = on; }

  // The renderer string of the driver ("llvmpipe (LLVM 15.0.6, 256 bits)").
  const std::string& renderer() const { return renderer_; }
  // The driver shades on the CPU (Mesa's llvmpipe or softpipe), so whatever
  // else runs beside it takes cores from the composition.
  bool shades_on_cpu() const;

 private:
  GlCompositor() = default;
  std::expected<std::uint32_t, std::string> link_main(const std::string& defines);
  // One draw of a program over a rectangle of the target.
  struct Piece {
    std::uint32_t program = 0;
    LayerRegion area;
  };
  // The rectangles of a composed frame that show only what stays put from
  // frame to frame (the background, the card's shadow and frame), with the
  // parameters and background they were drawn from: the next frame composed
  // into the same target with the same ones leaves those pixels as they are.
  struct StaticPart {
    StaticParameters parameters{};
    std::uint64_t background = 0;
    std::vector<LayerRegion> areas;
  };
  // What a composed frame was drawn from: the same parameters, the same
  // pictures in every input and the same opacity draw the same frame again.
  struct Drawn {
    compositor::Uniforms uniforms;
    std::array<std::uint64_t, 4> pictures{};
    bool screen_opaque = false;
    bool camera_opaque = false;
    StaticPart still;
  };
  std::uint32_t program_for(std::uint32_t layers);
  bool draw(const GlTexture& target, const void* block_bytes, std::size_t block_size,
            const GlTexture* const* textures, int texture_count, std::span<const Piece> pieces);

  void* display_ = nullptr;
  void* context_ = nullptr;
  std::uint32_t main_program_ = 0;
  std::uint32_t mix_program_ = 0;
  std::map<std::uint32_t, std::uint32_t> layer_programs_;  // by layer bits; failures map to main
  std::map<std::uint64_t, Drawn> drawn_;  // by the content number of the target
  bool layer_programs_enabled_ = true;
  std::uint32_t block_buffer_ = 0;
  std::uint32_t vertex_array_ = 0;
  GlTexture dummy_;
  std::string renderer_;
};

// The compositor program's text (generated from compositor.glsl).
const char* compositor_source();

}  // namespace pivra::media
