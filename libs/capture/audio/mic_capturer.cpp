#include "capture/audio/mic_capturer.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/thread_name.h"
#include "base/thread_raise/thread_raise.h"
#include "capture/audio/pulse_capture.h"
#include "capture/audio/stream_preroll.h"
#include "capture/audio/stream_restart.h"
#include "capture/diagnostics.h"
#include "capture/audio/track_aligner.h"
#include "capture/audio/wav_errors.h"
#include "capture/wav/wav_writer.h"

namespace pivra::capture {
namespace {

using audio::PulseFailure;

constexpr std::string_view kMicHint = " (check the microphone in the desktop's sound settings)";

CaptureError setup_error(const PulseFailure& failure) {
  switch (failure.stage) {
    case PulseFailure::Stage::no_device:
    case PulseFailure::Stage::no_app:
      return CaptureError::target_unavailable("no microphone device is available");
    case PulseFailure::Stage::connect:
    case PulseFailure::Stage::device_info:
      return CaptureError::other(fmt::format("could not open the default microphone input: {}{}", failure.message(), kMicHint));
    case PulseFailure::Stage::create_stream:
      return CaptureError::encoder("failed to create microphone capture stream: " + failure.message());
    case PulseFailure::Stage::start_stream:
      break;
  }
  return CaptureError::encoder("failed to start microphone capture: " + failure.message());
}

// What the stream callback shares with the thread; the callback runs on it too.
struct MicCallbackState {
  wav::Sender<wav::SampleBlock> samples;
  std::optional<wav::WavWriter>* writer = nullptr;
  audio::AudioNoticeSink notices;
  std::function<void(const CaptureError&)> on_failure;
  SessionClock clock;
  std::optional<audio::TrackAligner> track;
  bool delivered = false;  // the server sent at least one block
  std::optional<CaptureError> failure;
  std::shared_ptr<std::atomic<bool>> muted;
  audio::SampleFormat format = audio::SampleFormat::s16;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;

  // The first failure ends the capture's writing and is reported at once.
  void fail(CaptureError error) {
    if (failure) return;
    failure = error;
    if (on_failure) on_failure(error);
  }

  // A refused block means the writer stopped on an I/O error: take its text.
  void write_failed() {
    if (failure) return;
    samples.reset();
    CaptureError error = CaptureError::other("I/O error: the microphone track could not be written");
    if (writer && *writer) {
      auto finished = std::move(**writer).finish();
      writer->reset();
      if (!finished) error = wav_error(finished.error());
    }
    fail(std::move(error));
  }

  bool send(std::vector<std::int16_t> block) {
    if (failure) return false;
    if (samples.send(std::move(block))) return true;
    write_failed();
    return false;
  }

  // Once the stream's format is known, at `start_ns` on the session clock.
  void begin(const audio::PulseFormat& f, std::uint64_t start_ns) {
    format = f.format;
    rate = f.rate;
    channels = f.channels;
    track.emplace(
        "microphone", rate, channels, [this](std::vector<std::int16_t> block) { return send(std::move(block)); },
        [this](std::uint64_t t_ns, std::uint64_t frames) {
          if (!notices) return;
          const auto& s = track->stats();
          notices({audio::AudioTrack::microphone, channels, static_cast<std::uint32_t>(frames), rate, t_ns,
                   s.inserted_frames, s.silence_runs, s.resampled_frames});
        });
    track->begin(start_ns);
  }

  void on_buffer(const std::uint8_t* data, std::size_t bytes) {
    if (failure || !track) return;
    const std::uint64_t now_ns = clock.now_ns();
    const std::size_t count = bytes / audio::bytes_per_sample(format) / channels * channels;
    const std::uint64_t frames = count / channels;
    if (frames == 0) return;
    delivered = true;
    // The block's first sample was captured its own length before it arrived, at the latest.
    const std::uint64_t span_ns = frames * 1'000'000'000 / rate;
    const std::uint64_t captured_ns = now_ns > span_ns ? now_ns - span_ns : 0;
    if (data == nullptr) {
      track->push_hole(frames, captured_ns);
      return;
    }
    std::vector<std::int16_t> block(count, 0);
    if (!muted->load()) {
      for (std::size_t i = 0; i < count; ++i) {
        if (format == audio::SampleFormat::f32) {
          float value;
          std::memcpy(&value, data + i * 4, 4);
          block[i] = audio::mic_sample_from_f32(value);
        } else {
          std::memcpy(&block[i], data + i * 2, 2);
        }
      }
    }
    track->push(std::move(block), captured_ns);
  }
};

// The thread body: set-up reported once on `setup`, then capture until stopped.
CaptureResult<> mic_thread_main(std::stop_token stop, std::filesystem::path path, SessionClock clock,
                                std::shared_ptr<std::atomic<bool>> muted, AudioOptions options,
                                std::promise<CaptureResult<MicFormat>> setup) {
  // The server keeps what the stream has not taken for a while only: kept
  // from a core (a hog in the application's session above all), the thread
  // takes it too late and the take's sound has a hole there.
  base::set_current_thread_name("pivra-mic");
  base::make_current_thread_realtime();
  auto [sender, receiver] = wav::channel<wav::SampleBlock>();
  auto state = std::make_shared<MicCallbackState>();
  state->samples = std::move(sender);
  state->notices = options.notices;
  state->on_failure = options.on_failure;
  state->clock = clock;
  state->muted = std::move(muted);

  const audio::PulseData on_data = [state](const std::uint8_t* data, std::size_t bytes) {
    state->on_buffer(data, bytes);
  };
  auto capture = audio::open_stream(MicCapturer::stream_request(options), on_data);
  if (!capture) {
    // Reported at start, not again at stop.
    setup.set_value(std::unexpected(setup_error(capture.error())));
    return {};
  }
  const auto& format = (*capture)->format();
  state->begin(format, clock.now_ns());
  auto spawned = wav::WavWriter::spawn(path, format.rate, format.channels, std::move(receiver));
  if (!spawned) {
    setup.set_value(std::unexpected(wav_error(spawned.error())));
    return {};
  }
  std::optional<wav::WavWriter> writer = std::move(*spawned);
  state->writer = &writer;
  setup.set_value(MicFormat{format.rate, format.channels});

  // A sound server that goes away mid-take does not end it: the track goes
  // on in silence and the stream opens again once the server is back.
  audio::StreamRestart restart;
  restart.lost = [&](const std::string& why) {
    log_line(fmt::format("microphone: the sound server went away ({}): silence until it is back", why));
    if (options.on_interrupted) options.on_interrupted(true);
  };
  restart.back = [&] {
    log_line("microphone: the sound server is back, the track goes on");
    if (options.on_interrupted) options.on_interrupted(false);
  };
  audio::run_through_restarts(std::move(*capture), MicCapturer::stream_request(options), on_data, stop,
                              [&] { state->track->tick(clock.now_ns()); }, restart);
  // No more callbacks from here.
  // The file runs to the stop, silence where the server delivered nothing.
  if (!state->failure) state->track->finish(clock.now_ns());
  state->samples.reset();
  if (state->failure) return std::unexpected(*state->failure);
  auto written = std::move(*writer).finish();
  if (!written) return std::unexpected(wav_error(written.error()));
  if (*written == 0 || !state->delivered) {
    return std::unexpected(CaptureError::encoder(fmt::format("microphone captured no data{}", kMicHint)));
  }
  return {};
}

}  // namespace

audio::PulseRequest MicCapturer::stream_request(const AudioOptions& options) {
  audio::PulseRequest request;
  request.device = audio::PulseRequest::Device::default_source;
  request.server = options.server;
  request.setup_timeout = options.setup_timeout;
  request.stream_name = "Cobrune microphone";
  return request;
}

MicCapturer::MicCapturer(std::filesystem::path wav_path, SessionClock clock, std::shared_ptr<std::atomic<bool>> muted,
                         AudioOptions options)
    : wav_path_(std::move(wav_path)), clock_(clock), muted_(std::move(muted)), options_(std::move(options)) {
  if (!muted_) muted_ = std::make_shared<std::atomic<bool>>(false);
}

MicCapturer::~MicCapturer() { (void)stop(); }

CaptureResult<> MicCapturer::start() {
  // A capture still running is stopped, not left behind writing the same file.
  (void)stop();
  std::promise<CaptureResult<MicFormat>> setup;
  auto setup_result = setup.get_future();
  std::packaged_task<CaptureResult<>(std::stop_token)> body(
      [path = wav_path_, clock = clock_, muted = muted_, options = options_,
       setup = std::move(setup)](std::stop_token stop) mutable {
        try {
          return mic_thread_main(stop, std::move(path), clock, std::move(muted), std::move(options), std::move(setup));
        } catch (...) {
          return CaptureResult<>(std::unexpected(CaptureError::encoder("microphone capture thread panicked")));
        }
      });
  result_ = body.get_future();
  thread_ = std::jthread(std::move(body));

  CaptureResult<MicFormat> reported = std::unexpected(CaptureError::encoder("microphone capture thread exited unexpectedly"));
  try {
    reported = setup_result.get();
  } catch (const std::future_error&) {
    thread_.detach();
    result_ = {};
    return std::unexpected(reported.error());
  }
  if (!reported) {
    thread_.join();
    result_ = {};
    return std::unexpected(reported.error());
  }
  format_ = *reported;
  return {};
}

CaptureResult<> MicCapturer::stop() {
  if (!thread_.joinable()) return {};
  thread_.request_stop();
  thread_.join();
  if (!result_.valid()) return {};
  return result_.get();
}

}  // namespace pivra::capture
