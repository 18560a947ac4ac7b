#pragma once
// The recording's handle on one movie (screen.mov or camera.mov): opens the
// native encoder of the media module on the first frame, checks each frame
// and maps every failure (a module that cannot be loaded too) to
// CaptureError::Encoder. One thread at a time; the live loop keeps it behind a mutex.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "capture/error.h"
#include "capture/types.h"
#include "media/recording/recording_native.h"

namespace pivra::capture {

struct AppendResult {
  bool appended = false;    // the movie's frame count grew
  std::uint64_t index = 0;  // zero-based index of that frame; meaningless when not appended
};

class VtMovEncoder {
 public:
  // Touches no file.
  VtMovEncoder(std::filesystem::path output, std::uint32_t fps,
               PivraVtEncoderOptions options = {PIVRA_VT_CODEC_AUTO, -1});
  VtMovEncoder(VtMovEncoder&& other) noexcept;
  VtMovEncoder& operator=(VtMovEncoder&&) = delete;
  VtMovEncoder(const VtMovEncoder&) = delete;
  VtMovEncoder& operator=(const VtMovEncoder&) = delete;
  // Finishes an unfinished movie and discards any error.
  ~VtMovEncoder();

  CaptureResult<AppendResult> write_frame(const CapturedFrame& frame);
  // The canvas once a frame set the movie up.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensions() const;
  // Finishes the movie and frees the native encoder; the encoder is spent afterwards.
  CaptureResult<> finish();

  // Makes the codec choice for a canvas ahead of the first frame (see
  // pivra_vt_encoder_prepare); "" when the media module cannot be loaded.
  static std::string prepare(std::uint32_t width, std::uint32_t height, std::uint32_t fps);
  // Chooses and opens the codec for the canvas the first frame is expected to have; touches no file.
  CaptureResult<> prepare_canvas(std::uint32_t width, std::uint32_t height);

  // Telemetry: "hevc" or "h264" once the movie exists, and frames dropped while the encoder was busy.
  std::string codec() const;
  // Once the codec is chosen (prepare_canvas or the first frame): why HEVC
  // chosen in the settings records as H.264, for the take to say before it
  // starts; "" when nothing fell back.
  std::string fallback_note() const;
  // Writing the movie failed for good (a full disk): every later frame fails too.
  bool failed() const;
  std::uint64_t dropped_frames() const;

 private:
  CaptureResult<> finish_inner();
  CaptureResult<> open_handle();
  // The native layer's failure `text`, as a full disk when a write met one.
  CaptureError failure(const std::string& text) const;

  std::filesystem::path output_;
  const media::recording::RecordingNative* native_ = nullptr;  // set with handle_
  PivraVtEncoderImpl* handle_ = nullptr;
  std::uint32_t fps_;
  PivraVtEncoderOptions options_;
  bool finished_ = false;
};

}  // namespace pivra::capture
