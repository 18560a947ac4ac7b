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
  // Frames of the track so far that keeping it on the session clock inserted as silence or dropped.
  std::uint64_t inserted_total = 0;
  std::uint64_t dropped_total = 0;
  bool operator==(const AudioSampleNotice&) const = default;
};

// Called on the capture thread; must not block.
using AudioNoticeSink = std::function<void(const AudioSampleNotice&)>;

}  // namespace pivra::capture::audio
