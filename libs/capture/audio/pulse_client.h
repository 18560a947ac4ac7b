#pragma once
// The sound server's client (libpulse), run in the sound server module
// (audio_native.h); the rest of the application calls pulse_capture.h.

#include "capture/audio/pulse_capture.h"
#include "capture/audio/pulse_playback.h"

namespace pivra::capture::audio {

std::expected<std::unique_ptr<PulseCapture>, PulseFailure> open_pulse_capture(const PulseRequest& request,
                                                                               PulseData on_data);
std::expected<std::vector<PlaybackApp>, PulseFailure> pulse_playback_apps(const std::optional<std::string>& server,
                                                                           std::chrono::milliseconds timeout);
std::expected<std::unique_ptr<PulsePlayback>, PulseFailure> open_pulse_playback(const PulsePlaybackRequest& request);
SoundSources pulse_sound_sources(const std::optional<std::string>& server, std::chrono::milliseconds timeout);

}  // namespace pivra::capture::audio
