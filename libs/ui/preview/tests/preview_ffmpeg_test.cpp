// Previews, frames, posters and probes against a real generated movie.
#include <gtest/gtest.h>

#include <chrono>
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
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static inline fs::path dir_, movie_;
};

TEST_F(PreviewMovie, ContinuousPreviewSendsSizedFramesAtItsTimes) {
  VideoRequest r{movie_, 1000, 160, 90, false, 42, std::nullopt, 1.0f, 500};
  auto preview = spawn(r);
  ASSERT_TRUE(preview.has_value()) << preview.error();
  std::vector<std::uint64_t> times;
  while (auto frame = preview->frames.recv_for(5s)) {
    ASSERT_EQ(frame->pixels.size(), 160u * 90u * 4u);
    EXPECT_EQ(frame->generation, 42u);
    EXPECT_EQ(frame->width, 160u);
    EXPECT_EQ(frame->height, 90u);
    times.push_back(frame->time_ms);
  }
  // Half a second at 20 frames a second.
  ASSERT_EQ(times.size(), 10u);
  for (std::size_t n = 0; n < times.size(); ++n) EXPECT_EQ(times[n], 1000 + 50 * n);
  kill(preview->child);
  EXPECT_FALSE(preview->child.has_value());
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
