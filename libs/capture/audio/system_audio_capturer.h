#pragma once
// System audio of a recording: what the desktop plays, taken from the monitor
// of the sound server's default output, normalised to 48 kHz stereo 16-bit,
// kept on the session clock by its own sample count (see track_aligner.h) and
// written to audio_sys.wav. submit also takes chunks from any other source.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "capture/audio/mic_capturer.h"
#include "capture/audio/notices.h"
#include "capture/audio/track_aligner.h"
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
  // read fails the start. A write refused later is reported through the
  // options' on_failure at once and again by stop; a stream lost goes on in
  // silence until it opens again (stream_restart.h).
  // One application's sound (its binary, application name or id); none or an
  // empty text: everything the default output plays. An application that plays
  // nothing at start falls back to all applications.
  void set_audio_app(std::optional<std::string> app);
  CaptureResult<> start();
  // The stream a start opens (with `app`: that application's sound), also opened ahead of a take (stream_preroll.h).
  static audio::PulseRequest stream_request(const AudioOptions& options, std::optional<std::string> app);
  CaptureResult<> stop();

  void submit(const PcmChunk& chunk);
  void submit(const AudioChunk& chunk);

  std::uint64_t frames_written() const;

 private:
  // `captured_ns`: the latest time the chunk's first sample can have been captured.
  void submit_locked(const PcmChunk& chunk, std::uint64_t captured_ns);
  // A gap the sound server reported in its stream.
  void hole(std::uint64_t frames, std::uint64_t captured_ns);
  void tick(std::uint64_t now_ns);
  // Sends a block to the writer; a refused one ends the writing with the writer's error.
  bool send_locked(std::vector<std::int16_t> block);
  void notice_locked(std::uint64_t t_ns, std::uint64_t frames);

  std::filesystem::path wav_path_;
  SessionClock clock_;
  std::shared_ptr<std::atomic<bool>> muted_;
  Options options_;
  std::optional<std::string> audio_app_;

  mutable std::mutex mutex_;  // guards everything below; submit runs on the monitor thread
  std::optional<wav::Sender<wav::SampleBlock>> sender_;
  std::optional<wav::WavWriter> writer_;
  std::optional<audio::TrackAligner> track_;
  bool received_ = false;  // a chunk came, or the sound server's output was read
  bool write_failed_ = false;
  std::optional<std::string> error_slot_;

  std::jthread monitor_;
};

static_assert(AudioCapturer<SystemAudioCapturer>);

}  // namespace pivra::capture
