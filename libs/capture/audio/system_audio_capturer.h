#pragma once
// System audio of a recording: what the desktop plays, taken from the monitor
// of the sound server's default output, normalised to 48 kHz stereo 16-bit,
// kept on the session clock (silence for gaps, samples dropped where it ran
// ahead) and written to
// audio_sys.wav. submit also takes chunks from any other source.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/audio/mic_capturer.h"
#include "capture/audio/notices.h"
#include "capture/clock.h"
#include "capture/error.h"
#include "capture/interfaces.h"
#include "capture/types.h"
#include "capture/wav/wav_writer.h"

namespace pivra::capture {

class SystemAudioCapturer {
 public:
  struct Options {
    AudioOptions audio;
    // Off: only chunks handed to submit are written (the sound server is not read).
    bool capture_server_output = true;
  };

  SystemAudioCapturer(std::filesystem::path wav_path, SessionClock clock, std::shared_ptr<std::atomic<bool>> muted,
                      Options options);
  SystemAudioCapturer(std::filesystem::path wav_path, SessionClock clock, std::shared_ptr<std::atomic<bool>> muted)
      : SystemAudioCapturer(std::move(wav_path), clock, std::move(muted), Options{}) {}
  SystemAudioCapturer(const SystemAudioCapturer&) = delete;
  SystemAudioCapturer& operator=(const SystemAudioCapturer&) = delete;
  ~SystemAudioCapturer();

  // Starts the writer and the monitor stream; a sound server that cannot be
  // read fails the start. A stream lost or a write refused later is reported
  // through the options' on_failure at once and again by stop.
  // One application's sound (its binary, application name or id); none or an
  // empty text: everything the default output plays. An application that plays
  // nothing at start falls back to all applications.
  void set_audio_app(std::optional<std::string> app);
  CaptureResult<> start();
  CaptureResult<> stop();

  void submit(const PcmChunk& chunk);
  void submit(const AudioChunk& chunk);

  std::uint64_t frames_written() const;

 private:
  void submit_locked(const PcmChunk& chunk);
  // The sound server sends nothing while the output is idle: keep the file on the clock with silence.
  void keep_time(std::uint64_t now_ns, std::uint64_t idle_ns, std::uint64_t lag_ns);
  void set_error(std::string text);
  // Sends a block to the writer; a refused one ends the writing with the writer's error.
  bool send_locked(std::vector<std::int16_t> block);
  void notice_locked(std::uint64_t t_ns, std::uint64_t frames);

  std::filesystem::path wav_path_;
  SessionClock clock_;
  std::shared_ptr<std::atomic<bool>> muted_;
  Options options_;
  std::optional<std::string> audio_app_;

  mutable std::mutex mutex_;  // guards everything below; submit runs on the monitor thread
  std::uint64_t start_ns_ = 0;
  bool started_ = false;
  std::uint64_t first_t_ns_ = 0;
  std::optional<wav::Sender<wav::SampleBlock>> sender_;
  std::optional<wav::WavWriter> writer_;
  std::uint64_t frames_written_ = 0;
  std::uint64_t inserted_ = 0;
  std::uint64_t dropped_ = 0;
  bool received_ = false;
  bool write_failed_ = false;
  std::optional<std::string> error_slot_;

  std::jthread monitor_;
};

static_assert(AudioCapturer<SystemAudioCapturer>);

}  // namespace pivra::capture
