#include "media/recording/vt_mov_encoder.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "base/utf8.h"
#include "capture/disk_space.h"
#include "media/native_module.h"

namespace pivra::capture {
namespace {

constexpr int kErrorBufferBytes = 512;

// The native layer's message: up to the first NUL, invalid UTF-8 replaced by U+FFFD.
struct ErrorText {
  char bytes[kErrorBufferBytes] = {};
  std::string text() const { return base::c_buffer_text(bytes, kErrorBufferBytes); }
};

}  // namespace

VtMovEncoder::VtMovEncoder(std::filesystem::path output, std::uint32_t fps, PivraVtEncoderOptions options)
    : output_(std::move(output)), fps_(fps), options_(options) {}

VtMovEncoder::VtMovEncoder(VtMovEncoder&& other) noexcept
    : output_(std::move(other.output_)),
      native_(other.native_),
      handle_(std::exchange(other.handle_, nullptr)),
      fps_(other.fps_),
      options_(other.options_),
      finished_(std::exchange(other.finished_, true)) {}

VtMovEncoder::~VtMovEncoder() { (void)finish_inner(); }

CaptureResult<> VtMovEncoder::open_handle() {
  if (handle_ != nullptr) {
    return {};
  }
  const std::string& path = output_.native();
  if (!base::is_valid_utf8(path)) {
    return std::unexpected(CaptureError::encoder("output path is not valid UTF-8"));
  }
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(CaptureError::encoder("output path contains a NUL byte"));
  }
  const auto native = media::native::get<media::recording::RecordingNative>();
  if (!native) {
    return std::unexpected(CaptureError::encoder(native.error()));
  }
  native_ = *native;
  ErrorText error;
  handle_ = native_->open_with(path.c_str(), static_cast<std::int32_t>(fps_), &options_, error.bytes,
                                       kErrorBufferBytes);
  if (handle_ == nullptr) {
    return std::unexpected(CaptureError::encoder(error.text()));
  }
  return {};
}

CaptureResult<> VtMovEncoder::prepare_canvas(std::uint32_t width, std::uint32_t height) {
  if (finished_) {
    return std::unexpected(CaptureError::encoder("the encoder has finished"));
  }
  if (auto opened = open_handle(); !opened) {
    return opened;
  }
  const auto clamp = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
  ErrorText error;
  if (!native_->prepare_canvas(handle_, clamp(width), clamp(height), error.bytes, kErrorBufferBytes)) {
    return std::unexpected(CaptureError::encoder(error.text()));
  }
  return {};
}

CaptureResult<AppendResult> VtMovEncoder::write_frame(const CapturedFrame& frame) {
  if (finished_) {
    return std::unexpected(CaptureError::encoder("the encoder has finished"));
  }
  if (auto opened = open_handle(); !opened) {
    return std::unexpected(opened.error());
  }
  const auto pixels = frame.pixels();
  const std::uint64_t expected = std::uint64_t{frame.width} * frame.height * 4;
  if (pixels.size() != expected) {
    return std::unexpected(CaptureError::encoder(
        fmt::format("frame data length {} does not match BGRA size (expected {})", pixels.size(), expected)));
  }
  const std::uint64_t before = native_->frames(handle_);
  ErrorText error;
  if (!native_->append_bgra(handle_, pixels.data(), static_cast<std::int32_t>(frame.width),
                                    static_cast<std::int32_t>(frame.height), 0,
                                    static_cast<std::int64_t>(std::min<std::uint64_t>(frame.t_ns, INT64_MAX)),
                                    error.bytes, kErrorBufferBytes)) {
    return std::unexpected(failure(error.text()));
  }
  const std::uint64_t after = native_->frames(handle_);
  return AppendResult{after > before, after > 0 ? after - 1 : 0};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> VtMovEncoder::dimensions() const {
  if (handle_ == nullptr) {
    return std::nullopt;
  }
  const auto width = native_->width(handle_);
  const auto height = native_->height(handle_);
  if (width <= 1 || height <= 1) {
    return std::nullopt;
  }
  return std::pair{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

CaptureResult<> VtMovEncoder::finish() { return finish_inner(); }

CaptureResult<> VtMovEncoder::finish_inner() {
  if (finished_) {
    return {};
  }
  finished_ = true;
  if (handle_ == nullptr) {
    return {};
  }
  ErrorText error;
  const bool ok = native_->finish(handle_, error.bytes, kErrorBufferBytes);
  const auto failed = ok ? CaptureResult<>{} : std::unexpected(failure(error.text()));
  native_->free(std::exchange(handle_, nullptr));
  return failed;
}

CaptureError VtMovEncoder::failure(const std::string& text) const {
  std::uint64_t need = 0;
  if (handle_ != nullptr && native_->disk_full(handle_, &need)) return full_disk_error(output_.parent_path(), need);
  return CaptureError::encoder(text);
}

std::string VtMovEncoder::prepare(std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  const auto clamp = [](std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); };
  const auto native = media::native::get<media::recording::RecordingNative>();
  if (!native) return "";
  return (*native)->prepare(clamp(width), clamp(height), clamp(fps));
}

std::string VtMovEncoder::codec() const { return handle_ ? native_->codec(handle_) : ""; }

std::string VtMovEncoder::fallback_note() const { return handle_ ? native_->note(handle_) : ""; }

bool VtMovEncoder::failed() const { return handle_ != nullptr && native_->failed(handle_); }

std::uint64_t VtMovEncoder::dropped_frames() const { return handle_ ? native_->dropped(handle_) : 0; }

}  // namespace pivra::capture
