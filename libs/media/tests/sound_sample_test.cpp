// The sound of a size sample measured in the process: its stretches of the
// sound files, mixed and encoded, weigh what the converter's AAC encoder
// writes for the same stretch of the file.
#include "media/sound_sample.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "media/frame_seeker.h"
#include "media/testing/media_probe.h"

namespace {
using namespace pivra::media;
namespace media_testing = pivra::media::testing;
using media_testing::TempDir;
namespace fs = std::filesystem;

// The bytes of the sound packets of `file`.
double sound_packet_bytes(const fs::path& file) {
  double bytes = 0;
  for (const MoviePacket& p : movie_packets(file))
    if (!p.video) bytes += double(p.bytes);
  return bytes;
}

TEST(SoundSample, StretchesWeighWhatTheConvertersEncoderWritesForThem) {
  TempDir dir;
  // A microphone's take: 3 s of a silent room, then 3 s of music (a chord
  // over a beat, a little noise).
  const fs::path take = dir / "take.wav";
  ASSERT_TRUE(media_testing::run_capture(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono,atrim=duration=3", "-f", "lavfi",
       "-i",
       "aevalsrc='0.2*sin(2*PI*220*t)+0.15*sin(2*PI*277*t)+0.1*sin(2*PI*330*t)*lt(mod(t,0.5),0.25)"
       "+0.02*(random(0)-0.5)':s=48000:d=3",
       "-filter_complex", "[0:a][1:a]concat=n=2:v=0:a=1", "-c:a", "pcm_s16le", take.string()}));
  const struct {
    const char* name;
    SoundStretch stretch;
    double piece_s;
    // What the converter encodes of the take: its stretch from `from_s`.
    double from_s, length_s;
  } cases[] = {
      {"the silent room", {take, 0, 0, 2}, 2, 0, 2},
      {"the music, found past the silence", {take, 3.5, 0, 2}, 2, 3.5, 2},
      {"across the music's start", {take, 2, 0, 2}, 2, 2, 2},
      {"past the file's end: silence", {take, 5, 0, 3}, 3, 5, 3},
      {"later in its piece, silence before it", {take, 3.5, 1, 2}, 3, 3.5, 2},
      {"the music muted", {take, 3.5, 0, 2, 0}, 2, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = encoded_sound({SoundPiece{c.piece_s, {c.stretch}}}, 192);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->rate, 48'000u);
    EXPECT_EQ(got->channels, 1u);
    const fs::path written = dir / "converter.m4a";
    ASSERT_TRUE(media_testing::run_capture({"ffmpeg", "-v", "error", "-y", "-ss", fmt::format("{:.3f}", c.from_s), "-t",
                                      fmt::format("{:.3f}", c.length_s), "-i", take.string(), "-c:a", "aac", "-b:a",
                                      "192k", written.string()}));
    const double want = sound_packet_bytes(written);
    // Silence weighs some 550 bytes a second, music the rate's 24,000.
    EXPECT_NEAR(double(got->aac_bytes), want, 0.15 * want + 1500) << got->aac_bytes << " for " << want;
  }
}

// The pieces follow one another in one stream, each its own length of
// sound: two silent pieces and one of music weigh what the music does.
TEST(SoundSample, PiecesAreEncodedOneAfterAnother) {
  TempDir dir;
  const fs::path tone = dir / "tone.wav", quiet = dir / "quiet.wav";
  ASSERT_TRUE(media_testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "sine=frequency=440:sample_rate=44100:duration=4", "-ac", "2", "-c:a", "pcm_s16le",
                                    tone.string()}));
  ASSERT_TRUE(media_testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "anullsrc=r=44100:cl=stereo,atrim=duration=4", "-c:a", "pcm_s16le", quiet.string()}));
  const auto silent = encoded_sound({SoundPiece{1, {{quiet, 0, 0, 1}}}, SoundPiece{1, {{quiet, 2, 0, 1}}}}, 192);
  const auto mixed = encoded_sound(
      {SoundPiece{1, {{quiet, 0, 0, 1}}}, SoundPiece{1, {{tone, 1, 0, 1}, {quiet, 1, 0, 1}}}, SoundPiece{1, {}}}, 192);
  ASSERT_TRUE(silent) << silent.error();
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(mixed->rate, 44'100u);
  EXPECT_EQ(mixed->channels, 2u);
  EXPECT_LT(double(silent->aac_bytes), 3000) << "two seconds of silence";
  EXPECT_NEAR(double(mixed->aac_bytes), 24'000, 4000) << "a second of the tone";
  EXPECT_FALSE(encoded_sound({SoundPiece{1, {{dir / "missing.wav", 0, 0, 1}}}}, 192)) << "a file that is not there";
}

}  // namespace
