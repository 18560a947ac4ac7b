// What the application asks of the sound server, run in the sound server
// module. A module that cannot be loaded fails like a server that cannot be
// reached.

#include "capture/audio/audio_native.h"

namespace pivra::capture::audio {

namespace {

std::expected<const AudioNative*, PulseFailure> client() {
  const auto table = native::get<AudioNative>(kAudioModule);
  if (!table) return std::unexpected(PulseFailure{PulseFailure::Stage::connect, table.error()});
  return *table;
}

}  // namespace

std::expected<std::unique_ptr<PulseCapture>, PulseFailure> PulseCapture::open(const PulseRequest& request,
                                                                              PulseData on_data) {
  const auto native = client();
  if (!native) return std::unexpected(native.error());
  return (*native)->open_capture(request, std::move(on_data));
}

std::expected<std::vector<PlaybackApp>, PulseFailure> list_playback_apps(const std::optional<std::string>& server,
                                                                          std::chrono::milliseconds timeout) {
  const auto native = client();
  if (!native) return std::unexpected(native.error());
  return (*native)->playback_apps(server, timeout);
}

bool default_source_is_bluetooth(const std::optional<std::string>& server, std::chrono::milliseconds timeout) {
  const auto native = client();
  return native && (*native)->source_is_bluetooth(server, timeout);
}

std::size_t bytes_per_sample(SampleFormat format) { return format == SampleFormat::f32 ? 4 : 2; }

}  // namespace pivra::capture::audio

extern "C" bool pivra_default_mic_is_bluetooth(void) {
  return pivra::capture::audio::default_source_is_bluetooth(std::nullopt, std::chrono::seconds(2));
}
