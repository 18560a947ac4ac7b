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

struct Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  std::expected<EGLContext, std::string> context;
};

// An OpenGL ES 3 context on the shared display.
Context make_context() {
  const DisplayResult& shared = shared_display();
  if (shared.display == EGL_NO_DISPLAY) return {shared.display, std::unexpected(shared.error)};
  auto refused = [&](const char* why) { return Context{shared.display, std::unexpected(std::string(why))}; };
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
    return refused("no GPU device available (OpenGL ES is not offered)");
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
      return refused("no GPU device available (no OpenGL ES 3 configuration)");
    }
  }
  const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                       EGL_NONE};
  EGLContext context = eglCreateContext(shared.display, config, EGL_NO_CONTEXT, context_attributes);
  if (context == EGL_NO_CONTEXT) return refused("no GPU device available (OpenGL ES 3 context refused)");
  return {shared.display, context};
}

void set_sampling(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

GlTexture& GlTexture::operator=(GlTexture&& other) noexcept {
  Picture::operator=(std::move(other));
  std::swap(display_, other.display_);
  std::swap(context_, other.context_);
  std::swap(id_, other.id_);
  std::swap(framebuffer_, other.framebuffer_);
  return *this;
}

GlTexture::~GlTexture() {
  if (id_ == 0 && framebuffer_ == 0) return;
  // Deleted in its compositor's context, whichever context the thread had.
  if (eglGetCurrentContext() != context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
  if (id_ != 0) glDeleteTextures(1, &id_);
}

std::expected<std::unique_ptr<GlCompositor>, std::string> GlCompositor::create() {
  auto [display, context] = make_context();
  if (!context) return std::unexpected(context.error());
  std::unique_ptr<GlCompositor> self(new GlCompositor());  // private constructor
  self->display_ = display;
  self->context_ = *context;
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
  self->dummy_.display_ = self->display_;
  self->dummy_.context_ = self->context_;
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
  // The thread's own EGL state goes too: a worker thread that outlives the
  // compositor would otherwise free it at its exit, after the driver's
  // teardown at process exit (heap corruption in the thread's freeres).
  eglReleaseThread();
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
  bind_units(*program, {{"tex_screen", 0}, {"tex_camera", 1}, {"tex_bg", 2}, {"tex_marks", 3}, {"tex_ks", 4}});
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

std::unique_ptr<Picture> GlCompositor::picture() {
  auto texture = std::make_unique<GlTexture>();
  texture->display_ = display_;
  texture->context_ = context_;
  return texture;
}

bool GlCompositor::upload(Picture& picture, const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height,
                          std::uint32_t bytes_per_row) {
  auto* texture = dynamic_cast<GlTexture*>(&picture);
  if (texture == nullptr || texture->framebuffer_ != 0 || bgra == nullptr || width == 0 || height == 0 ||
      !make_current()) {
    return false;
  }
  if (bytes_per_row == 0) bytes_per_row = width * 4;
  if (bytes_per_row % 4 != 0) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  const bool fresh = texture->id_ == 0 || texture->width_ != width || texture->height_ != height;
  if (texture->id_ == 0) glGenTextures(1, &texture->id_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture->id_);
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
  texture->width_ = width;
  texture->height_ = height;
  texture->renew();
  return glGetError() == GL_NO_ERROR;
}

std::unique_ptr<Picture> GlCompositor::target(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || !make_current()) return nullptr;
  auto target = std::make_unique<GlTexture>();
  target->display_ = display_;
  target->context_ = context_;
  glGenTextures(1, &target->id_);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, target->id_);
  set_sampling(GL_TEXTURE_2D);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height));
  glGenFramebuffers(1, &target->framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->id_, 0);
  target->width_ = width;
  target->height_ = height;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return nullptr;
  return target;
}

bool GlCompositor::draw(const GlTexture& target, const void* block_bytes, std::size_t block_size,
                        const GlTexture* const* textures, int texture_count,
                        std::span<const Piece> pieces) {
  if (target.framebuffer_ == 0 || !make_current()) return false;
  // Whatever happens below, the target no longer holds what it held.
  frames_.forget(target);
  target.renew();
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

bool GlCompositor::compose(const Picture& picture, const compositor::Uniforms& uniforms, const Inputs& inputs) {
  const auto* target = dynamic_cast<const GlTexture*>(&picture);
  auto texture = [](const Picture* p) { return dynamic_cast<const GlTexture*>(p); };
  const std::array<const GlTexture*, 5> units = {texture(inputs.screen), texture(inputs.camera),
                                                 texture(inputs.background), texture(inputs.marks),
                                                 texture(inputs.keystroke)};
  if (target == nullptr || !make_current()) return false;
  if (!layer_programs_enabled_) {
    const Piece whole{main_program_, {0, 0, static_cast<std::int32_t>(target->width()),
                                      static_cast<std::int32_t>(target->height())}};
    return draw(*target, &uniforms, sizeof uniforms, units.data(), static_cast<int>(units.size()),
                std::span<const Piece>(&whole, 1));
  }
  FrameMemory::Plan plan = frames_.plan(*target, uniforms, inputs);
  if (plan.unchanged) return true;
  std::vector<Piece> pieces;
  pieces.reserve(plan.regions.size());
  for (const LayerRegion& area : plan.regions) pieces.push_back({program_for(area.layers), area});
  if (!draw(*target, &uniforms, sizeof uniforms, units.data(), static_cast<int>(units.size()), pieces)) {
    return false;
  }
  frames_.remember(*target, std::move(plan));
  return true;
}

bool GlCompositor::mix(const Picture& picture, const compositor::MixUniforms& uniforms, const Picture& a,
                       const Picture& b) {
  const auto* target = dynamic_cast<const GlTexture*>(&picture);
  const std::array<const GlTexture*, 2> units = {dynamic_cast<const GlTexture*>(&a),
                                                 dynamic_cast<const GlTexture*>(&b)};
  if (target == nullptr || units[0] == nullptr || units[1] == nullptr) return false;
  const Piece whole{mix_program_, {0, 0, static_cast<std::int32_t>(target->width()),
                                    static_cast<std::int32_t>(target->height())}};
  return draw(*target, &uniforms, sizeof uniforms, units.data(), static_cast<int>(units.size()),
              std::span<const Piece>(&whole, 1));
}

bool GlCompositor::read(const Picture& picture, std::uint8_t* bgra) {
  const auto* target = dynamic_cast<const GlTexture*>(&picture);
  if (target == nullptr || target->framebuffer_ == 0 || bgra == nullptr || !make_current()) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer_);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, static_cast<GLsizei>(target->width()), static_cast<GLsizei>(target->height()),
               GL_RGBA, GL_UNSIGNED_BYTE, bgra);
  return glGetError() == GL_NO_ERROR;
}

namespace {

bool names_cpu_renderer(const std::string& renderer) {
  return renderer.find("llvmpipe") != std::string::npos || renderer.find("softpipe") != std::string::npos;
}

}  // namespace

bool GlCompositor::shades_on_cpu() const { return names_cpu_renderer(renderer_); }

void GlCompositor::leave_thread() {
  // Released with the thread's EGL state, as the destructor does: the thread
  // may end long after the compositor moved on.
  if (eglGetCurrentContext() == context_) eglReleaseThread();
}

// The devices EGL offers are all Mesa's software renderer: asked without
// loading a driver (a context would load the renderer's compiler, tens of
// megabytes that stay). False when EGL cannot tell.
bool only_software_devices() {
  const auto query = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  const auto describe = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (query == nullptr || describe == nullptr) return false;
  std::array<EGLDeviceEXT, 16> devices{};
  EGLint count = 0;
  if (query(static_cast<EGLint>(devices.size()), devices.data(), &count) != EGL_TRUE || count <= 0) return false;
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = describe(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS);
    if (extensions == nullptr || std::strstr(extensions, "EGL_MESA_device_software") == nullptr) return false;
  }
  return true;
}

std::expected<bool, std::string> gl_shades_on_cpu() {
  static const std::expected<bool, std::string> answer = []() -> std::expected<bool, std::string> {
    if (only_software_devices()) return true;
    auto [display, context] = make_context();
    if (!context) return std::unexpected(context.error());
    std::string renderer;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, *context) == EGL_TRUE) {
      if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) renderer = name;
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, *context);
    if (renderer.empty()) return std::unexpected(std::string("no GPU device available (no renderer)"));
    return names_cpu_renderer(renderer);
  }();
  return answer;
}

}  // namespace pivra::media
