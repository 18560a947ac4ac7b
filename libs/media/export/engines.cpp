#include "media/export/engines.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.h"
#include "media/native_module.h"

namespace pivra::media {
namespace {

constexpr std::size_t kErrorBuffer = 512;

PivraCompositor native_kind(CompositorKind kind) {
  switch (kind) {
    case CompositorKind::gpu: return PIVRA_COMPOSITOR_GPU;
    case CompositorKind::cpu: return PIVRA_COMPOSITOR_CPU;
    case CompositorKind::automatic: break;
  }
  return PIVRA_COMPOSITOR_AUTOMATIC;
}

struct ErrorBuffer {
  char text[kErrorBuffer] = {};
  std::string message() const { return engine_message(text, sizeof text); }
};

std::expected<std::string, std::string> c_path(const std::filesystem::path& path) {
  std::string text = path.string();
  if (text.find('\0') != std::string::npos) return std::unexpected(std::string("path contains a NUL byte"));
  return text;
}

std::expected<void, std::string> exact_length(std::size_t got, std::uint32_t width,
                                              std::uint32_t height, std::string_view label) {
  const std::size_t expected = std::size_t{width} * height * 4;
  if (got != expected) {
    return std::unexpected(fmt::format("{} buffer size mismatch: got {}, expected {}", label, got, expected));
  }
  return {};
}

}  // namespace

std::int32_t export_encoder_threads(bool composing_on_cpu) {
  if (!composing_on_cpu) return 0;
  return static_cast<std::int32_t>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u));
}

std::string engine_message(const char* buffer, std::size_t size) {
  std::string text = base::c_buffer_text(buffer, size);
  const bool blank = std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  return blank ? std::string("GPU export failed") : text;
}

std::expected<std::vector<std::uint8_t>, std::string> rgba_to_bgra(std::span<const std::uint8_t> rgba,
                                                                   std::uint32_t width,
                                                                   std::uint32_t height,
                                                                   std::string_view label) {
  if (auto ok = exact_length(rgba.size(), width, height, label); !ok) return std::unexpected(ok.error());
  std::vector<std::uint8_t> bgra(rgba.begin(), rgba.end());
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  return bgra;
}

void ExportEngine::Free::operator()(PivraExportEngineImpl* handle) const {
  native->export_finish(handle, nullptr, 0);
  native->export_free(handle);
}

std::expected<ExportEngine, std::string> ExportEngine::open(const Options& options) {
  auto screen = c_path(options.screen);
  if (!screen) return std::unexpected(screen.error());
  std::string camera;
  if (options.camera) {
    auto path = c_path(*options.camera);
    if (!path) return std::unexpected(path.error());
    camera = *path;
  }
  const auto native = native::get<ExportNative>();
  if (!native) return std::unexpected(native.error());
  ErrorBuffer error;
  const PivraCompositor compositor = native_kind(options.compositor);
  PivraExportEngineImpl* handle = nullptr;
  if (options.stream_fd >= 0) {
    handle = (*native)->export_open_stream(screen->c_str(), camera.c_str(), options.stream_fd,
                                           static_cast<std::int32_t>(options.width),
                                           static_cast<std::int32_t>(options.height), options.fps, options.codec,
                                           compositor, error.text, kErrorBuffer);
  } else {
    auto output = c_path(options.output);
    if (!output) return std::unexpected(output.error());
    handle = (*native)->export_open_with(screen->c_str(), camera.c_str(), output->c_str(),
                                         static_cast<std::int32_t>(options.width),
                                         static_cast<std::int32_t>(options.height), options.fps,
                                         options.bitrate_kbps, options.mov, options.codec, compositor, error.text,
                                         kErrorBuffer);
  }
  if (handle == nullptr) return std::unexpected(error.message());
  return ExportEngine(*native, handle);
}

std::expected<void, std::string> ExportEngine::render_frame(const PivraUniforms& uniforms,
                                                            double screen_time, double camera_time) {
  if (!handle_) return std::unexpected(std::string("export engine is shut down"));
  ErrorBuffer error;
  if (!native().export_render_frame(handle_.get(), &uniforms, error.text, kErrorBuffer, screen_time,
                                 camera_time)) {
    return std::unexpected(error.message());
  }
  return {};
}

std::expected<void, std::string> ExportEngine::render_blend(const PivraUniforms& a,
                                                            const PivraUniforms& b,
                                                            std::int32_t mode, double screen_time_a,
                                                            double camera_time_a,
                                                            double screen_time_b,
                                                            double camera_time_b, float progress) {
  if (!handle_) return std::unexpected(std::string("export engine is shut down"));
  ErrorBuffer error;
  if (!native().export_render_blend(handle_.get(), &a, &b, mode, error.text, kErrorBuffer,
                                 screen_time_a, camera_time_a, screen_time_b, camera_time_b,
                                 progress)) {
    return std::unexpected(error.message());
  }
  return {};
}

void ExportEngine::key_frame_next() {
  if (handle_) native().export_key_frame_next(handle_.get());
}

std::expected<void, std::string> ExportEngine::upload(PictureSetter setter, std::string_view label,
                                                    std::span<const std::uint8_t> rgba,
                                                    std::uint32_t width, std::uint32_t height) {
  if (!handle_) return std::unexpected(std::string("export engine is shut down"));
  auto bgra = rgba_to_bgra(rgba, width, height, label);
  if (!bgra) return std::unexpected(bgra.error());
  ErrorBuffer error;
  if (!setter(handle_.get(), bgra->data(), static_cast<std::int32_t>(width),
              static_cast<std::int32_t>(height), error.text, kErrorBuffer)) {
    return std::unexpected(error.message());
  }
  return {};
}

std::expected<void, std::string> ExportEngine::set_background_rgba(std::span<const std::uint8_t> rgba,
                                                                   std::uint32_t width,
                                                                   std::uint32_t height) {
  return upload(native().export_set_background, "background", rgba, width, height);
}

std::expected<void, std::string> ExportEngine::set_keystroke_rgba(std::span<const std::uint8_t> rgba,
                                                                  std::uint32_t width,
                                                                  std::uint32_t height) {
  return upload(native().export_set_keystroke, "keystroke", rgba, width, height);
}

std::expected<void, std::string> ExportEngine::set_marks_rgba(std::span<const std::uint8_t> rgba,
                                                              std::uint32_t width, std::uint32_t height) {
  return upload(native().export_set_marks, "marks", rgba, width, height);
}

std::expected<void, std::string> ExportEngine::finish() {
  if (!handle_) return std::unexpected(std::string("export engine is shut down"));
  ErrorBuffer error;
  const ExportNative& calls = native();
  PivraExportEngineImpl* handle = handle_.release();
  const bool ok = calls.export_finish(handle, error.text, kErrorBuffer);
  calls.export_free(handle);
  if (!ok) return std::unexpected(error.message());
  return {};
}

std::expected<StillRenderer, std::string> StillRenderer::open(std::uint32_t width, std::uint32_t height,
                                                              CompositorKind kind) {
  const auto native = native::get<ExportNative>();
  if (!native) return std::unexpected(native.error());
  ErrorBuffer error;
  PivraStillEngineImpl* handle = (*native)->still_open_with(
      static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX)),
      static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX)), native_kind(kind), error.text,
      kErrorBuffer);
  if (handle == nullptr) return std::unexpected(error.message());
  return StillRenderer(*native, handle, width, height);
}

std::expected<void, std::string> StillRenderer::set_background(std::span<const std::uint8_t> rgba,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  auto bgra = rgba_to_bgra(rgba, width, height, "background");
  if (!bgra) return std::unexpected(bgra.error());
  ErrorBuffer error;
  if (native().still_set_background(handle_.get(), bgra->data(), static_cast<std::int32_t>(width),
                                 static_cast<std::int32_t>(height), error.text, kErrorBuffer) != 0) {
    return std::unexpected(error.message());
  }
  return {};
}

std::expected<void, std::string> StillRenderer::render_pixels(std::span<const std::uint8_t> source,
                                                              std::uint32_t source_width,
                                                              std::uint32_t source_height,
                                                              const PivraUniforms& uniforms,
                                                              std::span<std::uint8_t> out) {
  if (auto ok = exact_length(source.size(), source_width, source_height, "frame"); !ok) return ok;
  if (auto ok = exact_length(out.size(), width_, height_, "still readback"); !ok) return ok;
  ErrorBuffer error;
  if (native().still_render_pixels(handle_.get(), source.data(), static_cast<std::int32_t>(source_width),
                                static_cast<std::int32_t>(source_height), &uniforms, out.data(),
                                error.text, kErrorBuffer) != 0) {
    return std::unexpected(error.message());
  }
  return {};
}

std::expected<void, std::string> write_png(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bgra, std::uint32_t width,
                                           std::uint32_t height) {
  if (auto ok = exact_length(bgra.size(), width, height, "frame"); !ok) return ok;
  auto text = c_path(path);
  if (!text) return std::unexpected(text.error());
  ErrorBuffer error;
  if (pivra_png_write(text->c_str(), bgra.data(), static_cast<std::int32_t>(width),
                      static_cast<std::int32_t>(height), error.text, kErrorBuffer) != 0) {
    return std::unexpected(error.message());
  }
  return {};
}

}  // namespace pivra::media
