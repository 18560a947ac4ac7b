// The movie writer's encoding thread: a failure there is never lost (it comes
// back from a later append and from finish), and a writer dropped with frames
// still queued finishes the movie with all of them.

#include "media/export/movie_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <optional>
#include <random>
#include <vector>

#include "base/testing/file_size_limit.h"
#include "media/testing/media_probe.h"

namespace {

using pivra::media::MovieWriter;
using pivra::media::testing::TempDir;
using pivra::testing::FileSizeLimit;

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;

// Noise does not compress: every frame adds tens of kilobytes to the file.
std::vector<std::uint8_t> noise_frame(std::uint32_t seed) {
  std::vector<std::uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = pixels[i + 1] = pixels[i + 2] = static_cast<std::uint8_t>(random());
    pixels[i + 3] = 255;
  }
  return pixels;
}

MovieWriter::Options options_for(const std::filesystem::path& path) {
  MovieWriter::Options options;
  options.path = path;
  options.width = kWidth;
  options.height = kHeight;
  options.fps = 30;
  options.bitrate_kbps = 50000;
  return options;
}

TEST(MovieWriter, AFailureOfTheEncodingThreadIsNeverLost) {
  struct Case {
    const char* name;
    int frames;
    rlim_t room;  // where the file stops growing, past what open wrote
    // The encoder holds its first frames back, so a short movie only meets
    // the full disk when finish flushes it: every append may still succeed.
    bool an_append_fails;
  };
  const Case cases[] = {
      {"while appending", 90, 64 * 1024, true},
      {"at finish", 2, 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "full.mp4";
    auto writer = MovieWriter::open(options_for(path));
    ASSERT_TRUE(writer.has_value()) << writer.error();
    std::string append_error;
    int appended = 0;
    std::optional<FileSizeLimit> limit(std::in_place, std::filesystem::file_size(path) + c.room);
    for (int i = 0; i < c.frames && append_error.empty(); ++i) {
      auto done = (*writer)->append(noise_frame(static_cast<std::uint32_t>(i)).data());
      if (done) {
        ++appended;
      } else {
        append_error = done.error();
      }
    }
    // Room again: finish still reports what failed before.
    if (c.an_append_fails) limit.reset();
    auto finished = (*writer)->finish();
    limit.reset();
    ASSERT_FALSE(finished.has_value()) << "a movie that did not fit was reported as written";
    EXPECT_FALSE((*writer)->finish().has_value()) << "asked again, finish forgot the failure";
    if (c.an_append_fails) {
      EXPECT_EQ(append_error, "failed to append encoded frame: File too large");
      EXPECT_EQ(finished.error(), append_error);
      EXPECT_LT(appended, c.frames);
      EXPECT_LT((*writer)->frames(), static_cast<std::uint64_t>(appended));
    }
    EXPECT_FALSE((*writer)->append(noise_frame(0).data()).has_value());
  }
}

// Dropped at once after its appends, the writer encodes what was queued and
// closes the file; dropped after a failure it does not wait for anything.
TEST(MovieWriter, DroppedWithFramesQueuedFinishesTheMovie) {
  TempDir dir;
  const auto path = dir / "dropped.mp4";
  {
    auto writer = MovieWriter::open(options_for(path));
    ASSERT_TRUE(writer.has_value()) << writer.error();
    for (int i = 0; i < 12; ++i) {
      auto buffer = (*writer)->next_frame();
      ASSERT_TRUE(buffer.has_value()) << buffer.error();
      const auto frame = noise_frame(static_cast<std::uint32_t>(i));
      std::copy(frame.begin(), frame.end(), *buffer);
      if (i == 5) continue;  // not committed: handed out again
      ASSERT_TRUE((*writer)->commit().has_value());
    }
    EXPECT_EQ((*writer)->frames(), 11u);
  }
  auto probe = pivra::media::testing::probe_video(path);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->frames, 11);

  auto writer = MovieWriter::open(options_for(dir / "failed.mp4"));
  ASSERT_TRUE(writer.has_value()) << writer.error();
  FileSizeLimit limit(std::filesystem::file_size(dir / "failed.mp4") + 1024);
  for (int i = 0; i < 40; ++i) {
    if (!(*writer)->append(noise_frame(static_cast<std::uint32_t>(i)).data())) break;
  }
  writer->reset();  // must return: the encoding thread gave up, not the caller
}

// The frames the caller asks for are coded as key frames beside the
// encoder's own (one a second: frame 0 of these 30 at 30 fps), though they
// show the same picture as the frame before: a size sample's pieces start
// on them.
TEST(MovieWriter, CodesTheFramesAskedForAsKeyFrames) {
  for (const auto codec : {PIVRA_EXPORT_CODEC_H264, PIVRA_EXPORT_CODEC_HEVC}) {
    SCOPED_TRACE(codec == PIVRA_EXPORT_CODEC_H264 ? "H.264" : "HEVC");
    TempDir dir;
    const auto path = dir / "keys.mov";
    MovieWriter::Options options = options_for(path);
    options.codec = codec;
    options.mov = true;
    options.bitrate_kbps = 2000;
    auto writer = MovieWriter::open(options);
    ASSERT_TRUE(writer.has_value()) << writer.error();
    const auto still = noise_frame(1);
    for (int i = 0; i < 30; ++i) {
      if (i == 7 || i == 23) (*writer)->key_frame_next();
      ASSERT_TRUE((*writer)->append(still.data()).has_value());
    }
    ASSERT_TRUE((*writer)->finish().has_value());
    const auto flags = pivra::media::testing::run_capture(
        {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=flags", "-of", "csv=p=0", path.string()});
    ASSERT_TRUE(flags.has_value());
    std::vector<int> keys;
    int frame = 0;
    for (std::size_t at = 0; at < flags->size(); ++frame) {
      const std::size_t end = std::min(flags->find('\n', at), flags->size());
      if (flags->compare(at, 1, "K") == 0) keys.push_back(frame);
      at = end + 1;
    }
    EXPECT_EQ(frame, 30);
    EXPECT_EQ(keys, (std::vector<int>{0, 7, 23}));
  }
}

// However far the encoder falls behind (x265 at 1080p takes tens of
// milliseconds a frame, an append a few), the writer holds two BGRA frames
// at most: 17 MB at 1080p, not the 25 MB it held while the converter kept
// its frame until the encoder took the converted one, nor the 41 MB of a
// deeper queue.
TEST(MovieWriter, HoldsTwoFramesHoweverFarTheEncoderFallsBehind) {
  TempDir dir;
  const auto path = dir / "behind.mov";
  MovieWriter::Options options = options_for(path);
  options.width = 1920;
  options.height = 1080;
  options.mov = true;
  options.codec = PIVRA_EXPORT_CODEC_HEVC;
  auto writer = MovieWriter::open(options);
  ASSERT_TRUE(writer.has_value()) << writer.error();
  std::vector<std::uint8_t> frame(std::size_t{1920} * 1080 * 4);
  std::mt19937 random(7);
  for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
  constexpr int kFrames = 24;
  for (int i = 0; i < kFrames; ++i) {
    frame[std::size_t(i) * 4] ^= 0xff;
    ASSERT_TRUE((*writer)->append(frame.data()).has_value());
    EXPECT_LE((*writer)->frame_buffers(), 2u) << "after frame " << i;
  }
  ASSERT_TRUE((*writer)->finish().has_value());
  auto probe = pivra::media::testing::probe_video(path);
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->frames, kFrames);
}

}  // namespace
