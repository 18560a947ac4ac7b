#include "capture/audio/system_audio_capturer.h"

#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/thread_name.h"
#include "base/thread_raise/thread_raise.h"
#include "capture/audio/pcm.h"
#include "capture/audio/pulse_capture.h"
#include "capture/audio/stream_preroll.h"
#include "capture/audio/stream_restart.h"
#include "capture/audio/wav_errors.h"
#include "capture/diagnostics.h"

namespace pivra::capture {
namespace {

constexpr std::string_view kOutputHint = " (check the output device in the desktop's sound settings)";

// A monitor stream that cannot be set up is a capture failure, worded by where it failed.
CaptureError setup_error(const audio::PulseFailure& failure) {
  if (failure.stage == audio::PulseFailure::Stage::no_device) {
    return CaptureError::target_unavailable("no sound output device is available");
  }
  return CaptureError::other(fmt::format("system audio is unavailable: {}{}", failure.message(), kOutputHint));
}

std::uint64_t span_ns(std::uint64_t frames) { return frames * 1'000'000'000 / audio::kSystemRate; }

}  // namespace

SystemAudioCapturer::SystemAudioCapturer(std::filesystem::path wav_path, SessionClock clock,
                                         std::shared_ptr<std::atomic<bool>> muted, Options options)
    : wav_path_(std::move(wav_path)), clock_(clock), muted_(std::move(muted)), options_(std::move(options)) {
  if (!muted_) muted_ = std::make_shared<std::atomic<bool>>(false);
}

SystemAudioCapturer::~SystemAudioCapturer() { (void)stop(); }

audio::PulseRequest SystemAudioCapturer::stream_request(const AudioOptions& options, std::optional<std::string> app) {
  audio::PulseRequest request;
  request.device = audio::PulseRequest::Device::default_sink_monitor;
  request.format = audio::PulseFormat{audio::kSystemRate, audio::kSystemChannels, audio::SampleFormat::s16};
  request.server = options.server;
  request.setup_timeout = options.setup_timeout;
  request.stream_name = "Cobrune system audio";
  request.app = std::move(app);
  return request;
}

CaptureResult<> SystemAudioCapturer::start() {
  if (monitor_.joinable()) {
    monitor_.request_stop();
    monitor_.join();
  }
  {
    std::lock_guard lock(mutex_);
    // A previous writer of the same file finishes before the new one truncates it.
    track_.reset();
    sender_.reset();
    if (writer_) {
      auto previous = std::move(*writer_);
      writer_.reset();
      (void)std::move(previous).finish();
    }
    auto [sender, receiver] = wav::channel<wav::SampleBlock>();
    auto writer = wav::WavWriter::spawn(wav_path_, audio::kSystemRate, audio::kSystemChannels, std::move(receiver));
    if (!writer) return std::unexpected(wav_error(writer.error()));
    sender_ = std::move(sender);
    writer_ = std::move(*writer);
    track_.emplace(
        "system audio", audio::kSystemRate, audio::kSystemChannels,
        [this](std::vector<std::int16_t> block) { return send_locked(std::move(block)); },
        [this](std::uint64_t t_ns, std::uint64_t frames) { notice_locked(t_ns, frames); });
    received_ = false;
    write_failed_ = false;
    error_slot_.reset();
  }
  if (!options_.capture_server_output) return {};

  // The monitor thread reports its set-up once; the wait is bounded by the set-up time-out.
  std::promise<std::optional<CaptureError>> ready;
  auto ready_future = ready.get_future();
  monitor_ = std::jthread([this, ready = std::move(ready)](std::stop_token stop) mutable {
    // As the microphone's thread (a sound thread, short turns between waits).
    base::set_current_thread_name("pivra-sys-audio");
    base::make_current_thread_realtime();
    audio::PulseRequest request = stream_request(options_.audio, audio_app_);
    const auto on_data = [this](const std::uint8_t* data, std::size_t bytes) {
      const std::uint64_t frames = bytes / (2 * audio::kSystemChannels);
      if (frames == 0) return;
      // Its first sample was captured its own length before it arrived, at the latest.
      const std::uint64_t now = clock_.now_ns();
      const std::uint64_t captured = now > span_ns(frames) ? now - span_ns(frames) : 0;
      if (data == nullptr) {
        hole(frames, captured);
        return;
      }
      PcmChunk chunk;
      chunk.samples.resize(frames * audio::kSystemChannels);
      std::memcpy(chunk.samples.data(), data, chunk.samples.size() * 2);
      chunk.sample_rate = audio::kSystemRate;
      chunk.channels = audio::kSystemChannels;
      chunk.timestamp = std::max<std::uint64_t>(captured, 1);
      std::lock_guard lock(mutex_);
      submit_locked(chunk, chunk.timestamp);
    };
    auto capture = audio::open_stream(request, on_data);
    if (!capture && request.app) {
      log_line(fmt::format("system audio of the chosen apps failed, recording all apps: {}", capture.error().message()));
      request.app.reset();
      capture = audio::PulseCapture::open(request, on_data);
    }
    if (!capture) {
      ready.set_value(setup_error(capture.error()));
      return;
    }
    {
      // The output is being read from here on: an idle one gives silence, not "no data".
      std::lock_guard lock(mutex_);
      if (track_) track_->begin(clock_.now_ns());
      received_ = true;
    }
    ready.set_value(std::nullopt);
    const auto ticker = [this] { tick(clock_.now_ns()); };
    // The stream ended: the file keeps to the clock in silence, and the
    // stream opens again when it can: the sound server back after a restart,
    // or a chosen application playing again.
    audio::StreamRestart restart;
    restart.lost = [&](const std::string& why) {
      log_line(fmt::format("system audio: the stream ended ({}): silence until it is back", why));
      if (!request.app && options_.audio.on_interrupted) options_.audio.on_interrupted(true);
    };
    restart.back = [&] {
      log_line("system audio: the stream is back, the track goes on");
      if (!request.app && options_.audio.on_interrupted) options_.audio.on_interrupted(false);
    };
    audio::run_through_restarts(std::move(*capture), request, on_data, stop, ticker, restart);
  });
  if (auto failed = ready_future.get()) {
    monitor_.join();
    std::optional<wav::WavWriter> writer;
    {
      std::lock_guard lock(mutex_);
      track_.reset();
      sender_.reset();
      writer = std::exchange(writer_, std::nullopt);
    }
    if (writer) (void)std::move(*writer).finish();
    std::error_code ignored;
    std::filesystem::remove(wav_path_, ignored);
    return std::unexpected(*failed);
  }
  return {};
}

void SystemAudioCapturer::set_audio_app(std::optional<std::string> app) {
  if (app && app->empty()) app.reset();
  audio_app_ = std::move(app);
}

CaptureResult<> SystemAudioCapturer::stop() {
  if (monitor_.joinable()) {
    monitor_.request_stop();
    monitor_.join();
  }
  std::optional<wav::WavWriter> writer;
  std::optional<std::string> error;
  bool received = false;
  {
    std::lock_guard lock(mutex_);
    // The file runs to the stop, silence where the server delivered nothing.
    if (track_ && !write_failed_) track_->finish(clock_.now_ns());
    sender_.reset();
    writer = std::exchange(writer_, std::nullopt);
    error = std::exchange(error_slot_, std::nullopt);
    received = received_;
  }
  if (!writer) {
    if (error) return std::unexpected(CaptureError::other(*error));
    return {};
  }
  auto written = std::move(*writer).finish();
  if (!written) return std::unexpected(wav_error(written.error()));
  if (error) return std::unexpected(CaptureError::encoder(*error));
  if (*written == 0 || !received) {
    return std::unexpected(CaptureError::encoder("system audio captured no data (check the desktop's sound output)"));
  }
  return {};
}

void SystemAudioCapturer::submit(const AudioChunk& chunk) {
  PcmChunk pcm;
  pcm.samples.reserve(chunk.samples.size());
  for (float value : chunk.samples) pcm.samples.push_back(audio::system_sample_from_f32(value));
  pcm.timestamp = chunk.t_ns;
  pcm.sample_rate = chunk.sample_rate;
  pcm.channels = chunk.channels;
  submit(pcm);
}

void SystemAudioCapturer::submit(const PcmChunk& chunk) {
  std::lock_guard lock(mutex_);
  submit_locked(chunk, chunk.timestamp != 0 ? chunk.timestamp : clock_.now_ns());
}

bool SystemAudioCapturer::send_locked(std::vector<std::int16_t> block) {
  if (!sender_) return false;
  if (sender_->send(std::move(block))) return true;
  // The writer ended on an I/O error: finishing it gives the text (its header is patched).
  sender_.reset();
  // Its kind goes with it: a full disk is told as one, as the microphone's is.
  CaptureError error = CaptureError::other("I/O error: the system audio track could not be written");
  if (writer_) {
    auto finished = std::move(*writer_).finish();
    writer_.reset();
    if (!finished) error = wav_error(finished.error());
  }
  if (!write_failed_) {
    write_failed_ = true;
    if (!error_slot_) error_slot_ = error.message();
    if (options_.audio.on_failure) options_.audio.on_failure(error);
  }
  return false;
}

void SystemAudioCapturer::notice_locked(std::uint64_t t_ns, std::uint64_t frames) {
  if (!options_.audio.notices || !track_) return;
  const auto& s = track_->stats();
  options_.audio.notices({audio::AudioTrack::system, audio::kSystemChannels, static_cast<std::uint32_t>(frames),
                          audio::kSystemRate, t_ns, s.inserted_frames, s.silence_runs, s.resampled_frames});
}

void SystemAudioCapturer::submit_locked(const PcmChunk& chunk, std::uint64_t captured_ns) {
  if (chunk.samples.empty() || chunk.sample_rate == 0 || chunk.channels == 0 || !track_ || write_failed_) return;
  std::vector<std::int16_t> stereo = audio::to_system_format(chunk.samples, chunk.sample_rate, chunk.channels);
  if (stereo.size() < audio::kSystemChannels) return;
  received_ = true;
  if (muted_->load()) std::fill(stereo.begin(), stereo.end(), 0);
  track_->push(std::move(stereo), std::max<std::uint64_t>(captured_ns, 1));
}

void SystemAudioCapturer::hole(std::uint64_t frames, std::uint64_t captured_ns) {
  std::lock_guard lock(mutex_);
  if (track_ && !write_failed_) track_->push_hole(frames, captured_ns);
}

void SystemAudioCapturer::tick(std::uint64_t now_ns) {
  std::lock_guard lock(mutex_);
  if (track_ && !write_failed_) track_->tick(now_ns);
}

std::uint64_t SystemAudioCapturer::frames_written() const {
  std::lock_guard lock(mutex_);
  return track_ ? track_->stats().frames_written : 0;
}

}  // namespace pivra::capture
