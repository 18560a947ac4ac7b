// Fitting a picture into a preview box, what cannot be opened for seeking,
// and seeking and reading on in a real movie: exact frames are checked against the converter
// in libs/ui/preview's tests.
#include "media/frame_seeker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "media/display_orientation.h"
#include "media/testing/media_probe.h"

namespace pivra::media {
namespace {

using testing::TempDir;

// A display matrix read as a mirror and clockwise quarter turns: the turns
// phones write, a front camera's mirror, a mirror with a turn, and an
// upside-down flip (a mirror and a half turn; once read as a half turn
// alone, which shows the picture mirrored the wrong way).
TEST(DisplayOrientationTest, AMatrixIsAMirrorAndQuarterTurns) {
  constexpr std::int32_t one = 65536;
  const struct {
    const char* name;
    std::array<std::int32_t, 9> matrix;
    DisplayOrientation want;
  } cases[] = {
      {"none", {one, 0, 0, 0, one, 0, 0, 0, 1 << 30}, {false, 0}},
      {"turned clockwise", {0, one, 0, -one, 0, 0, 0, 0, 1 << 30}, {false, 1}},
      {"turned half", {-one, 0, 0, 0, -one, 0, 0, 0, 1 << 30}, {false, 2}},
      {"turned counter-clockwise", {0, -one, 0, one, 0, 0, 0, 0, 1 << 30}, {false, 3}},
      {"mirrored", {-one, 0, 0, 0, one, 0, 0, 0, 1 << 30}, {true, 0}},
      {"mirrored, then turned clockwise", {0, -one, 0, -one, 0, 0, 0, 0, 1 << 30}, {true, 1}},
      {"upside down", {one, 0, 0, 0, -one, 0, 0, 0, 1 << 30}, {true, 2}},
      {"turned 80 degrees: the nearest quarter", {11380, 64540, 0, -64540, 11380, 0, 0, 0, 1 << 30}, {false, 1}},
      {"all zero", {}, {false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_orientation(c.matrix), c.want);
  }
}

TEST(FitInsideTest, KeepsTheAspectRoundedToTheNearestPixelAndCentres) {
  struct Case {
    std::uint32_t sw, sh, bw, bh;
    FittedRect fit;
  };
  const std::vector<Case> cases = {
      {1920, 1080, 960, 540, {0, 0, 960, 540}},    // same aspect fills the box
      {320, 240, 160, 100, {13, 0, 133, 100}},     // 133.3 wide, bars left and right
      {1080, 1920, 960, 540, {328, 0, 304, 540}},  // portrait: 303.75 rounds up
      {640, 200, 100, 100, {0, 34, 100, 31}},      // 31.25 high, bars above and below
      {10000, 1, 100, 100, {0, 49, 100, 1}},       // a sliver keeps one row
      {0, 0, 64, 48, {0, 0, 64, 48}},              // no picture size: the whole box
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_inside(c.sw, c.sh, c.bw, c.bh), c.fit)
        << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh;
  }
}

TEST(FrameSeekerTest, OpensOnlyRegularFilesThatHoldVideo) {
  TempDir dir;
  std::ofstream(dir / "notes.mp4") << "not a movie at all";
  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  ASSERT_TRUE(testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "sine=duration=0.2", (dir / "sound.m4a").string()}));
  struct Case {
    std::string name;
    FrameSeekerError error;
  };
  const std::vector<Case> cases = {
      {"missing.mp4", FrameSeekerError::not_a_file},
      {"", FrameSeekerError::not_a_file},          // the folder itself
      {"pipe.mp4", FrameSeekerError::not_a_file},  // would block a reader forever
      {"notes.mp4", FrameSeekerError::cannot_open},
      {"sound.m4a", FrameSeekerError::no_video_track},
  };
  for (const auto& c : cases) {
    const auto opened = FrameSeeker::open(dir / c.name);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error().error, c.error) << c.name;
    EXPECT_FALSE(opened.error().message().empty());
  }
  // A URL is a file name like any other: nothing is fetched.
  EXPECT_EQ(FrameSeeker::open("http://127.0.0.1:9/movie.mp4").error().error,
            FrameSeekerError::not_a_file);
}

TEST(FrameSeekerTest, SeeksBothWaysReadsOnAndShowsTheLastFramePastTheEnd) {
  TempDir dir;
  const auto movie = dir / "colours.mp4";
  // Red for a second, then blue: B-frames and a key frame every half second.
  ASSERT_TRUE(testing::run_capture({"ffmpeg",
                                    "-v",
                                    "error",
                                    "-y",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "color=red:size=64x48:rate=30:duration=1",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "color=blue:size=64x48:rate=30:duration=1",
                                    "-filter_complex",
                                    "[0:v][1:v]concat=n=2:v=1[v]",
                                    "-map",
                                    "[v]",
                                    "-c:v",
                                    "libx264",
                                    "-g",
                                    "15",
                                    "-bf",
                                    "3",
                                    "-pix_fmt",
                                    "yuv420p",
                                    movie.string()}));
  auto seeker = FrameSeeker::open(movie, 2);
  ASSERT_TRUE(seeker.has_value()) << seeker.error().message();
  std::vector<std::uint8_t> bgra(32 * 24 * 4);
  struct Case {
    std::uint64_t ms;
    bool red;
  };
  // 0.99 s falls between the last red frame (0.967 s) and the first blue
  // one. From the last frame's start (1.967 s) to the movie's end (2 s) and
  // past it (a track that ends before the take), the last frame.
  for (const Case c : {Case{1500, false}, Case{100, true}, Case{990, false}, Case{966, true}, Case{0, true},
                       Case{1980, false}, Case{2000, false}, Case{2500, false}}) {
    ASSERT_TRUE(seeker->frame_at(c.ms, 32, 24, bgra)) << c.ms;
    const std::size_t middle = (12 * 32 + 16) * 4;
    EXPECT_EQ(bgra[middle + 2] > 200, c.red) << c.ms;  // BGRA: red is the third byte
    EXPECT_EQ(bgra[middle] > 200, !c.red) << c.ms;
    EXPECT_EQ(bgra[middle + 3], 255);
  }
  EXPECT_FALSE(seeker->frame_at(100, 32, 24, std::span(bgra).first(8)));  // wrong buffer size
  EXPECT_GT(seeker->counts().packets_skippable, 0u);

  // Read on from a place, as a played preview does: every frame from the
  // first at or after the place, in presentation order, 1/30 s apart, to the
  // last (1.967 s), which stays held at the end.
  const auto red_at = [&](HeldFrame which) {
    EXPECT_TRUE(seeker->scale_held(which, ScaleQuality::fast, 32, 24, bgra));
    return bgra[(12 * 32 + 16) * 4 + 2] > 200;
  };
  struct Played {
    std::uint64_t from_ms;
    std::int64_t first_us;
  };
  for (const Played c : {Played{0, 0}, Played{500, 500'000}, Played{990, 1'000'000}, Played{1966, 1'966'667}}) {
    SCOPED_TRACE(c.from_ms);
    ASSERT_TRUE(seeker->play_from(c.from_ms));
    ASSERT_TRUE(seeker->held_time_us(HeldFrame::current));
    EXPECT_NEAR(static_cast<double>(*seeker->held_time_us(HeldFrame::current)), static_cast<double>(c.first_us), 1);
    if (const auto before = seeker->held_time_us(HeldFrame::previous)) {
      EXPECT_LT(*before, static_cast<std::int64_t>(c.from_ms) * 1000);
    }
    EXPECT_EQ(seeker->source_size(), (std::pair{64u, 48u}));
    std::int64_t last = *seeker->held_time_us(HeldFrame::current);
    std::size_t frames = 1;
    while (seeker->advance()) {
      ++frames;
      EXPECT_EQ(seeker->held_time_us(HeldFrame::previous), last) << "the frame before is held";
      const std::int64_t now = *seeker->held_time_us(HeldFrame::current);
      EXPECT_NEAR(static_cast<double>(now - last), 33'333.3, 1);
      EXPECT_EQ(red_at(HeldFrame::current), now < 1'000'000) << now;
      last = now;
    }
    EXPECT_EQ(frames, static_cast<std::size_t>(60 - std::llround(static_cast<double>(c.first_us) / 33'333.3)));
    EXPECT_NEAR(static_cast<double>(last), 1'966'667, 1);
    EXPECT_FALSE(seeker->advance()) << "the end stays the end";
    EXPECT_FALSE(red_at(HeldFrame::current));
  }
  // A still after reading on is the frame asked for.
  ASSERT_TRUE(seeker->frame_at(100, 32, 24, bgra));
  EXPECT_GT(bgra[(12 * 32 + 16) * 4 + 2], 200);
  EXPECT_FALSE(seeker->play_from(2500)) << "nothing to read on past the end";
  EXPECT_FALSE(seeker->advance());
}

}  // namespace
}  // namespace pivra::media

namespace pivra::media {
namespace {

// A reader behind the time due, on a movie made as the recorder makes its
// takes (no B-frames, key frames on a fixed grid, here every half second):
// what lies before the key frame due is passed over undecoded, the key
// frame and what follows it decode exactly, and a due time short of the
// next key frame passes nothing over.
TEST(FrameSeekerTest, BehindTheTimeDueTheReadPassesOverToTheKeyFrameDue) {
  TempDir dir;
  const auto movie = dir / "take.mp4";
  ASSERT_TRUE(testing::run_capture(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=red:size=64x48:rate=30:duration=1", "-f", "lavfi", "-i",
       "color=blue:size=64x48:rate=30:duration=1", "-filter_complex", "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]",
       "-c:v", "libx264", "-x264-params", "keyint=15:min-keyint=15:bframes=0:scenecut=0", "-pix_fmt", "yuv420p",
       movie.string()}));
  const auto blue_at = [](FrameSeeker& s, HeldFrame which) {
    std::vector<std::uint8_t> bgra(32 * 24 * 4);
    EXPECT_TRUE(s.scale_held(which, ScaleQuality::fast, 32, 24, bgra));
    return bgra[(12 * 32 + 16) * 4] > 200 && bgra[(12 * 32 + 16) * 4 + 2] < 50;
  };
  struct Case {
    const char* name;
    std::int64_t due_us;
    std::int64_t lands_us;  // the first frame held at or after the due time's key frame
    bool passes_over;
  };
  const Case cases[] = {
      {"a key frame due ahead", 1'200'000, 1'000'000, true},
      {"a key frame due exactly", 1'000'000, 1'000'000, true},
      {"short of the next key frame", 400'000, 33'333, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto seeker = FrameSeeker::open(movie, 2);
    ASSERT_TRUE(seeker.has_value()) << seeker.error().message();
    ASSERT_TRUE(seeker->play_from(0));
    const std::uint64_t decoded_before = seeker->counts().frames_decoded;
    // Frames already in the decoder come out first; then the one landed on.
    std::int64_t last = 0;
    std::size_t held = 0;
    while (last < c.lands_us && seeker->advance(c.due_us)) {
      const std::int64_t now = *seeker->held_time_us(HeldFrame::current);
      EXPECT_GT(now, last);
      EXPECT_EQ(seeker->held_time_us(HeldFrame::previous), last) << "the frame before is held";
      last = now;
      ++held;
    }
    EXPECT_NEAR(static_cast<double>(last), static_cast<double>(c.lands_us), 1);
    EXPECT_EQ(seeker->counts().packets_passed_over > 0, c.passes_over);
    if (c.passes_over) {
      EXPECT_LT(held, 10u) << "frames between were decoded";
      EXPECT_LT(seeker->counts().frames_decoded - decoded_before, 10u);
      EXPECT_TRUE(blue_at(*seeker, HeldFrame::current)) << "the key frame decodes whole";
    }
    // Caught up, every frame after it, one by one, to the last.
    while (seeker->advance()) {
      const std::int64_t now = *seeker->held_time_us(HeldFrame::current);
      EXPECT_NEAR(static_cast<double>(now - last), 33'333.3, 1);
      EXPECT_EQ(blue_at(*seeker, HeldFrame::current), now >= 1'000'000) << now;
      last = now;
    }
    EXPECT_NEAR(static_cast<double>(last), 1'966'667, 1);
  }

  // A still after a hurried read is the frame at full quality.
  auto hurried = FrameSeeker::open(movie, 2);
  auto fresh = FrameSeeker::open(movie, 2);
  ASSERT_TRUE(hurried && fresh);
  ASSERT_TRUE(hurried->play_from(0));
  for (int i = 0; i < 20 && hurried->advance(1'900'000); ++i) {
  }
  std::vector<std::uint8_t> a(32 * 24 * 4), b(a.size());
  ASSERT_TRUE(hurried->frame_at(700, 32, 24, a));
  ASSERT_TRUE(fresh->frame_at(700, 32, 24, b));
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace pivra::media

namespace pivra::media {
namespace {

// A box of BGRA bytes with guard bytes on both sides, as the exact-sized
// buffers the previews hand over are: a byte written past the box changes
// a guard.
struct GuardedBox {
  static constexpr std::size_t kGuard = 256;
  static constexpr std::uint8_t kMark = 0xA5;
  std::uint32_t width, height;
  std::vector<std::uint8_t> bytes;
  GuardedBox(std::uint32_t w, std::uint32_t h) : width(w), height(h), bytes(kGuard + std::size_t{w} * h * 4 + kGuard, kMark) {}
  std::span<std::uint8_t> box() { return std::span(bytes).subspan(kGuard, std::size_t{width} * height * 4); }
  bool guards_kept() const {
    return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](std::uint8_t b) { return b == kMark; }) &&
           std::all_of(bytes.end() - kGuard, bytes.end(), [](std::uint8_t b) { return b == kMark; });
  }
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return bytes.data() + kGuard + (std::size_t{y} * width + x) * 4;
  }
};

// Pictures of every size class, scaled into boxes of every size class: as
// they stand (the scaler converts without scaling, with vector code that
// writes rows in blocks of pixels), smaller, letterboxed and tiny, as stills,
// played frames and parts. Nothing lands outside the box, and the picture's
// last pixel is its colour.
TEST(FrameSeekerTest, EverySizeClassScalesIntoItsBoxAndNothingPastIt) {
  TempDir dir;
  const struct {
    const char* name;
    std::uint32_t width, height;
    const char* codec;  // H.264 keeps even sides only; FFV1 keeps 4:2:0 at odd ones
  } movies[] = {
      {"a small window take's canvas", 364, 198, "libx264"},
      {"under 64 pixels", 34, 18, "libx264"},
      {"odd and under 64", 33, 17, "ffv1"},
      {"a multiple of no power of two", 353, 197, "ffv1"},
      {"even, not a multiple of 4", 250, 142, "libx264"},
      {"a multiple of 8, not of 16", 360, 200, "libx264"},
      {"a multiple of 16, not of 32", 368, 208, "libx264"},
      {"the smallest", 2, 2, "libx264"},
  };
  for (const auto& m : movies) {
    SCOPED_TRACE(fmt::format("{} ({}x{})", m.name, m.width, m.height));
    const auto movie = dir / fmt::format("{}x{}.mov", m.width, m.height);
    // A flat colour whose blue stands well apart from the black bars, made
    // at its size in 4:4:4 (the 4:2:0 source would round odd sides down).
    ASSERT_TRUE(testing::run_capture(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         fmt::format("color=c=0x2060E0:size={}x{}:rate=30:duration=0.5,format=yuv444p", m.width, m.height), "-c:v",
         m.codec, "-pix_fmt", "yuv420p", movie.string()}));
    auto seeker = FrameSeeker::open(movie, 2);
    ASSERT_TRUE(seeker.has_value()) << seeker.error().message();
    const std::pair<std::uint32_t, std::uint32_t> boxes[] = {
        {m.width, m.height},
        {std::max(m.width / 2 | 1, 1u), std::max(m.height / 2, 1u)},
        {m.width + 37, m.height},
        {m.width, m.height + 11},
        {17, 9},
        {1, 1},
    };
    // The picture fills its fitted part of the box, to its last pixel; the
    // bars around it are black.
    const auto check = [&](const GuardedBox& b, bool fitted, const char* how) {
      SCOPED_TRACE(fmt::format("{} into {}x{}", how, b.width, b.height));
      EXPECT_TRUE(b.guards_kept()) << "written outside the box";
      const FittedRect fit = fitted ? fit_inside(m.width, m.height, b.width, b.height) : FittedRect{0, 0, b.width, b.height};
      const std::uint8_t* last = b.pixel(fit.x + fit.width - 1, fit.y + fit.height - 1);
      EXPECT_GT(last[0], 150) << "blue in the picture's last pixel";
      EXPECT_EQ(last[3], 255);
      if (fit.x + fit.width < b.width) {
        const std::uint8_t* bar = b.pixel(fit.x + fit.width, fit.y + fit.height - 1);
        EXPECT_EQ(bar[0] + bar[1] + bar[2], 0) << "the bar beside the picture";
      }
    };
    for (const auto& [w, h] : boxes) {
      GuardedBox still(w, h);
      ASSERT_TRUE(seeker->frame_at(100, w, h, still.box()));
      check(still, true, "a still");
      ASSERT_TRUE(seeker->play_from(0));
      ASSERT_TRUE(seeker->advance());
      for (const ScaleQuality quality : {ScaleQuality::fast, ScaleQuality::exact}) {
        GuardedBox played(w, h);
        ASSERT_TRUE(seeker->scale_held(HeldFrame::current, quality, w, h, played.box()));
        check(played, true, "a played frame");
      }
      if (m.width > 2 && m.height > 2) {
        GuardedBox part(w, h);
        ASSERT_TRUE(seeker->scale_held(HeldFrame::current, ScaleQuality::fast, w, h, part.box(),
                                       PicturePart{1, 1, m.width - 2, m.height - 2}));
        check(part, false, "a part");
      }
    }
  }
}

}  // namespace
}  // namespace pivra::media

namespace pivra::media {
namespace {

// Matroska reads no packet after a seek to its first byte, where the other
// containers go for the frames before their first key frame's time: its
// movies seek by time instead, and give their first frame, as a still and
// played from the start, every time.
TEST(FrameSeekerTest, AMatroskaMovieGivesItsFirstFrameAndPlaysFromItsStart) {
  TempDir dir;
  const auto movie = dir / "take.mkv";
  ASSERT_TRUE(testing::run_capture({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "color=red:size=64x48:rate=30:duration=1", "-c:v", "libx264", "-bf", "3",
                                    "-pix_fmt", "yuv420p", movie.string()}));
  auto seeker = FrameSeeker::open(movie, 2);
  ASSERT_TRUE(seeker.has_value()) << seeker.error().message();
  std::vector<std::uint8_t> bgra(32 * 24 * 4);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(seeker->frame_at(0, 32, 24, bgra));
    EXPECT_GT(bgra[(12 * 32 + 16) * 4 + 2], 200) << "red";
    ASSERT_TRUE(seeker->play_from(0));
    EXPECT_EQ(seeker->held_time_us(HeldFrame::current), 0);
    std::size_t frames = 1;
    while (seeker->advance()) ++frames;
    EXPECT_EQ(frames, 30u);
  }
}

}  // namespace
}  // namespace pivra::media
