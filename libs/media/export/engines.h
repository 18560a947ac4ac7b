#pragma once
// Owning C++ faces of the export and still engines and the PNG writer:
// errors come back as message strings (the engine's message, or "GPU export
// failed" when it gave none); RGBA pictures are turned into the engines' BGRA.
// A dropped export engine that was not finished is finished and freed, its
// error discarded; every call after that reports "export engine is shut down".
// The engines run in the media module (media/native_module.h): one that
// cannot be loaded fails the open with its reason.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/export/compositor.h"
#include "media/export/export_native.h"

namespace pivra::media {

// The native message in a caller's error buffer (up to the first NUL, lossy UTF-8).
std::string engine_message(const char* buffer, std::size_t size);

// RGBA to BGRA in a copy, after an exact length check ("{label} buffer size
// mismatch: got {}, expected {}").
std::expected<std::vector<std::uint8_t>, std::string> rgba_to_bgra(std::span<const std::uint8_t> rgba,
                                                                   std::uint32_t width,
                                                                   std::uint32_t height,
                                                                   std::string_view label);

// The export's encoder threads. The encoder's own choice (0: x264 takes one
// and a half threads a core) suits a GPU that composes on its own. When
// composing takes the CPU, those threads crowd it out (on 15 cores the
// export bench ran at 0.55 s per output second with x264's 22 threads and
// 0.42-0.47 with 4 to 11), and each holds frames of its own: four take the
// same CPU as seven and 65 MB less memory.
std::int32_t export_encoder_threads(bool composing_on_cpu);

class ExportEngine {
 public:
  struct Options {
    std::filesystem::path screen;
    std::optional<std::filesystem::path> camera;
    std::filesystem::path output;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t fps = 30;
    std::int32_t bitrate_kbps = 0;
    bool mov = false;
    PivraExportCodec codec = PIVRA_EXPORT_CODEC_H264;
    CompositorKind compositor = CompositorKind::automatic;
    // Raw frames (codec RAW_I420 or RAW_BGRA) to this descriptor, a pipe, in
    // place of a movie at `output` (pivra_export_open_stream).
    int stream_fd = -1;
  };
  static std::expected<ExportEngine, std::string> open(const Options& options);

  std::expected<void, std::string> render_frame(const PivraUniforms& uniforms, double screen_time,
                                                double camera_time);
  std::expected<void, std::string> render_blend(const PivraUniforms& a, const PivraUniforms& b,
                                                std::int32_t mode, double screen_time_a,
                                                double camera_time_a, double screen_time_b,
                                                double camera_time_b, float progress);
  // The frame rendered next is coded as a key frame (H.264 and HEVC).
  void key_frame_next();
  std::expected<void, std::string> set_background_rgba(std::span<const std::uint8_t> rgba,
                                                       std::uint32_t width, std::uint32_t height);
  std::expected<void, std::string> set_keystroke_rgba(std::span<const std::uint8_t> rgba,
                                                      std::uint32_t width, std::uint32_t height);
  // Premultiplied RGBA.
  std::expected<void, std::string> set_marks_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height);
  // Finishes and frees the engine; the result is the finish's.
  std::expected<void, std::string> finish();
  bool is_open() const { return handle_ != nullptr; }

 private:
  struct Free {
    const ExportNative* native = nullptr;
    void operator()(PivraExportEngineImpl* handle) const;  // finishes an unfinished movie first
  };
  using PictureSetter = decltype(ExportNative::export_set_background);
  std::expected<void, std::string> upload(PictureSetter setter, std::string_view label,
                                          std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height);
  ExportEngine(const ExportNative* native, PivraExportEngineImpl* handle) : handle_(handle, Free{native}) {}
  const ExportNative& native() const { return *handle_.get_deleter().native; }
  std::unique_ptr<PivraExportEngineImpl, Free> handle_;
};

class StillRenderer {
 public:
  static std::expected<StillRenderer, std::string> open(std::uint32_t width, std::uint32_t height,
                                                        CompositorKind kind = CompositorKind::automatic);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // RGBA of any size, sampled over the whole output.
  std::expected<void, std::string> set_background(std::span<const std::uint8_t> rgba,
                                                  std::uint32_t width, std::uint32_t height);
  // BGRA in, BGRA out (the renderer's width x height x 4 bytes).
  std::expected<void, std::string> render_pixels(std::span<const std::uint8_t> source,
                                                 std::uint32_t source_width,
                                                 std::uint32_t source_height,
                                                 const PivraUniforms& uniforms,
                                                 std::span<std::uint8_t> out);

 private:
  struct Close {
    const ExportNative* native = nullptr;
    void operator()(PivraStillEngineImpl* handle) const { native->still_close(handle); }
  };
  StillRenderer(const ExportNative* native, PivraStillEngineImpl* handle, std::uint32_t width, std::uint32_t height)
      : handle_(handle, Close{native}), width_(width), height_(height) {}
  const ExportNative& native() const { return *handle_.get_deleter().native; }
  std::unique_ptr<PivraStillEngineImpl, Close> handle_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// Premultiplied BGRA to a PNG file.
std::expected<void, std::string> write_png(const std::filesystem::path& path,
                                           std::span<const std::uint8_t> bgra, std::uint32_t width,
                                           std::uint32_t height);

}  // namespace pivra::media
