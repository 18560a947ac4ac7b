#pragma once
// What a media file holds, asked of its demuxer and decoders in the media
// module: the best picture and sound streams, their codecs, the picture's
// size as shown (its display matrix applied: a phone's portrait take stands
// upright), its frame rate, the length the container states, and whether
// each stream asked about gives a first frame, however many packets its
// decoder takes for one (AAC and Vorbis give none for their first).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "media/display_orientation.h"

namespace pivra::media {

struct StreamFacts {
  std::string codec;  // the decoder's short name ("h264", "aac")
  // The picture as shown: the coded size turned by `orientation`.
  std::uint32_t width = 0, height = 0;
  DisplayOrientation orientation;
  std::optional<float> fps;  // the average rate, else the stream's base rate
  std::uint32_t sample_rate = 0, channels = 0;
  bool decodes = false;  // a frame came out of its decoder (when asked)
};

struct MediaFacts {
  std::optional<std::uint64_t> duration_ms;  // as the container states it
  std::optional<StreamFacts> picture, sound;
};

struct FactsAsk {
  bool decode_picture = false, decode_sound = false;
  // The whole probe is given up after this (a file that hangs its demuxer).
  std::chrono::milliseconds limit{2000};
};

// Why a file gave no facts: FFmpeg's text ("Invalid data found when
// processing input"), "not a file", or the media module's failure to load;
// or the limit ran out.
struct FactsFailure {
  bool timed_out = false;
  std::string detail;
};

// The facts of a regular file, opened through the file protocol alone.
std::expected<MediaFacts, FactsFailure> media_facts(const std::filesystem::path& path, const FactsAsk& ask);

// Where the last packet of the best stream of the kind ends (ms), reading
// from `from_ms` on (the file's start without it); none when none is there.
std::optional<std::uint64_t> last_packet_end_ms(const std::filesystem::path& path, bool picture,
                                                std::optional<std::uint64_t> from_ms, std::chrono::milliseconds limit);

// The module's side of them (media/media_facts_ffmpeg.cpp).
std::expected<MediaFacts, FactsFailure> read_media_facts(const std::filesystem::path& path, const FactsAsk& ask);
std::optional<std::uint64_t> read_last_packet_end_ms(const std::filesystem::path& path, bool picture,
                                                     std::optional<std::uint64_t> from_ms,
                                                     std::chrono::milliseconds limit);

}  // namespace pivra::media
