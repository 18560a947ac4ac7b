#include "capture/audio/mic_capturer.h"

#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "capture/audio/pulse_capture.h"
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

// What the stream callback shares with the thread.
struct MicCallbackState {
  wav::Sender<wav::SampleBlock> samples;
  audio::AudioNoticeSink notices;
  SessionClock clock;
  std::uint64_t first_callback_ns = 0;
  std::uint64_t samples_written = 0;
  std::shared_ptr<std::atomic<bool>> muted;
  audio::SampleFormat format = audio::SampleFormat::s16;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;

  void on_buffer(const std::uint8_t* data, std::size_t bytes) {
    const std::uint64_t now_ns = clock.now_ns();
    if (first_callback_ns == 0) {
      first_callback_ns = std::max<std::uint64_t>(now_ns, 1);
    } else {
      const std::uint64_t target =
          audio::expected_position(now_ns, first_callback_ns, std::uint64_t{rate} * channels);
      if (target > samples_written &&
          audio::send_silence(target - samples_written, audio::kSilenceBlock,
                              [&](std::vector<std::int16_t> block) { return samples.send(std::move(block)); })) {
        samples_written = target;
      }
    }
    const std::size_t count = bytes / audio::bytes_per_sample(format);
    std::vector<std::int16_t> block(count, 0);
    if (data != nullptr && !muted->load()) {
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
    samples_written += count;
    if (notices) {
      notices({audio::AudioTrack::microphone, channels,
               static_cast<std::uint32_t>(count / std::max<std::uint16_t>(channels, 1)), rate, now_ns});
    }
    samples.send(std::move(block));
  }
};

// The thread body: set-up reported once on `setup`, then capture until stopped.
CaptureResult<> mic_thread_main(std::stop_token stop, std::filesystem::path path, SessionClock clock,
                                std::shared_ptr<std::atomic<bool>> muted, AudioOptions options,
                                std::promise<CaptureResult<MicFormat>> setup) {
  auto [sender, receiver] = wav::channel<wav::SampleBlock>();
  auto state = std::make_shared<MicCallbackState>();
  state->samples = std::move(sender);
  state->notices = options.notices;
  state->clock = clock;
  state->muted = std::move(muted);

  audio::PulseRequest request;
  request.device = audio::PulseRequest::Device::default_source;
  request.server = options.server;
  request.setup_timeout = options.setup_timeout;
  request.stream_name = "Cobrune microphone";
  auto capture = audio::PulseCapture::open(request, [state](const std::uint8_t* data, std::size_t bytes) {
    state->on_buffer(data, bytes);
  });
  if (!capture) {
    // Reported at start, not again at stop.
    setup.set_value(std::unexpected(setup_error(capture.error())));
    return {};
  }
  const auto& format = (*capture)->format();
  state->format = format.format;
  state->rate = format.rate;
  state->channels = format.channels;
  auto writer = wav::WavWriter::spawn(path, format.rate, format.channels, std::move(receiver));
  if (!writer) {
    setup.set_value(std::unexpected(wav_error(writer.error())));
    return {};
  }
  setup.set_value(MicFormat{format.rate, format.channels});

  const auto stream_error = (*capture)->run(stop);
  capture->reset();  // no more callbacks
  state->samples.reset();
  auto written = std::move(*writer).finish();
  if (!written) return std::unexpected(wav_error(written.error()));
  if (*written == 0) return std::unexpected(CaptureError::encoder(fmt::format("microphone captured no data{}", kMicHint)));
  if (stream_error) return std::unexpected(CaptureError::encoder("microphone capture error: " + *stream_error));
  return {};
}

}  // namespace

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
