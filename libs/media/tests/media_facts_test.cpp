// What the media module's demuxers and decoders say of files made the way
// phones, cameras and music libraries make them: the picture's size as
// shown, its turn, the codecs, the length, and whether a first frame comes
// however many packets its decoder takes; and why a file gives none.
#include "media/media_facts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "media/testing/media_probe.h"

namespace pivra::media {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_capture(argv).has_value();
}

TEST(MediaFactsTest, TurnedMoviesAndMusicAreReadAsTheyAreShownAndHeard) {
  TempDir dir;
  const std::string plain = (dir / "plain.mp4").string();
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=1", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", plain}));
  struct Case {
    const char* file;
    std::vector<std::string> make;  // after the input
    bool picture;
    std::uint32_t width, height;  // as shown; for a sound its rate alone
    int quarters;
    const char* codec;
  };
  const std::vector<Case> cases = {
      {"upright.mp4", {"-i", plain, "-c", "copy"}, true, 96, 64, 0, "h264"},
      {"turned 90.mp4", {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90"}, true, 64, 96, 3, "h264"},
      {"turned 180.mov", {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=180"}, true, 96, 64, 2, "h264"},
      {"turned 270.mov", {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=270"}, true, 64, 96, 1, "h264"},
      {"song.m4a", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac"}, false, 44100, 0, 0, "aac"},
      {"song.ogg", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "libvorbis"}, false, 44100, 0, 0, "vorbis"},
      {"song.opus", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "libopus"}, false, 48000, 0, 0, "opus"}  // Opus is always 48 kHz,
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = c.make;
    args.push_back((dir / c.file).string());
    ASSERT_TRUE(ffmpeg(args));
    const auto facts = media_facts(dir / c.file, {.decode_picture = c.picture, .decode_sound = !c.picture});
    ASSERT_TRUE(facts) << facts.error().detail;
    const auto& stream = c.picture ? facts->picture : facts->sound;
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->codec, c.codec);
    EXPECT_TRUE(stream->decodes) << "a first frame, however many packets it takes";
    EXPECT_TRUE(facts->duration_ms.has_value());
    if (c.picture) {
      EXPECT_EQ(stream->width, c.width);
      EXPECT_EQ(stream->height, c.height);
      EXPECT_EQ(stream->orientation.quarters, c.quarters);
      EXPECT_NEAR(stream->fps.value_or(0), 10.0f, 0.01f);
    } else {
      EXPECT_EQ(stream->sample_rate, c.width);
      EXPECT_FALSE(facts->picture);
    }
  }
}

TEST(MediaFactsTest, WhatIsNoMediaSaysWhy) {
  TempDir dir;
  std::ofstream(dir / "notes.mp4") << "these are my notes, not a movie\n";
  const auto notes = media_facts(dir / "notes.mp4", {.decode_picture = true});
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().detail, "Invalid data found when processing input");
  EXPECT_FALSE(notes.error().timed_out);
  const auto folder = media_facts(dir.path(), {});
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().detail, "not a file");
  // A limit that has run out before the file is read.
  const std::string movie = (dir / "m.mp4").string();
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=1", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", movie}));
  const auto late = media_facts(movie, {.decode_picture = true, .limit = 0ms});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().timed_out);
}

}  // namespace
}  // namespace pivra::media
