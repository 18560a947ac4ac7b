#pragma once
// What a movie's composed sound will weigh, measured on a few stretches of it
// in the process: the stretches of the sound files mixed as the export mixes
// them, and encoded as its AAC track is. An encoder at a steady rate spends
// its rate on music and speech alike, but next to nothing on silence (an
// empty microphone track, a muted clip): neither the rate nor a guess tells
// which a take holds.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace pivra::media {

// A stretch of a sound file in a piece of the sample: `length_s` of the
// file from `from_s` on, at `gain`, `at_s` into its piece. What lies before
// the file's start or past its end is silence.
struct SoundStretch {
  std::filesystem::path file;
  double from_s = 0, at_s = 0, length_s = 0;
  float gain = 1;
};

// A piece of the sample: `length_s` of sound, its stretches summed (silence
// where none plays).
struct SoundPiece {
  double length_s = 0;
  std::vector<SoundStretch> stretches;
};

// What the pieces' sound took: the bytes of its AAC packets, and the
// mix's rate and channels, which a mix written as PCM keeps too.
struct EncodedSound {
  std::uint64_t aac_bytes = 0;
  std::uint32_t rate = 0, channels = 0;
};

// The pieces mixed and encoded one after the other as AAC at `kbps`, at the
// first file's rate with the most channels of any, as the export's mix
// keeps them; at 48 kHz stereo where `at_48k_stereo` (a mix whose music
// ducks under the voice resamples every file). Fails where a file does not
// open or decode, or where the media module does not load.
std::expected<EncodedSound, std::string> encoded_sound(const std::vector<SoundPiece>& pieces, std::uint32_t kbps,
                                                       bool at_48k_stereo = false);

// The module's side of it (media/sound_encode.cpp).
std::expected<EncodedSound, std::string> encode_sound_pieces(const std::vector<SoundPiece>& pieces, std::uint32_t kbps,
                                                             bool at_48k_stereo);

}  // namespace pivra::media
