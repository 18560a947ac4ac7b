#pragma once
// What the audio capturers tell the recording thread about each written block.

#include <cstdint>
#include <functional>

namespace pivra::capture::audio {

enum class AudioTrack { microphone, system };

struct AudioSampleNotice {
  AudioTrack track = AudioTrack::microphone;
  std::uint16_t channels = 0;
  std::uint32_t frames = 0;
  std::uint32_t sample_rate = 0;
  std::uint64_t t_ns = 0;
  // Keeping the track on the session clock so far: frames of silence put
  // where the server delivered nothing, in how many runs, and frames the
  // drift compensation added (positive) or took out (negative).
  std::uint64_t inserted_total = 0;
  std::uint64_t silence_runs = 0;
  std::int64_t resampled_total = 0;
  bool operator==(const AudioSampleNotice&) const = default;
};

// Called on the capture thread; must not block.
using AudioNoticeSink = std::function<void(const AudioSampleNotice&)>;

}  // namespace pivra::capture::audio
