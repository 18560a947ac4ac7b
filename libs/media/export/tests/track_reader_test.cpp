// The movie track reader on real H.264 movies with known frame times.

#include "media/export/track_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "media/export/tests/movie_fixture.h"
#include "media/frame_seeker.h"
#include "media/testing/media_probe.h"

namespace {

using pivra::media::TrackReader;
using pivra::media::TrackReaderError;
using pivra::media::testing::TempDir;
using pivra::media::testing::TimedLevel;
using pivra::media::testing::write_level_movie;

int level_of(const pivra::media::BgraFrame* frame) {
  return frame == nullptr ? -1 : frame->pixels[(frame->height / 2 * frame->width + frame->width / 2) * 4 + 1];
}

// An idle screen: frames only when something changed.
TEST(TrackReader, ShowsTheFrameOnScreenAtEachTime) {
  TempDir dir;
  const auto movie = dir / "idle.mp4";
  ASSERT_EQ(write_level_movie(movie, 64, 48,
                              {{0, 40}, {100, 80}, {3000, 160}, {3033, 200}, {3066, 240}}),
            "");
  auto reader = TrackReader::open(movie);
  ASSERT_TRUE(reader.has_value()) << reader.error().message();

  struct Case {
    double t;
    int level;
  };
  const Case cases[] = {
      {-1.0, 40},   // negative counts as 0
      {0.05, 40},   // before the second frame
      {0.1, 80},    // exactly at it
      {2.99, 80},   // idle stretch: the next screen state must not show early
      {3.0, 160},
      {3.05, 200},
      {60.0, 240},  // past the end: the last frame stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(level_of(reader->frame_at(c.t)), c.level, 6);
  }
}

// Each frame says where it differs from the one handed out before it: the
// whole frame at first and after a seek back, else around the square that
// moved (as the lossy movie decodes), however many frames were passed over.
TEST(TrackReader, FramesSayWhereTheyChanged) {
  TempDir dir;
  const auto movie = dir / "square.mp4";
  const int w = 320, h = 180;
  {
    char err[512] = {};
    PivraRegionMp4* mp4 = pivra_region_mp4_open(movie.c_str(), 30, err, sizeof err);
    ASSERT_NE(mp4, nullptr) << err;
    for (int step = 0; step < 30; ++step) {
      const auto frame = pivra::media::testing::moving_square_frame(w, h, step);
      ASSERT_TRUE(pivra_region_mp4_append_bgra(mp4, frame.data(), w, h, step * 1000 / 30, 0, err, sizeof err)) << err;
    }
    ASSERT_TRUE(pivra_region_mp4_finish(mp4, err, sizeof err)) << err;
    pivra_region_mp4_free(mp4);
  }
  auto reader = TrackReader::open(movie);
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  using pivra::media::PixelBox;
  const PixelBox everything{0, 0, w, h};
  const auto* first = reader->frame_at(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->changed, everything);
  // The square at 4 * step .. 4 * step + 8 (rows 4 .. 12), frame by frame and
  // over five frames at once.
  for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 7}}) {
    SCOPED_TRACE(to);
    const auto* frame = reader->frame_at(to / 30.0 + 0.001);
    ASSERT_NE(frame, nullptr);
    const PixelBox& c = frame->changed;
    EXPECT_LE(c.x0, 4u * from);
    EXPECT_GE(c.x1, 4u * to + 8);
    EXPECT_LE(c.y0, 4u);
    EXPECT_GE(c.y1, 12u);
    EXPECT_LT(std::uint64_t{c.x1 - c.x0} * (c.y1 - c.y0), std::uint64_t{w} * h / 4) << "a small part";
  }
  EXPECT_TRUE(reader->frame_at(7 / 30.0 + 0.001)->changed.empty()) << "the same frame again";
  EXPECT_EQ(reader->frame_at(0)->changed, everything) << "after a seek back";
}

TEST(TrackReader, SmallBackwardStepsKeepTheFrameLargeOnesSeek) {
  TempDir dir;
  const auto movie = dir / "steady.mp4";
  std::vector<TimedLevel> frames;
  for (int i = 0; i < 330; ++i) {  // 11 s at 30 fps, levels cycling through 0..250
    frames.push_back({i * 1000 / 30, static_cast<std::uint8_t>((i % 26) * 10)});
  }
  ASSERT_EQ(write_level_movie(movie, 32, 32, frames), "");
  auto reader = TrackReader::open(movie);
  ASSERT_TRUE(reader.has_value()) << reader.error().message();

  const auto* at_10 = reader->frame_at(10.0);
  ASSERT_NE(at_10, nullptr);
  const double pts_10 = at_10->pts;
  EXPECT_LE(pts_10, 10.0);
  EXPECT_GT(pts_10, 10.0 - 0.034);
  EXPECT_EQ(reader->restarts(), 0u);

  EXPECT_EQ(reader->frame_at(9.97)->pts, pts_10);  // within 40 ms: same frame
  EXPECT_EQ(reader->restarts(), 0u);

  const auto* at_990 = reader->frame_at(9.90);
  EXPECT_EQ(reader->restarts(), 1u);
  EXPECT_LE(at_990->pts, 9.90);
  EXPECT_GT(at_990->pts, 9.90 - 0.034);
  const int frame_index = static_cast<int>(std::lround(at_990->pts * 30));
  EXPECT_NEAR(level_of(at_990), (frame_index % 26) * 10, 6);

  reader->frame_at(9.96);  // and a step forward again without a seek
  EXPECT_EQ(reader->restarts(), 1u);
}

// The frames read ahead must come out in order, none dropped or repeated,
// and a seek back must not show a frame read ahead before it.
TEST(TrackReader, ReadAheadKeepsTheOrderAcrossSeeks) {
  TempDir dir;
  const auto movie = dir / "indexed.mp4";
  ASSERT_EQ(pivra::media::testing::write_indexed_movie(movie, 64, 16, 120, 30), "");
  auto reader = TrackReader::open(movie);
  ASSERT_TRUE(reader.has_value()) << reader.error().message();

  // Frame i is on screen from i / 30 s; each request asks mid-frame.
  std::vector<int> requests;
  for (int i = 0; i < 50; ++i) requests.push_back(i);              // every frame forward
  for (int i = 10; i < 20; ++i) requests.push_back(i);             // back a second
  for (int i = 0; i < 6; ++i) requests.push_back(i % 2 ? 100 : 3); // back and forth
  for (int i = 90; i < 120; i += 7) requests.push_back(i);         // skipping forward
  requests.push_back(0);                                           // back to the start
  requests.push_back(1);
  std::vector<int> shown;
  for (const int i : requests) {
    const auto* frame = reader->frame_at((i + 0.5) / 30);
    ASSERT_NE(frame, nullptr) << i;
    shown.push_back(pivra::media::testing::read_frame_index(
        frame->pixels + std::size_t{frame->height / 2} * frame->bytes_per_row + 1, frame->width, 4));
    EXPECT_NEAR(frame->pts, i / 30.0, 0.002) << i;
  }
  EXPECT_EQ(shown, requests);
  // Back a second, three times back to 3, back from 100 to 90, back to the
  // start; and the jumps ahead over a key frame (the writer puts them where
  // the picture changes).
  EXPECT_GE(reader->restarts(), 6u);
}

// The key frames as the movie's index lists them (here one a second, each
// shown for a frame, and none where the picture changes); a jump ahead over
// one decodes from it, a jump that meets none reads on from where the
// reader is.
TEST(TrackReader, KeyFramesAndTheJumpsAheadOverThem) {
  TempDir dir;
  const auto movie = dir / "seconds.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=4", "-c:v", "libx264",
       "-g", "30", "-keyint_min", "30", "-sc_threshold", "0", "-bf", "0", "-pix_fmt", "yuv420p", "-y",
       movie.string()}));
  const auto keys = pivra::media::movie_key_frames(movie);
  ASSERT_EQ(keys.size(), 4u);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_NEAR(keys[i].time, double(i), 1e-6) << i;
    EXPECT_NEAR(keys[i].shown, 1.0 / 30, 1e-6) << i << ": up to the frame after it";
  }
  EXPECT_TRUE(pivra::media::movie_key_frames(dir / "missing.mp4").empty());

  auto reader = TrackReader::open(movie);
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  const struct {
    int frame;
    std::uint64_t restarts;
  } steps[] = {{2, 0}, {25, 0}, {75, 1}, {80, 1}, {118, 2}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.frame);
    const auto* frame = reader->frame_at((step.frame + 0.5) / 30);
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(frame->pts, step.frame / 30.0, 0.002);
    EXPECT_EQ(reader->restarts(), step.restarts);
  }
}

// A jump ahead with no key frame to start from reads on from where the
// reader is, converting only the frame it lands on and the one after it.
TEST(TrackReader, AJumpAheadConvertsOnlyTheFrameItLandsOn) {
  TempDir dir;
  const auto movie = dir / "one-key.mp4";
  ASSERT_TRUE(pivra::media::testing::run_capture(
      {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=4", "-c:v", "libx264",
       "-g", "1000", "-sc_threshold", "0", "-bf", "0", "-pix_fmt", "yuv420p", "-y", movie.string()}));
  auto reader = TrackReader::open(movie);
  ASSERT_TRUE(reader.has_value()) << reader.error().message();
  ASSERT_NE(reader->frame_at(0), nullptr);
  const std::uint64_t before = reader->conversions();
  const auto* frame = reader->frame_at(3.5);
  ASSERT_NE(frame, nullptr);
  EXPECT_NEAR(frame->pts, 3.5, 0.034);
  EXPECT_LE(frame->pts, 3.5);
  EXPECT_EQ(reader->restarts(), 0u);
  // The frame before the request (and the one or two read ahead before it came).
  EXPECT_LE(reader->conversions() - before, 5u);
  // Reading on from there frame by frame converts each.
  const std::uint64_t landed = reader->conversions();
  for (int i = 1; i <= 10; ++i) ASSERT_NE(reader->frame_at(3.5 + i / 30.0), nullptr);
  EXPECT_GE(reader->conversions() - landed, 9u);
  EXPECT_NEAR(reader->frame_at(3.85)->pts, 3.85, 0.034);
}

// A reader dropped while its thread decodes ahead (or waits at the end of
// the track, or after a seek) goes away without waiting for the track.
TEST(TrackReader, DropsWhileReadingAhead) {
  TempDir dir;
  const auto movie = dir / "indexed.mp4";
  ASSERT_EQ(pivra::media::testing::write_indexed_movie(movie, 64, 16, 200, 30), "");
  const double last_requests[] = {-1, 0, 3.0, 60.0};  // -1: none at all
  for (const double t : last_requests) {
    SCOPED_TRACE(t);
    auto reader = TrackReader::open(movie);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    if (t >= 0) {
      ASSERT_NE(reader->frame_at(t), nullptr);
      if (t > 1) {
        ASSERT_NE(reader->frame_at(0.5), nullptr);  // a seek back, then dropped at once
      }
    }
    auto moved = std::move(*reader);  // the thread's state stays where it is
    EXPECT_NE(moved.frame_at(1.0), nullptr);
  }
}

TEST(TrackReader, RefusesFilesWithoutAVideoTrack) {
  TempDir dir;
  const auto audio = dir / "tone.m4a";
  ASSERT_TRUE(pivra::media::testing::run_capture({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                                  "sine=frequency=440:duration=0.2", "-y",
                                                  audio.string()}));
  auto no_video = TrackReader::open(audio);
  ASSERT_FALSE(no_video.has_value());
  EXPECT_EQ(no_video.error().error, TrackReaderError::no_video_track);
  EXPECT_EQ(no_video.error().message(), "no video track (need MOV/MP4)");

  auto missing = TrackReader::open(dir / "missing.mov");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().error, TrackReaderError::cannot_open);
}

// Only a movie whose pictures carry no alpha counts as opaque: the compositor
// leaves out what an opaque screen or camera hides.
TEST(TrackReader, OpaqueOnlyWithoutAlpha) {
  TempDir dir;
  struct Case {
    const char* file;
    const char* codec;
    const char* pixels;
    bool opaque;
  };
  for (const Case& c : {Case{"plain.mp4", "libx264", "yuv420p", true}, Case{"alpha.mov", "qtrle", "argb", false},
                        Case{"alpha-prores.mov", "prores_ks", "yuva444p10le", false}}) {
    SCOPED_TRACE(c.file);
    const auto movie = dir / c.file;
    ASSERT_TRUE(pivra::media::testing::run_capture(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=red@0.5:s=32x32:d=0.2,format=rgba", "-c:v",
         c.codec, "-pix_fmt", c.pixels, "-y", movie.string()}));
    auto reader = TrackReader::open(movie);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    EXPECT_EQ(reader->opaque(), c.opaque);
  }
}

}  // namespace
