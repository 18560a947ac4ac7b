#include "media/export/gl_compositor.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/diag.h"
#include "media/export/layer_plan.h"

namespace pivra::media {
namespace {

// One EGL display for the process: it is never terminated, since every
// compositor's context lives on it.
struct DisplayResult {
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string error;
};

const DisplayResult& shared_display() {
  static DisplayResult result = [] {
    DisplayResult r;
    // Surfaceless first (no window system needed), then the default display.
    for (EGLenum platform : {EGLenum{EGL_PLATFORM_SURFACELESS_MESA}, EGLenum{0}}) {
      EGLDisplay display = platform != 0
                               ? eglGetPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr)
                               : eglGetDisplay(EGL_DEFAULT_DISPLAY);
      if (display == EGL_NO_DISPLAY) continue;
      EGLint major = 0, minor = 0;
      if (eglInitialize(display, &major, &minor) == EGL_TRUE) {
        r.display = display;
        return r;
      }
    }
    r.error = "no GPU device available (EGL could not be initialised)";
    return r;
  }();
  return result;
}

std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  return log.c_str();
}

std::expected<GLuint, std::string> compile(GLenum kind, const char* defines) {
  const std::string source =
      fmt::format("#version 300 es\n{}#line 1\n{}", defines, compositor_source());
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = shader_log(shader);
    glDeleteShader(shader);
    return std::unexpected(log.empty() ? "GPU shader compile failed"
                                       : fmt::format("GPU shader compile failed: {}", log));
  }
  return shader;
}

std::expected<GLuint, std::string> link(const char* fragment_define, const char* failure) {
  auto vertex = compile(GL_VERTEX_SHADER, "#define PIVRA_VERTEX 1\n");
  if (!vertex) return std::unexpected(vertex.error());
  auto fragment = compile(GL_FRAGMENT_SHADER, fragment_define);
  if (!fragment) {
    glDeleteShader(*vertex);
    return std::unexpected(fragment.error());
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, *vertex);
  glAttachShader(program, *fragment);
  glLinkProgram(program);
  glDeleteShader(*vertex);
  glDeleteShader(*fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    glDeleteProgram(program);
    return std::unexpected(fmt::format("{}: {}", failure, log.c_str()));
  }
  return program;
}

// Binds sampler uniforms to their texture units.
void bind_units(GLuint program, std::initializer_list<std::pair<const char*, int>> units) {
  glUseProgram(program);
  for (const auto& [name, unit] : units) {
    const GLint location = glGetUniformLocation(program, name);
    if (location >= 0) glUniform1i(location, unit);
  }
}

std::uint64_t next_content() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// Layers that draw the same pixels from frame to frame while the parameters
// of `static_parameters` and the background picture stay the same.
constexpr std::uint32_t kStaticLayers = layer::outside | layer::bg_texture | layer::bg_gradient |
                                        layer::bg_resampled | layer::shadow | layer::chrome |
                                        layer::plane | layer::joined;

// Every parameter those layers read in the shader: the background, the card's
// place, corners, shadow, tilt and frame, and what the joined bubble test reads.
// A fixed list, so that composing a frame allocates nothing for it.
StaticParameters static_parameters(const compositor::Uniforms& u) {
  return {u.out_size[0], u.out_size[1], u.pad0[1],
          u.bg0.x, u.bg0.y, u.bg0.z, u.bg0.w, u.bg1.x, u.bg1.y, u.bg1.z, u.bg1.w,
          u.video_rect.x, u.video_rect.y, u.video_rect.z, u.video_rect.w,
          u.pip_rect.x, u.pip_rect.y, u.pip_rect.z, u.pip_rect.w,
          u.extra.x, u.extra.y, u.extra.z,
          u.cinematic.x, u.cinematic.y, u.cinematic.z, u.cinematic.w,
          static_cast<float>(u.bg_fill), static_cast<float>(u.has_video), static_cast<float>(u.has_camera)};
}

// Bitwise: what the shader reads is the bits (0 and -0 differ, one NaN is
// itself).
bool same_parameters(const StaticParameters& a, const StaticParameters& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

void set_sampling(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

GlTexture& GlTexture::operator=(GlTexture&& other) noexcept {
  std::swap(id_, other.id_);
  std::swap(framebuffer_, other.framebuffer_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(content_, other.content_);
  return *this;
}

GlTexture::~GlTexture() {
  // Deleted with the compositor's context current (textures never outlive it).
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
  if (id_ != 0) glDeleteTextures(1, &id_);
}

std::expected<std::unique_ptr<GlCompositor>, std::string> GlCompositor::create() {
  const DisplayResult& shared = shared_display();
  if (shared.display == EGL_NO_DISPLAY) return std::unexpected(shared.error);
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
    return std::unexpected("no GPU device available (OpenGL ES is not offered)");
  }
  const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, 0,
                                      EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (eglChooseConfig(shared.display, config_attributes, &config, 1, &count) != EGL_TRUE ||
      count == 0) {
    // Some drivers want a config without a surface type filter.
    const EGLint fallback[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    if (eglChooseConfig(shared.display, fallback, &config, 1, &count) != EGL_TRUE || count == 0) {
      return std::unexpected("no GPU device available (no OpenGL ES 3 configuration)");
    }
  }
  const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                       EGL_NONE};
  EGLContext context =
      eglCreateContext(shared.display, config, EGL_NO_CONTEXT, context_attributes);
  if (context == EGL_NO_CONTEXT) {
    return std::unexpected("no GPU device available (OpenGL ES 3 context refused)");
  }
  std::unique_ptr<GlCompositor> self(new GlCompositor());  // private constructor
  self->display_ = shared.display;
  self->context_ = context;
  if (!self->make_current()) {
    return std::unexpected("no GPU device available (context cannot be made current)");
  }
  if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) {
    self->renderer_ = name;
  }

  auto main_program = self->link_main("");
  if (!main_program) return std::unexpected(main_program.error());
  self->main_program_ = *main_program;
  auto mix_program = link("#define PIVRA_FS_MIX 1\n", "GPU mix pipeline creation failed");
  if (!mix_program) return std::unexpected(mix_program.error());
  self->mix_program_ = *mix_program;

  const GLuint mix_block = glGetUniformBlockIndex(self->mix_program_, "MixUniforms");
  if (mix_block == GL_INVALID_INDEX) return std::unexpected("GPU shader entry point missing");
  glUniformBlockBinding(self->mix_program_, mix_block, 0);
  bind_units(self->mix_program_, {{"tex_a", 0}, {"tex_b", 1}});
  glGenVertexArrays(1, &self->vertex_array_);
  glGenBuffers(1, &self->block_buffer_);

  const std::uint8_t black[4] = {0, 0, 0, 255};
  if (!self->upload(self->dummy_, black, 1, 1)) {
    return std::unexpected("could not create the 1x1 GPU texture");
  }
  return self;
}

GlCompositor::~GlCompositor() {
  if (context_ == nullptr) return;
  make_current();
  dummy_ = GlTexture();
  if (vertex_array_ != 0) glDeleteVertexArrays(1, &vertex_array_);
  if (block_buffer_ != 0) glDeleteBuffers(1, &block_buffer_);
  if (main_program_ != 0) glDeleteProgram(main_program_);
  for (const auto& [layers, program] : layer_programs_) {
    if (program != main_program_) glDeleteProgram(program);
  }
  if (mix_program_ != 0) glDeleteProgram(mix_program_);
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

std::expected<std::uint32_t, std::string> GlCompositor::link_main(const std::string& defines) {
  auto program = link(fmt::format("#define PIVRA_FS_MAIN 1\n{}", defines).c_str(),
                      "GPU pipeline creation failed");
  if (!program) return program;
  const GLuint block = glGetUniformBlockIndex(*program, "Uniforms");
  GLint block_size = 0;
  if (block != GL_INVALID_INDEX) {
    glGetActiveUniformBlockiv(*program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &block_size);
  }
  if (block == GL_INVALID_INDEX || block_size != static_cast<GLint>(sizeof(compositor::Uniforms))) {
    glDeleteProgram(*program);
    return std::unexpected(block == GL_INVALID_INDEX
                               ? std::string("GPU shader entry point missing")
                               : fmt::format("GPU pipeline creation failed: parameter block of {} bytes",
                                             block_size));
  }
  glUniformBlockBinding(*program, block, 0);
  bind_units(*program, {{"tex_screen", 0}, {"tex_camera", 1}, {"tex_bg", 2}, {"tex_ks", 4}});
  return program;
}

std::uint32_t GlCompositor::program_for(std::uint32_t layers) {
  if (auto found = layer_programs_.find(layers); found != layer_programs_.end()) {
    return found->second;
  }
  // A program that fails to build is remembered as the one deciding per pixel.
  auto program = link_main(fmt::format("#define PIVRA_LAYERS {}\n", layers));
  if (!program) diag::log(fmt::format("compositor: layer program {:#x}: {}", layers, program.error()));
  const std::uint32_t chosen = program ? *program : main_program_;
  layer_programs_.emplace(layers, chosen);
  return chosen;
}

bool GlCompositor::make_current() const {
  if (eglGetCurrentContext() == context_) return true;
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

bool GlCompositor::upload(GlTexture& texture, const std::uint8_t* bgra, std::uint32_t width,
                          std::uint32_t height, std::uint32_t bytes_per_row) {
  if (bgra == nullptr || width == 0 || height == 0 || !make_current()) return false;
  if (bytes_per_row == 0) bytes_per_row = width * 4;
  if (bytes_per_row % 4 != 0) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  const bool fresh = !texture || texture.width_ != width || texture.height_ != height;
  if (!texture) glGenTextures(1, &texture.id_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture.id_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / 4));
  if (fresh) {
    set_sampling(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, bgra);
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, bgra);
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  texture.width_ = width;
  texture.height_ = height;
  texture.content_ = next_content();
  return glGetError() == GL_NO_ERROR;
}

GlTexture GlCompositor::make_target(std::uint32_t width, std::uint32_t height) {
  GlTexture target;
  if (width == 0 || height == 0 || !make_current()) return target;
  glGenTextures(1, &target.id_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, target.id_);
  set_sampling(GL_TEXTURE_2D);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height));
  glGenFramebuffers(1, &target.framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.id_, 0);
  target.width_ = width;
  target.height_ = height;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return GlTexture();
  return target;
}

bool GlCompositor::draw(const GlTexture& target, const void* block_bytes, std::size_t block_size,
                        const GlTexture* const* textures, int texture_count,
                        std::span<const Piece> pieces) {
  if (target.framebuffer_ == 0 || !make_current()) return false;
  // Whatever happens below, the target no longer holds what it held.
  drawn_.erase(target.content_);
  target.content_ = next_content();
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindBuffer(GL_UNIFORM_BUFFER, block_buffer_);
  glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(block_size), block_bytes,
               GL_STREAM_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, block_buffer_);
  for (int unit = 0; unit < texture_count; ++unit) {
    const GlTexture* texture = textures[unit];
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture != nullptr && *texture ? texture->id_ : dummy_.id_);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer_);
  glViewport(0, 0, static_cast<GLsizei>(target.width_), static_cast<GLsizei>(target.height_));
  glDisable(GL_BLEND);
  glBindVertexArray(vertex_array_);
  // No clear: the pieces cover the frame (or keep pixels on purpose).
  // Framebuffer rows are the shader's pixel rows (nothing is flipped), so a
  // piece's rectangle is its scissor as it stands.
  glEnable(GL_SCISSOR_TEST);
  for (const Piece& piece : pieces) {
    glScissor(piece.area.x, piece.area.y, piece.area.width, piece.area.height);
    glUseProgram(piece.program);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  glDisable(GL_SCISSOR_TEST);
  return glGetError() == GL_NO_ERROR;
}

bool GlCompositor::compose(const GlTexture& target, const compositor::Uniforms& uniforms,
                           const Inputs& inputs) {
  const std::array<const GlTexture*, 5> units = {inputs.screen, inputs.camera, inputs.background,
                                                 nullptr, inputs.keystroke};
  if (!make_current()) return false;
  const auto w = static_cast<std::int32_t>(target.width_), h = static_cast<std::int32_t>(target.height_);
  if (!layer_programs_enabled_) {
    const Piece whole{main_program_, {0, 0, w, h}};
    return draw(target, &uniforms, sizeof uniforms, units.data(), static_cast<int>(units.size()),
                std::span<const Piece>(&whole, 1));
  }
  // A missing picture draws as opaque black.
  auto opaque = [](const GlTexture* t, bool said) { return t == nullptr || !*t || said; };
  const Opacity opacity{opaque(inputs.screen, inputs.screen_opaque), opaque(inputs.camera, inputs.camera_opaque)};
  const bool background_fits = inputs.background != nullptr && *inputs.background &&
                               inputs.background->width_ == target.width_ &&
                               inputs.background->height_ == target.height_ &&
                               uniforms.out_size[0] == static_cast<float>(target.width_) &&
                               uniforms.out_size[1] == static_cast<float>(target.height_);
  auto content = [](const GlTexture* t) { return t != nullptr && *t ? t->content_ : 0; };
  Drawn now{uniforms,
            {content(inputs.screen), content(inputs.camera), content(inputs.background), content(inputs.keystroke)},
            inputs.screen_opaque,
            inputs.camera_opaque,
            {static_parameters(uniforms), content(inputs.background), {}}};
  const auto found = drawn_.find(target.content_);
  const Drawn* before = found != drawn_.end() ? &found->second : nullptr;
  // Compared bitwise, as above: an idle screen without zoom, cursor or camera
  // changes draws nothing at all.
  if (before != nullptr && std::memcmp(&before->uniforms, &uniforms, sizeof uniforms) == 0 &&
      before->pictures == now.pictures && before->screen_opaque == now.screen_opaque &&
      before->camera_opaque == now.camera_opaque) {
    return true;
  }
  const bool kept = before != nullptr && before->still.background == now.still.background &&
                    same_parameters(before->still.parameters, now.still.parameters);
  std::vector<Piece> pieces;
  for (LayerRegion area : plan_regions(uniforms, target.width_, target.height_, opacity)) {
    if (background_fits) area.layers &= ~layer::bg_resampled;
    const bool still = (area.layers & ~kStaticLayers) == 0;
    if (still) now.still.areas.push_back(area);
    if (still && kept && std::ranges::find(before->still.areas, area) != before->still.areas.end()) {
      continue;  // those pixels are already there
    }
    pieces.push_back({program_for(area.layers), area});
  }
  if (!draw(target, &uniforms, sizeof uniforms, units.data(), static_cast<int>(units.size()), pieces)) {
    return false;
  }
  drawn_.emplace(target.content_, std::move(now));
  return true;
}

bool GlCompositor::mix(const GlTexture& target, const compositor::MixUniforms& uniforms,
                       const GlTexture& a, const GlTexture& b) {
  const std::array<const GlTexture*, 2> units = {&a, &b};
  const Piece whole{mix_program_, {0, 0, static_cast<std::int32_t>(target.width_),
                                    static_cast<std::int32_t>(target.height_)}};
  return draw(target, &uniforms, sizeof uniforms, units.data(), static_cast<int>(units.size()),
              std::span<const Piece>(&whole, 1));
}

bool GlCompositor::shades_on_cpu() const {
  return renderer_.find("llvmpipe") != std::string::npos || renderer_.find("softpipe") != std::string::npos;
}

bool GlCompositor::read(const GlTexture& target, std::uint8_t* bgra) {
  if (target.framebuffer_ == 0 || bgra == nullptr || !make_current()) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(target.width_), static_cast<GLsizei>(target.height_),
               GL_RGBA, GL_UNSIGNED_BYTE, bgra);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace pivra::media
