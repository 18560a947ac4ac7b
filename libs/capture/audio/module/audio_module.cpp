// cobrune-audio.so: the sound server's client (libpulse) and the drift
// resampler (libswresample), loaded by
// capture/audio/pulse_native.cpp with the first capture or question. It
// links its libraries into itself with their symbols kept inside; only the
// entries below are exported.

#include "base/native_module.h"
#include "capture/audio/audio_native.h"

namespace {

using namespace pivra::capture::audio;

constexpr AudioNative kAudio{
    .open_capture = &open_pulse_capture,
    .playback_apps = &pulse_playback_apps,
    .sound_sources = &pulse_sound_sources,
    .drift_resampler = &swr_drift_resampler,
    .open_playback = &open_pulse_playback,
};

}  // namespace

// The module's own copy of the diagnostic log hands its lines to the process's.
PIVRA_MODULE_ENTRY void pivra_audio_module_attach_v1(const pivra::native::Host* host) {
  pivra::native::forward_log_to_host(host);
}

PIVRA_MODULE_ENTRY const void* pivra_audio_native_v4() { return &kAudio; }
