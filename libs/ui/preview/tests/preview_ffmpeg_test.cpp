// Previews, frames, posters and probes against a real generated movie.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

#include "base/child_process.h"
#include "ui/preview/preview.h"
#include "ui/preview/probe.h"

namespace pivra::preview {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PreviewMovie : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / fmt::format("pivra-preview-{}", ::getpid());
    fs::create_directories(dir_);
    movie_ = dir_ / "screen.mp4";
    auto made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=320x240:rate=30:duration=4", "-c:v", "libx264", "-pix_fmt",
                                  "yuv420p", movie_.string()},
                                 {});
    ASSERT_TRUE(made && made->status.success());
    // 60 frames a second, each frame's grey its own number times three (lossless).
    counted_ = dir_ / "counted.mp4";
    made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "nullsrc=size=64x64:rate=60:duration=2,geq=lum='N*3':cb=128:cr=128", "-c:v", "libx264",
                             "-qp", "0", "-pix_fmt", "yuv420p", counted_.string()},
                            {});
    ASSERT_TRUE(made && made->status.success());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static inline fs::path dir_, movie_, counted_;
};

// The frame number the counted movie shows in a BGRA frame (studio-range grey back to luma).
std::uint64_t counted_frame(const PreviewFrame& f) {
  const double grey = f.pixels[(32 * f.width + 32) * 4 + 1];
  return static_cast<std::uint64_t>(std::lround((grey * 219 / 255 + 16) / 3));
}

TEST_F(PreviewMovie, ContinuousPreviewSendsEveryFrameOfTheTakeAtItsTime) {
  // The counted movie's frames listed at their times, from 0.
  std::vector<std::uint64_t> listed;
  for (std::uint64_t k = 0; k < 120; ++k) listed.push_back(k * 1'000'000'000 / 60);
  const struct {
    const char* name;
    float rate;
    std::uint64_t played_ms;  // the stream's own length
    std::size_t frames;
    std::uint64_t step;  // source frames between two sent
  } cases[] = {
      {"at its rate, every frame", 1.0f, 500, 30, 1},
      // Slower than real time the stream still reaches the end of its half second of the take.
      {"at half speed, to the end", 0.5f, 1000, 30, 1},
      {"at twice the speed, every other frame", 2.0f, 250, 15, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRequest r{counted_, 500, 64, 64, false, 42, listed, c.rate, c.played_ms};
    auto preview = spawn(r);
    ASSERT_TRUE(preview.has_value()) << preview.error();
    std::vector<PreviewFrame> frames;
    while (auto frame = preview->frames.recv_for(10s)) {
      ASSERT_EQ(frame->pixels.size(), 64u * 64u * 4u);
      frames.push_back(std::move(*frame));
    }
    ASSERT_EQ(frames.size(), c.frames);
    for (std::size_t n = 0; n < frames.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(frames[n].generation, 42u);
      // What the frame shows is the frame its time names.
      const std::uint64_t shown = counted_frame(frames[n]);
      EXPECT_EQ(shown, 30 + n * c.step);
      EXPECT_EQ(frames[n].time_ms, (shown * 1000 + 30) / 60);
    }
    kill(preview->child);
    EXPECT_FALSE(preview->child.has_value());
  }
}

TEST_F(PreviewMovie, OneFrameReportsTheListedFrameAndStops) {
  // The track's frames start at 2 s on the project axis.
  std::vector<std::uint64_t> times;
  for (std::uint64_t k = 0; k < 120; ++k) times.push_back(2'000'000'000 + k * 33'333'333);
  VideoRequest r{movie_, 1000, 64, 48, true, 1, times, 1.0f, std::nullopt};
  auto preview = spawn(r);
  ASSERT_TRUE(preview.has_value()) << preview.error();
  auto first = preview->frames.recv_for(5s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->time_ms, 2000u);
  EXPECT_EQ(first->pixels.size(), 64u * 48u * 4u);
  EXPECT_FALSE(preview->frames.recv_for(5s));
  kill(preview->child);
}

TEST_F(PreviewMovie, StoppingAPreviewThatWaitsOnAFullChannel) {
  // Nobody reads: the reader blocks with two frames queued; kill must not wait.
  VideoRequest r{movie_, 0, 320, 240, false, 0, std::nullopt, 1.0f, std::nullopt};
  auto spawned = spawn(r);
  ASSERT_TRUE(spawned.has_value());
  std::optional<VideoPreview> preview(std::move(*spawned));
  std::this_thread::sleep_for(300ms);  // frames decoded into the channel meanwhile
  const auto started = std::chrono::steady_clock::now();
  kill(preview->child);
  preview.reset();  // the receiver goes; the reader thread ends
  // A reader left waiting for room would hold this until the test's time limit;
  // the bound leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST_F(PreviewMovie, GrabsFramesAndPosters) {
  EXPECT_FALSE(grab_frame(movie_, 500, 0, 90));
  const auto frame = grab_frame(movie_, 500, 80, 60);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->pixels.size(), 80u * 60u * 4u);
  EXPECT_FALSE(grab_frame(dir_ / "missing.mp4", 0, 8, 8));

  const fs::path poster = dir_ / "posters" / "deep" / "poster.jpg";
  ASSERT_TRUE(extract_poster(movie_, poster, 200, 100).has_value());
  EXPECT_EQ(probe_size(poster), (std::pair{200u, 100u}));
  const auto failed = extract_poster(dir_ / "missing.mp4", dir_ / "none.jpg", 20, 20);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "ffmpeg not found; cannot decode preview (sudo apt install ffmpeg)");
}

TEST_F(PreviewMovie, ProbesTheMovie) {
  EXPECT_EQ(probe_size(movie_), (std::pair{320u, 240u}));
  EXPECT_NEAR(probe_fps(movie_).value_or(0), 30.0f, 0.01f);
  EXPECT_NEAR(static_cast<double>(probe_duration_ms(movie_).value_or(0)), 4000.0, 50.0);
  EXPECT_FALSE(probe_has_audio(movie_));
  EXPECT_FALSE(probe_fps(dir_ / "missing.mp4"));
  EXPECT_FALSE(probe_duration_ms(dir_ / "missing.mp4"));
  const auto size = probe_size(dir_ / "missing.mp4");
  ASSERT_FALSE(size.has_value());
  EXPECT_NE(size.error().find("Could not probe video size"), std::string::npos);
}

}  // namespace
}  // namespace pivra::preview
