#pragma once
// The microphone of a recording: the sound server's default input, in its own
// rate and channel count, written to audio_mic.wav by a WAV writer thread. The
// capture thread keeps the file on the session clock (silence where the server
// fell behind, samples dropped where it ran ahead) and writes zeros while
// muted, so the file keeps the recording's time.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "capture/audio/notices.h"
#include "capture/audio/pcm.h"
#include "capture/audio/pulse_capture.h"
#include "capture/clock.h"
#include "capture/error.h"
#include "capture/interfaces.h"

namespace pivra::capture {

struct MicFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  bool operator==(const MicFormat&) const = default;
};

struct AudioOptions {
  std::optional<std::string> server;  // unset: the session's sound server
  std::chrono::milliseconds setup_timeout{5000};
  audio::AudioNoticeSink notices;  // optional
  // Called once, on the capture thread, when a running capture fails (a
  // write of its file refused); optional, must not block.
  std::function<void(const CaptureError&)> on_failure;
  // Called on the capture thread when the running stream was lost because
  // the sound server went away (true; the track goes on in silence) and when
  // it flows again once the server is back (false); optional, must not block.
  std::function<void(bool interrupted)> on_interrupted;
};

class MicCapturer {
 public:
  MicCapturer(std::filesystem::path wav_path, SessionClock clock, std::shared_ptr<std::atomic<bool>> muted,
              AudioOptions options = {});
  MicCapturer(const MicCapturer&) = delete;
  MicCapturer& operator=(const MicCapturer&) = delete;
  // Stops a running capture and discards its result.
  ~MicCapturer();

  // Waits for the capture thread's set-up, at most about the set-up time-out.
  CaptureResult<> start();
  // Stops and joins the thread; its result (the WAV writer's or the no-data error).
  CaptureResult<> stop();
  std::optional<MicFormat> format() const { return format_; }
  // The stream a start opens, also opened ahead of a take (stream_preroll.h).
  static audio::PulseRequest stream_request(const AudioOptions& options);

 private:
  std::filesystem::path wav_path_;
  SessionClock clock_;
  std::shared_ptr<std::atomic<bool>> muted_;
  AudioOptions options_;
  std::optional<MicFormat> format_;
  std::jthread thread_;
  std::future<CaptureResult<>> result_;
};

static_assert(AudioCapturer<MicCapturer>);

}  // namespace pivra::capture
