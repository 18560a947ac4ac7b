#pragma once
// One record stream from the sound server (PulseAudio, or PipeWire's Pulse
// service) on the calling thread: open connects and sets the stream up within
// a deadline, so a hung or missing server ends with an error instead of a wait;
// run pumps the stream until a stop is requested.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace pivra::capture::audio {

enum class SampleFormat { f32, s16 };

struct PulseFormat {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::s16;
};

struct PulseRequest {
  enum class Device { default_source, default_sink_monitor };
  Device device = Device::default_source;
  // Set: the server converts to this. Unset: the device's own rate and channels,
  // in its own sample format when that is f32 or s16, else f32.
  std::optional<PulseFormat> format;
  std::optional<std::string> server;  // unset: the usual lookup (PULSE_SERVER, the session's server)
  // With the sink monitor: only this application's playback stream, found by
  // its binary name, application name or application id.
  std::optional<std::string> app;
  std::chrono::milliseconds setup_timeout{5000};
  std::string stream_name = "Cobrune";
};

// Where set-up failed, so that each capturer can word its own error.
struct PulseFailure {
  enum class Stage { no_device, no_app, connect, device_info, create_stream, start_stream };
  Stage stage;
  std::string text;

  const std::string& message() const { return text; }
};

// Each block of interleaved samples as it arrives, on the thread that runs
// the capture; null data is a gap of that many bytes the server reported.
using PulseData = std::function<void(const std::uint8_t* data, std::size_t bytes)>;

class PulseCapture {
 public:
  // Runs in the sound server module (audio_native.h), loaded with the first
  // capture; a module that cannot be loaded fails at the connect stage.
  static std::expected<std::unique_ptr<PulseCapture>, PulseFailure> open(const PulseRequest& request,
                                                                         PulseData on_data);
  virtual ~PulseCapture() = default;
  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  virtual const PulseFormat& format() const = 0;

  // Pumps until `stop` is requested or the stream fails; the failure's text, if
  // any. Blocks reach the data callback only from here. `tick` (optional)
  // runs between pumps, at least every 100 ms.
  virtual std::optional<std::string> run(std::stop_token stop, const std::function<void()>& tick) = 0;
  std::optional<std::string> run(std::stop_token stop) { return run(std::move(stop), {}); }

 protected:
  PulseCapture() = default;
};

std::size_t bytes_per_sample(SampleFormat format);

// One playback stream of the sound server, by who plays it.
struct PlaybackApp {
  std::string id;        // the binary, else the application id, else its name: what `PulseRequest::app` finds
  std::string name;      // the application name, else the id
  std::int32_t pid = 0;  // 0 when the stream does not say
};
// The streams playing now, in the server's order; an error when the server
// cannot be reached or does not answer within `timeout`.
std::expected<std::vector<PlaybackApp>, PulseFailure> list_playback_apps(const std::optional<std::string>& server,
                                                                          std::chrono::milliseconds timeout);

// What the sound server offers a take before it starts: whether it answers,
// and whether it has a default input (the microphone) and a default output
// (whose monitor is the system audio).
struct SoundSources {
  std::optional<std::string> unreachable;  // why the server did not answer
  bool input = false;
  bool output = false;
  bool input_is_bluetooth = false;  // the default input's "device.bus"
};
SoundSources sound_sources(const std::optional<std::string>& server, std::chrono::milliseconds timeout);

// The default server's, within two seconds.
SoundSources default_sound_sources();

}  // namespace pivra::capture::audio
