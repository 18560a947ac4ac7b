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

std::expected<std::unique_ptr<PulsePlayback>, PulseFailure> PulsePlayback::open(const PulsePlaybackRequest& request) {
  const auto native = client();
  if (!native) return std::unexpected(native.error());
  return (*native)->open_playback(request);
}

std::expected<std::vector<PlaybackApp>, PulseFailure> list_playback_apps(const std::optional<std::string>& server,
                                                                          std::chrono::milliseconds timeout) {
  const auto native = client();
  if (!native) return std::unexpected(native.error());
  return (*native)->playback_apps(server, timeout);
}

SoundSources sound_sources(const std::optional<std::string>& server, std::chrono::milliseconds timeout) {
  const auto native = client();
  if (!native) return SoundSources{native.error().text};
  return (*native)->sound_sources(server, timeout);
}

std::unique_ptr<DriftResampler> module_drift_resampler(std::uint32_t rate, std::uint16_t channels) {
  const auto table = native::get<AudioNative>(kAudioModule);
  if (!table) return nullptr;
  return (*table)->drift_resampler(rate, channels);
}

SoundSources default_sound_sources() { return sound_sources(std::nullopt, std::chrono::seconds(2)); }

std::size_t bytes_per_sample(SampleFormat format) { return format == SampleFormat::f32 ? 4 : 2; }

}  // namespace pivra::capture::audio
