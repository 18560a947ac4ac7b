#include "capture/audio/system_audio_capturer.h"

#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "capture/audio/pcm.h"
#include "capture/audio/pulse_capture.h"
#include "capture/audio/wav_errors.h"
#include "capture/diagnostics.h"
#include "base/saturating.h"

namespace pivra::capture {
namespace {

// Silence is filled in once the output was quiet this long, up to this far behind the clock,
// so that late buffers of the server rarely land after filled silence.
constexpr std::uint64_t kIdleNs = 300'000'000;
constexpr std::uint64_t kLagNs = 100'000'000;

}  // namespace

SystemAudioCapturer::SystemAudioCapturer(std::filesystem::path wav_path, SessionClock clock,
                                         std::shared_ptr<std::atomic<bool>> muted, Options options)
    : wav_path_(std::move(wav_path)), clock_(clock), muted_(std::move(muted)), options_(std::move(options)) {
  if (!muted_) muted_ = std::make_shared<std::atomic<bool>>(false);
}

SystemAudioCapturer::~SystemAudioCapturer() { (void)stop(); }

void SystemAudioCapturer::set_error(std::string text) {
  std::lock_guard lock(mutex_);
  if (!error_slot_) error_slot_ = std::move(text);
}

CaptureResult<> SystemAudioCapturer::start() {
  if (monitor_.joinable()) {
    monitor_.request_stop();
    monitor_.join();
  }
  {
    std::lock_guard lock(mutex_);
    start_ns_ = clock_.now_ns();
    // A previous writer of the same file finishes before the new one truncates it.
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
    started_ = false;
    first_t_ns_ = 0;
    frames_written_ = 0;
    inserted_ = dropped_ = 0;
    received_ = false;
    write_failed_ = false;
    error_slot_.reset();
  }
  if (!options_.capture_server_output) return {};

  // The monitor thread reports its set-up once; the wait is bounded by the set-up time-out.
  std::promise<std::optional<std::string>> ready;
  auto ready_future = ready.get_future();
  monitor_ = std::jthread([this, ready = std::move(ready)](std::stop_token stop) mutable {
    audio::PulseRequest request;
    request.device = audio::PulseRequest::Device::default_sink_monitor;
    request.format = audio::PulseFormat{audio::kSystemRate, audio::kSystemChannels, audio::SampleFormat::s16};
    request.server = options_.audio.server;
    request.setup_timeout = options_.audio.setup_timeout;
    request.stream_name = "Cobrune system audio";
    request.app = audio_app_;
    const auto on_data = [this](const std::uint8_t* data, std::size_t bytes) {
      PcmChunk chunk;
      chunk.samples.resize(bytes / 2);
      if (data != nullptr) std::memcpy(chunk.samples.data(), data, chunk.samples.size() * 2);
      chunk.sample_rate = audio::kSystemRate;
      chunk.channels = audio::kSystemChannels;
      // Stamped with the time of its first sample.
      const std::uint64_t frames = chunk.samples.size() / audio::kSystemChannels;
      const std::uint64_t span_ns = frames * 1'000'000'000 / audio::kSystemRate;
      const std::uint64_t now = clock_.now_ns();
      chunk.timestamp = std::max<std::uint64_t>(now > span_ns ? now - span_ns : 0, 1);
      submit(chunk);
    };
    auto capture = audio::PulseCapture::open(request, on_data);
    if (!capture && request.app) {
      log_line(fmt::format("system audio of the chosen apps failed, recording all apps: {}", capture.error().message()));
      request.app.reset();
      capture = audio::PulseCapture::open(request, on_data);
    }
    if (!capture) {
      ready.set_value(fmt::format("system audio is unavailable: {} (check the output device in the desktop's sound settings)",
                                  capture.error().message()));
      return;
    }
    ready.set_value(std::nullopt);
    const auto tick = [this] { keep_time(clock_.now_ns(), kIdleNs, kLagNs); };
    if (auto failed = (*capture)->run(stop, tick)) {
      // The stream ended: keep the file on the clock. A chosen application
      // closing its stream is not an error; losing the whole output is.
      log_line("system audio capture error: " + *failed);
      if (!request.app && !stop.stop_requested()) {
        set_error("system audio capture error: " + *failed);
        if (options_.audio.on_failure) options_.audio.on_failure(CaptureError::encoder("system audio capture error: " + *failed));
      }
      capture->reset();
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        tick();
      }
    }
    keep_time(clock_.now_ns(), 0, 0);  // up to the stop
  });
  if (auto failed = ready_future.get()) {
    monitor_.join();
    std::optional<wav::WavWriter> writer;
    {
      std::lock_guard lock(mutex_);
      sender_.reset();
      writer = std::exchange(writer_, std::nullopt);
    }
    if (writer) (void)std::move(*writer).finish();
    std::error_code ignored;
    std::filesystem::remove(wav_path_, ignored);
    return std::unexpected(CaptureError::encoder(*failed));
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
  submit_locked(chunk);
}

bool SystemAudioCapturer::send_locked(std::vector<std::int16_t> block) {
  if (!sender_) return false;
  if (sender_->send(std::move(block))) return true;
  // The writer ended on an I/O error: finishing it gives the text (its header is patched).
  sender_.reset();
  std::string text = "I/O error: the system audio track could not be written";
  if (writer_) {
    auto finished = std::move(*writer_).finish();
    writer_.reset();
    if (!finished) text = wav_error(finished.error()).message();
  }
  if (!write_failed_) {
    write_failed_ = true;
    if (!error_slot_) error_slot_ = text;
    if (options_.audio.on_failure) options_.audio.on_failure(CaptureError::other(text));
  }
  return false;
}

void SystemAudioCapturer::notice_locked(std::uint64_t t_ns, std::uint64_t frames) {
  if (!options_.audio.notices) return;
  options_.audio.notices({audio::AudioTrack::system, audio::kSystemChannels, static_cast<std::uint32_t>(frames),
                          audio::kSystemRate, t_ns, inserted_, dropped_});
}

void SystemAudioCapturer::submit_locked(const PcmChunk& chunk) {
  if (chunk.samples.empty() || chunk.sample_rate == 0 || chunk.channels == 0 || !sender_) return;
  const std::uint64_t t = chunk.timestamp != 0 ? chunk.timestamp : clock_.now_ns();
  std::vector<std::int16_t> stereo = audio::to_system_format(chunk.samples, chunk.sample_rate, chunk.channels);
  const std::uint64_t frames = stereo.size() / audio::kSystemChannels;
  if (frames == 0) return;
  const auto send = [&](std::vector<std::int16_t> block) { return send_locked(std::move(block)); };
  std::uint64_t skip = 0;  // frames dropped from the front: the track ran ahead of the clock
  if (!started_) {
    started_ = true;
    first_t_ns_ = std::max<std::uint64_t>(t, 1);
  } else {
    const std::int64_t correction = audio::clock_correction(frames_written_, t, first_t_ns_, audio::kSystemRate);
    if (correction > 0) {
      const auto gap = static_cast<std::uint64_t>(correction);
      if (!audio::send_silence(gap * audio::kSystemChannels, audio::kSilenceBlock * audio::kSystemChannels, send)) return;
      frames_written_ = base::add_sat(frames_written_, gap);
      inserted_ = base::add_sat(inserted_, gap);
    } else if (correction < 0) {
      skip = std::min<std::uint64_t>(static_cast<std::uint64_t>(-correction), frames);
      dropped_ = base::add_sat(dropped_, skip);
    }
  }
  received_ = true;
  if (skip == frames) return;
  stereo.erase(stereo.begin(), stereo.begin() + static_cast<std::ptrdiff_t>(skip * audio::kSystemChannels));
  if (muted_->load()) std::fill(stereo.begin(), stereo.end(), 0);
  if (!send(std::move(stereo))) return;
  frames_written_ = base::add_sat(frames_written_, frames - skip);
  notice_locked(t + skip * 1'000'000'000 / audio::kSystemRate, frames - skip);
}

void SystemAudioCapturer::keep_time(std::uint64_t now_ns, std::uint64_t idle_ns, std::uint64_t lag_ns) {
  std::lock_guard lock(mutex_);
  if (!sender_) return;
  if (!started_) {
    if (now_ns < start_ns_ + idle_ns) return;
    started_ = true;
    first_t_ns_ = std::max<std::uint64_t>(start_ns_, 1);
  }
  const std::uint64_t written_until = audio::position_ns(frames_written_, first_t_ns_, audio::kSystemRate);
  if (now_ns < written_until + idle_ns || now_ns < lag_ns) return;
  const std::uint64_t target = audio::expected_position(now_ns - lag_ns, first_t_ns_, audio::kSystemRate);
  if (target <= frames_written_) return;
  // A row for the silence too, so that the timeline knows where the file starts and what it holds.
  const std::uint64_t from_ns = audio::position_ns(frames_written_, first_t_ns_, audio::kSystemRate);
  const std::uint64_t gap = target - frames_written_;
  if (!audio::send_silence(gap * audio::kSystemChannels, audio::kSilenceBlock * audio::kSystemChannels,
                           [&](std::vector<std::int16_t> block) { return send_locked(std::move(block)); }))
    return;
  frames_written_ = target;
  received_ = true;  // the output was read; it was quiet
  notice_locked(from_ns, gap);
}

std::uint64_t SystemAudioCapturer::frames_written() const {
  std::lock_guard lock(mutex_);
  return frames_written_;
}

}  // namespace pivra::capture
