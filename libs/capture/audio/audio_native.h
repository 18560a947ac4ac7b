#pragma once
// The sound server module's table (base/native_module.h): libpulse, with
// libsndfile and its codecs behind it, and libswresample's drift resampler,
// with libavutil and the hardware-decode libraries behind that, are loaded
// with the first capture or question to the sound server, not when the
// application starts.

#include "base/native_module.h"
#include "capture/audio/drift_resampler.h"
#include "capture/audio/pulse_client.h"

namespace pivra::capture::audio {

struct AudioNative {
  static constexpr const char* kEntry = "pivra_audio_native_v4";
  decltype(&open_pulse_capture) open_capture;
  decltype(&pulse_playback_apps) playback_apps;
  decltype(&pulse_sound_sources) sound_sources;
  DriftResamplerFactory drift_resampler;
  decltype(&open_pulse_playback) open_playback;
};

inline constexpr native::ModuleFile kAudioModule{"cobrune-audio.so", "the sound server module", "pivra_audio_module_attach_v1"};

}  // namespace pivra::capture::audio
