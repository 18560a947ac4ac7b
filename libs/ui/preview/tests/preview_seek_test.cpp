// One-frame previews decoded in the process give the frame the converter's
// one-frame command line gives, byte for byte, at the same size and time.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/child_process.h"
#include "ui/preview/closer.h"
#include "ui/preview/preview.h"
#include "ui/preview/seek_frames.h"
#include "ui/preview/tests/held_closer.h"

namespace pivra::preview {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool make_movie(const fs::path& path, const std::string& source,
                const std::vector<std::string>& codec) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source};
  argv.insert(argv.end(), codec.begin(), codec.end());
  argv.insert(argv.end(), {"-pix_fmt", "yuv420p", path.string()});
  auto made = base::run_to_end(argv, {});
  return made && made->status.success();
}

// What the converter writes for the one-frame command line of the request.
std::vector<std::uint8_t> converter_frame(const VideoRequest& r) {
  auto argv = video_plan(r).args;
  argv.insert(argv.begin(), find_bin("ffmpeg"));
  auto run = base::run_to_end(argv, {base::Stdio::null, base::Stdio::pipe, base::Stdio::null});
  if (!run || !run->status.success()) return {};
  return {run->out.begin(), run->out.end()};
}

std::optional<PreviewFrame> one_frame(const VideoRequest& r) {
  auto frames = start_video(r);
  auto frame = frames.recv_for(10s);
  EXPECT_FALSE(frames.recv_for(5s)) << "one frame only";
  return frame;
}

class PreviewSeek : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / fmt::format("pivra-preview-seek-{}", ::getpid());
    fs::create_directories(dir_);
    // B-frames (some referenced, some not) and a key frame every second.
    ASSERT_TRUE(make_movie(dir_ / "screen.mp4", "testsrc=size=320x240:rate=30:duration=4",
                           {"-c:v", "libx264", "-g", "30", "-bf", "3"}));
    // The same in MPEG-TS, whose demuxer seeks to any packet, not to key frames.
    auto remuxed =
        base::run_to_end({"ffmpeg", "-v", "error", "-y", "-i", (dir_ / "screen.mp4").string(), "-c",
                          "copy", (dir_ / "screen.ts").string()},
                         {});
    ASSERT_TRUE(remuxed && remuxed->status.success());
    // Tagged as the recorder tags its movies, without B-frames, at 25 fps.
    ASSERT_TRUE(make_movie(dir_ / "recorded.mp4", "testsrc2=size=400x224:rate=25:duration=3",
                           {"-c:v", "libx264", "-bf", "0", "-colorspace", "bt709",
                            "-color_primaries", "bt709", "-color_trc", "bt709"}));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static inline fs::path dir_;
};

TEST_F(PreviewSeek, GivesTheConvertersFrameAtItsSizeAndTime) {
  struct Case {
    const char* movie;
    std::uint64_t ms;
    std::uint32_t width, height;
  };
  const std::vector<Case> cases = {
      {"screen.mp4", 0, 160, 120},     // the first frame
      {"screen.mp4", 20, 160, 120},    // between frames: the next one
      {"screen.mp4", 1000, 160, 100},  // on a key frame; bars left and right
      {"screen.mp4", 1010, 120, 160},  // just after it; bars above and below
      {"screen.mp4", 1499, 320, 240},  // the converter's input seek starts here
      {"screen.mp4", 1520, 97, 61},    // odd sizes
      {"screen.mp4", 2990, 160, 120},
      {"screen.mp4", 3960, 160, 120},  // the last frame
      {"screen.ts", 960, 160, 120},    // the last frame before a key frame
      {"screen.ts", 2500, 160, 120},
      {"screen.ts", 3960, 160, 120},     // in the last group of frames
      {"recorded.mp4", 1234, 200, 112},  // BT.709 colours
      {"recorded.mp4", 2500, 640, 360},  // scaled up
  };
  for (const auto& c : cases) {
    const VideoRequest r{dir_ / c.movie, c.ms, c.width,     c.height, true, 9,
                         std::nullopt,   1.0f, std::nullopt, {}, {}};
    const auto expected = converter_frame(r);
    ASSERT_EQ(expected.size(), std::size_t{c.width} * c.height * 4) << c.ms;
    const auto frame = one_frame(r);
    ASSERT_TRUE(frame) << c.ms;
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    EXPECT_EQ(frame->time_ms, c.ms);
    EXPECT_EQ(frame->generation, 9u);
    // Byte for byte; the next frame differs, so the test tells frames apart.
    EXPECT_EQ(frame->pixels, expected) << c.ms;
    VideoRequest next = r;
    next.start_ms = c.ms + 34;
    EXPECT_NE(frame->pixels, converter_frame(next)) << c.ms;
  }
}

TEST_F(PreviewSeek, ListedTimesPickTheSeekAndTheReportedTime) {
  // The track starts at 10 s on the project axis: 11.5 s is 1.5 s into the movie.
  std::vector<std::uint64_t> times;
  for (std::uint64_t k = 0; k < 120; ++k) times.push_back(10'000'000'000 + k * 33'333'333);
  VideoRequest r{dir_ / "screen.mp4", 11'500, 160, 120, true, 3, times, 1.0f, std::nullopt, {}, {}};
  const auto frame = one_frame(r);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->time_ms, 11'499u);  // listed frame 45, 11.499999985 s, in whole ms
  VideoRequest movie_time = r;
  movie_time.start_ms = 1500;
  movie_time.frame_times_ns.reset();
  EXPECT_EQ(frame->pixels, converter_frame(movie_time));
}

TEST_F(PreviewSeek, NothingComesFromWhatIsNotAMovieFileAndTheLastFramePastTheEnd) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.mp4").c_str(), 0600), 0);
  for (const fs::path& media :
       {dir_ / "missing.mp4", dir_ / "pipe.mp4", dir_, fs::path("http://127.0.0.1:9/a.mp4")}) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(one_frame({media, 500, 32, 24, true, 0, std::nullopt, 1.0f, std::nullopt, {}, {}}))
        << media;
    // Nor does a played stream: it ends without a frame.
    auto played = start_video({media, 500, 32, 24, false, 0, std::nullopt, 1.0f, std::nullopt, {}, {}});
    EXPECT_FALSE(played.recv_for(10s)) << media;
    EXPECT_TRUE(played.disconnected()) << media;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << media;
  }
  // A still past the movie's end (a take's end after its last frame's
  // start, a camera that stopped before the screen): its last frame, which
  // the converter gives from that frame's start only.
  for (const std::uint64_t ms : {3990, 4000, 4500}) {
    const VideoRequest past{dir_ / "screen.mp4", ms, 32,          24, true, 0,
                            std::nullopt,        1.0f, std::nullopt, {}, {}};
    VideoRequest last = past;
    last.start_ms = 3960;
    const auto frame = one_frame(past);
    ASSERT_TRUE(frame) << ms;
    EXPECT_EQ(frame->pixels, converter_frame(last)) << ms;
  }
}

TEST_F(PreviewSeek, ReadyComesOnceAfterTheFrameOrTheEndWithoutOne) {
  struct Case {
    fs::path media;
    std::uint64_t ms;
    bool frame;
  };
  const std::vector<Case> cases = {
      {dir_ / "screen.mp4", 1010, true},
      {dir_ / "screen.mp4", 4500, true},   // past the end: its last frame
      {dir_ / "missing.mp4", 500, false},  // nothing to open
  };
  for (const auto& c : cases) {
    struct Calls {
      std::mutex mutex;
      std::condition_variable changed;
      int count = 0;
    };
    const auto calls = std::make_shared<Calls>();
    const VideoRequest r{c.media, c.ms, 32, 24, true, 0, std::nullopt, 1.0f, std::nullopt, {}, {}};
    auto frames = start_video(r, [calls] {
      {
        std::lock_guard lock(calls->mutex);
        ++calls->count;
      }
      calls->changed.notify_all();
    });
    {
      std::unique_lock lock(calls->mutex);
      ASSERT_TRUE(calls->changed.wait_for(lock, 10s, [&] { return calls->count > 0; })) << c.media;
    }
    // What it announces is there without waiting, and nothing more comes.
    EXPECT_EQ(frames.try_recv().has_value(), c.frame) << c.media << " " << c.ms;
    EXPECT_TRUE(frames.disconnected()) << c.media;
    std::lock_guard lock(calls->mutex);
    EXPECT_EQ(calls->count, 1) << c.media;
  }
}

TEST_F(PreviewSeek, AMovieReplacedOnDiskIsOpenedAgain) {
  const fs::path movie = dir_ / "replaced.mp4";
  ASSERT_TRUE(make_movie(movie, "testsrc=size=320x240:rate=30:duration=2", {"-c:v", "libx264"}));
  const VideoRequest r{movie, 700, 80, 60, true, 0, std::nullopt, 1.0f, std::nullopt, {}, {}};
  const auto before = one_frame(r);
  ASSERT_TRUE(before);
  ASSERT_TRUE(make_movie(dir_ / "next.mp4", "smptebars=size=160x120:rate=25:duration=2",
                         {"-c:v", "libx264"}));
  fs::rename(dir_ / "next.mp4", movie);
  const auto after = one_frame(r);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->pixels, converter_frame(r));
  EXPECT_NE(after->pixels, before->pixels);

  // Only a few movies stay open however many were seeked.
  for (int k = 0; k < 4; ++k) {
    const fs::path copy = dir_ / fmt::format("copy{}.mp4", k);
    fs::copy_file(movie, copy);
    ASSERT_TRUE(one_frame({copy, 100, 8, 8, true, 0, std::nullopt, 1.0f, std::nullopt, {}, {}}));
  }
  EXPECT_EQ(open_seek_sources(), 3u);
}

// The movies kept open are closed with their decoders by the closer when
// let go: the caller (an editor closing) does not wait for their threads.
TEST_F(PreviewSeek, TheMoviesKeptOpenAreClosedOffTheCallersThread) {
  using testing::threads_now;
  close_seek_sources();
  shared_closer()->wait_closed();
  const std::size_t before = threads_now();
  for (const char* movie : {"screen.mp4", "recorded.mp4"})
    ASSERT_TRUE(one_frame({dir_ / movie, 500, 32, 24, true, 0, std::nullopt, 1.0f, std::nullopt, {}, {}}));
  ASSERT_EQ(open_seek_sources(), 2u);
  const std::size_t with_movies = threads_now();
  ASSERT_GT(with_movies, before + 2) << "the decoders run threads of their own";
  testing::HeldCloser held;
  ASSERT_TRUE(held.hold(*shared_closer(), std::chrono::steady_clock::now() + 20s));
  close_seek_sources();
  EXPECT_EQ(open_seek_sources(), 0u);
  EXPECT_GE(threads_now(), with_movies) << "closed on the caller's thread";
  held.release();
  shared_closer()->wait_closed();
  EXPECT_LE(threads_now(), before + 1) << "the decoders' threads stayed";
}

}  // namespace
}  // namespace pivra::preview
