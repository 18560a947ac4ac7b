#include "media/recording/recording_encoder.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <random>
#include <thread>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/testing/wait_for.h"
#include "base/thread_name.h"
#include "base/thread_raise/thread_raise.h"
#include "media/recording/codec_trials.h"
#include "media/recording/vt_mov_encoder.h"
#include "base/testing/small_disk.h"
#include "media/testing/media_probe.h"

namespace {

using pivra::capture::CapturedFrame;
using pivra::capture::CaptureError;
using pivra::capture::VtMovEncoder;
using pivra::media::testing::probe_video;
using pivra::media::testing::run_capture;
using pivra::media::testing::TempDir;

CapturedFrame frame_of(std::vector<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                       std::uint64_t t_ns) {
  CapturedFrame frame;
  frame.bgra = std::move(bgra);
  frame.width = width;
  frame.height = height;
  frame.t_ns = t_ns;
  return frame;
}

CapturedFrame moving_frame(int width, int height, int step, std::uint64_t t_ns) {
  return frame_of(pivra::media::testing::moving_square_frame(width, height, step), width, height, t_ns);
}

CapturedFrame solid_frame(int width, int height, std::uint8_t value, std::uint64_t t_ns) {
  return frame_of(std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, value), width,
                  height, t_ns);
}

// The trials' answers go to a cache folder of this run, not the user's.
const std::filesystem::path& cache_home() {
  static const TempDir dir;
  return dir.path();
}
const bool kPrivateCache = [] { return ::setenv("XDG_CACHE_HOME", cache_home().c_str(), 1) == 0; }();

constexpr std::uint64_t kFrameNs = 16'666'667;
// Tests append faster than real time; room for every picture keeps them exact.
constexpr std::int32_t kNoDrops = 1024;

// Whether `done` came true within a minute, looked at without a pause: the
// encoder's tests offer frames as soon as it is.
template <class Done>
bool wait_for(Done done) {
  return pivra::testing::wait_for(done, std::chrono::seconds(60), std::chrono::milliseconds(0));
}

// Packet times of the video stream in seconds, as ffprobe reads them.
std::vector<double> packet_times(const std::filesystem::path& file) {
  auto out = run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "packet=pts_time", "-of", "csv=p=0", file.string()});
  std::vector<double> times;
  std::istringstream lines(out.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) times.push_back(std::stod(line));
  }
  return times;
}

// Luma of the last frame of a movie of `frame_bytes` per frame.
std::string last_frame_gray(const std::filesystem::path& file, std::size_t frame_bytes) {
  const std::string all =
      run_capture({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "gray", "-"})
          .value_or("");
  return all.size() < frame_bytes ? all : all.substr(all.size() - frame_bytes);
}

struct CodecCase {
  const char* name;
  PivraVtCodecChoice choice;
  const char* expected;
};

class RecordingMovieTest : public ::testing::TestWithParam<CodecCase> {};

// HEVC chosen in the settings as fast as any machine: its trial's answer for
// a canvas, so that a test of what it records does not hang on the load.
void hevc_keeps_real_time_at(int width, int height, int fps) {
  namespace rec = pivra::media::recording;
  const auto file = rec::TrialAnswers::default_file();
  ASSERT_TRUE(file);
  ASSERT_TRUE(rec::TrialAnswers(*file).store_hevc_chosen(rec::machine_identity(), width, height, fps,
                                                         rec::Trial{0.001, 0}));
}

TEST_P(RecordingMovieTest, SyntheticFramesBecomeAMovieWithEvenSize) {
  hevc_keeps_real_time_at(640, 360, 60);
  TempDir dir;
  const auto path = dir / "screen.mov";
  VtMovEncoder encoder(path, 60, {GetParam().choice, kNoDrops});
  for (int i = 0; i < 120; ++i) {
    auto result = encoder.write_frame(moving_frame(641, 361, i, 3'000'000'000 + i * kFrameNs));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->appended);
    EXPECT_EQ(result->index, static_cast<std::uint64_t>(i));
  }
  EXPECT_EQ(encoder.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{640, 360}));
  const std::string codec = encoder.codec();
  EXPECT_EQ(encoder.dropped_frames(), 0u);
  ASSERT_TRUE(encoder.finish());

  const auto probe = probe_video(path);
  ASSERT_TRUE(probe);
  if (GetParam().expected != nullptr) {
    EXPECT_EQ(probe->codec, GetParam().expected);
  }
  EXPECT_EQ(probe->codec, codec);
  EXPECT_EQ(probe->width, 640);
  EXPECT_EQ(probe->height, 360);
  EXPECT_EQ(probe->frames, 120);
  const auto times = packet_times(path);
  ASSERT_EQ(times.size(), 120u);
  EXPECT_NEAR(times.front(), 0.0, 1e-6);
  EXPECT_NEAR(times.back(), 119 * kFrameNs / 1e9, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Codecs, RecordingMovieTest,
                         ::testing::Values(CodecCase{"hevc", PIVRA_VT_CODEC_HEVC, "hevc"},
                                           CodecCase{"h264", PIVRA_VT_CODEC_H264, "h264"},
                                           CodecCase{"automatic", PIVRA_VT_CODEC_AUTO, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// The encoder's own records of its settings in the stream (x264 and x265 both
// write one, "options: ...", each time an encoder starts), each as the words after it.
std::vector<std::vector<std::string>> every_encoder_options(const std::filesystem::path& movie) {
  std::ifstream in(movie, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<std::string>> out;
  for (auto at = bytes.find("options: "); at != std::string::npos; at = bytes.find("options: ", at + 9)) {
    const auto end = bytes.find('\0', at);
    std::istringstream words(bytes.substr(at + 9, end == std::string::npos ? std::string::npos : end - at - 9));
    auto& record = out.emplace_back();
    for (std::string w; words >> w;) record.push_back(w);
  }
  return out;
}

// The first of them; empty when there is none.
std::vector<std::string> encoder_options(const std::filesystem::path& movie) {
  auto all = every_encoder_options(movie);
  return all.empty() ? std::vector<std::string>{} : all.front();
}

// The rate and the screen settings reach the encoder: HEVC chosen in the
// settings records at 2.5 times the base rate with small blocks for text, HEVC
// the trial chose keeps the base rate, H.264 keeps it too. (FFmpeg drops a
// misspelt x265 setting with a warning and goes on, so only the stream shows
// which ones took.)
TEST(RecordingEncoderTest, EachCodecRecordsAtItsRateWithItsScreenSettings) {
  namespace rec = pivra::media::recording;
  const auto file = rec::TrialAnswers::default_file();
  ASSERT_TRUE(file);
  // HEVC as the trial's answer for this canvas, so that the automatic choice takes it.
  ASSERT_TRUE(rec::TrialAnswers(*file).store(rec::machine_identity(), 480, 270, 60, rec::Codec::hevc, {},
                                              std::nullopt));
  hevc_keeps_real_time_at(480, 270, 60);
  struct Case {
    const char* name;
    PivraVtCodecChoice choice;
    const char* codec;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"HEVC chosen in the settings", PIVRA_VT_CODEC_HEVC, "hevc",
       {"bitrate=25000", "min-cu-size=8", "rd=1", "no-deblock", "bframes=0", "keyint=60"}},
      {"HEVC chosen by the trial", PIVRA_VT_CODEC_AUTO, "hevc", {"bitrate=10000", "min-cu-size=8"}},
      {"H.264 chosen in the settings", PIVRA_VT_CODEC_H264, "h264", {"bitrate=10000", "8x8dct=0", "bframes=0"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "screen.mov";
    VtMovEncoder encoder(path, 60, {c.choice, kNoDrops});
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(encoder.write_frame(moving_frame(480, 270, i, i * kFrameNs))) << c.name;
    }
    ASSERT_TRUE(encoder.finish()) << c.name;
    const auto probe = probe_video(path);
    ASSERT_TRUE(probe) << c.name;
    EXPECT_EQ(probe->codec, c.codec) << c.name;
    EXPECT_EQ(probe->frames, 30) << c.name;
    const auto options = encoder_options(path);
    for (const auto& wanted : c.options) {
      EXPECT_NE(std::find(options.begin(), options.end(), wanted), options.end()) << c.name << ": " << wanted;
    }
  }
}

// The trial's answer is kept for the machine: a canvas whose answer is known
// is decided at once, without a trial (one took 3 s at every take).
TEST(RecordingEncoderTest, AKnownAnswerIsUsedWithoutATrialAndANewOneIsKept) {
  const auto file = pivra::media::recording::TrialAnswers::default_file();
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->string().starts_with(cache_home().string())) << file->string();
  const pivra::media::recording::TrialAnswers answers(*file);
  const std::string machine = pivra::media::recording::machine_identity();
  // An answer no trial would give (HEVC in real time at 1080p at 500 fps) comes back as it is.
  ASSERT_TRUE(answers.store(machine, 1920, 1080, 500, pivra::media::recording::Codec::hevc, {}, std::nullopt));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(VtMovEncoder::prepare(1920, 1080, 500), "hevc");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  // A canvas not known yet runs the trial and keeps its answer.
  const std::string chosen = VtMovEncoder::prepare(322, 242, 24);
  EXPECT_EQ(answers.find(machine, 322, 242, 24),
            chosen == "hevc" ? pivra::media::recording::Codec::hevc : pivra::media::recording::Codec::h264);
}

// The countdown runs the trial of a first take while the take may already
// be starting: a second caller waits for the trial under way instead of
// running its own beside it (which doubled the wait).
TEST(RecordingEncoderTest, ACanvasBeingTriedIsTriedOnceForEveryCaller) {
  const auto trials_logged = [] {
    int n = 0;
    for (const auto& line : pivra::diag::breadcrumbs()) n += line.find("recording encoder 1280x720 at 59 fps:") != std::string::npos;
    return n;
  };
  const int before = trials_logged();
  std::latch go(2);
  std::string answers[2];
  {
    std::jthread callers[2];
    for (int i = 0; i < 2; ++i) {
      callers[i] = std::jthread([&, i] {
        go.arrive_and_wait();
        answers[i] = VtMovEncoder::prepare(1280, 720, 59);
      });
    }
  }
  EXPECT_EQ(answers[0], answers[1]);
  EXPECT_TRUE(answers[0] == "hevc" || answers[0] == "h264") << answers[0];
  EXPECT_EQ(trials_logged() - before, 1);
}

// HEVC chosen in the settings is tried at its own settings before the first
// frame: at a rate no encoder keeps up with (5,000 fps) it records H.264 and
// says so before the take starts; with a trial that kept real time (kept
// from before, as the machine's answers are) it records HEVC and says nothing.
TEST(RecordingEncoderTest, HevcChosenInTheSettingsThatCannotKeepUpRecordsH264AndSaysSoFirst) {
  struct Case {
    std::uint32_t fps;
    const char* codec;
    const char* note;
  };
  const Case cases[] = {
      {5000, "h264", "HEVC cannot keep up with 480x270 at 5000 fps on this computer ("},
      {30, "hevc", ""},
  };
  hevc_keeps_real_time_at(480, 270, 30);
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "screen.mov";
    VtMovEncoder encoder(path, c.fps, {PIVRA_VT_CODEC_HEVC, kNoDrops});
    ASSERT_TRUE(encoder.prepare_canvas(480, 270)) << c.fps;
    EXPECT_TRUE(encoder.fallback_note().starts_with(c.note)) << c.fps << ": " << encoder.fallback_note();
    EXPECT_EQ(encoder.fallback_note().empty(), std::string(c.note).empty()) << c.fps;
    EXPECT_FALSE(std::filesystem::exists(path)) << "said before the take: " << c.fps;
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(encoder.write_frame(moving_frame(480, 270, i, i * 1'000'000'000ull / c.fps))) << c.fps;
    }
    EXPECT_EQ(encoder.codec(), c.codec) << c.fps;
    ASSERT_TRUE(encoder.finish()) << c.fps;
    EXPECT_EQ(probe_video(path)->codec, c.codec) << c.fps;
  }
}

TEST(RecordingEncoderTest, APreparedCanvasKeepsItsCodecChoiceForTheMovie) {
  const std::string chosen = VtMovEncoder::prepare(321, 241, 30);
  ASSERT_TRUE(chosen == "hevc" || chosen == "h264") << chosen;
  TempDir dir;
  VtMovEncoder encoder(dir / "screen.mov", 30);
  ASSERT_TRUE(encoder.write_frame(moving_frame(320, 240, 0, 0)));
  EXPECT_EQ(encoder.codec(), chosen);
  ASSERT_TRUE(encoder.finish());
  EXPECT_EQ(VtMovEncoder::prepare(1, 1, 30), "h264");
}

// The process's memory on huge pages now (AnonHugePages), in kB; -1 when unknown.
long huge_pages_kb() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  constexpr std::string_view kKey = "AnonHugePages:";
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with(kKey)) return std::stol(line.substr(kKey.size()));
  return -1;
}

// x264 asks for huge pages on its buffers: each frame thread's that it
// touches as it opens took a whole one (26 MiB for the pressed effort's 8
// threads at 1080p, opened beside the running encoder), so the encoder
// opens on small pages; the process's own choice stands before and after.
TEST(RecordingEncoderTest, AnEncoderOpensOnSmallPagesAndLeavesTheProcessItsChoice) {
  std::ifstream modes("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string mode_line;
  if (!std::getline(modes, mode_line) || mode_line.find("[never]") != std::string::npos || huge_pages_kb() < 0)
    GTEST_SKIP() << "no transparent huge pages here";
  for (const bool off_before : {false, true}) {
    SCOPED_TRACE(off_before ? "huge pages off in the process" : "huge pages on");
    ASSERT_EQ(::prctl(PR_SET_THP_DISABLE, off_before ? 1 : 0, 0, 0, 0), 0);
    TempDir dir;
    char err[512] = {};
    const PivraVtEncoderOptions options{PIVRA_VT_CODEC_H264, -1};
    PivraVtEncoderImpl* enc = pivra_vt_encoder_open_with((dir / "screen.mov").c_str(), 60, &options, err, sizeof err);
    ASSERT_NE(enc, nullptr) << err;
    const long before = huge_pages_kb();
    ASSERT_TRUE(pivra_vt_encoder_prepare_canvas(enc, 1920, 1080, err, sizeof err)) << err;
    EXPECT_LE(huge_pages_kb(), before) << "the open faulted huge pages";
    EXPECT_EQ(::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), off_before ? 1 : 0);
    pivra_vt_encoder_free(enc);
  }
  ::prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
}

TEST(RecordingEncoderTest, EqualAndBackwardStampsAreSpacedOneMillisecond) {
  TempDir dir;
  const auto path = dir / "screen.mov";
  VtMovEncoder encoder(path, 30, {PIVRA_VT_CODEC_HEVC, kNoDrops});
  for (std::uint64_t t : {5'000'000'000ull, 5'000'000'000ull, 4'000'000'000ull, 5'100'000'000ull}) {
    ASSERT_TRUE(encoder.write_frame(moving_frame(64, 64, 1, t)));
  }
  ASSERT_TRUE(encoder.finish());
  const auto times = packet_times(path);
  ASSERT_EQ(times.size(), 4u);
  EXPECT_NEAR(times[0], 0.0, 1e-5);
  EXPECT_NEAR(times[1], 0.001, 1e-5);
  EXPECT_NEAR(times[2], 0.002, 1e-5);
  EXPECT_NEAR(times[3], 0.100, 1e-5);
}

TEST(RecordingEncoderTest, AWiderFrameIsScaledIntoTheCanvasBetweenBlackBands) {
  TempDir dir;
  const auto path = dir / "screen.mov";
  VtMovEncoder encoder(path, 30, {PIVRA_VT_CODEC_H264, kNoDrops});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(encoder.write_frame(solid_frame(200, 150, 255, i * 33'000'000)));
  }
  for (int i = 3; i < 6; ++i) {
    ASSERT_TRUE(encoder.write_frame(solid_frame(400, 150, 255, i * 33'000'000)));
  }
  EXPECT_EQ(encoder.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{200, 150}));
  ASSERT_TRUE(encoder.finish());
  const auto probe = probe_video(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->width, 200);
  EXPECT_EQ(probe->height, 150);
  const std::string gray = last_frame_gray(path, 200 * 150);
  ASSERT_EQ(gray.size(), 200u * 150u);
  const auto luma = [&](int x, int y) { return static_cast<unsigned char>(gray[y * 200 + x]); };
  // The 400 x 150 frame lands at half size: 200 x 74 (even) centred, rows 38..111.
  for (int x : {0, 100, 199}) {
    EXPECT_LT(luma(x, 10), 40) << "band above at x " << x;
    EXPECT_LT(luma(x, 140), 40) << "band below at x " << x;
    EXPECT_GT(luma(x, 75), 215) << "picture at x " << x;
  }
}

// Window takes of every size class: odd sides (the canvas is the first
// frame's size rounded down to even, the frame scaled into it), sides under
// 64, and a size that is a multiple of no power of two. Every frame is in
// the movie and the picture is the frame's.
TEST(RecordingEncoderTest, WindowTakesOfEverySizeClassRecordOnAnEvenCanvas) {
  const struct {
    const char* name;
    int width, height;
    std::pair<std::uint32_t, std::uint32_t> canvas;
  } takes[] = {
      {"a 60 x 15 terminal's window", 364, 199, {364, 198}},
      {"odd and under 64", 33, 17, {32, 16}},
      {"a multiple of no power of two", 353, 197, {352, 196}},
      {"even, not a multiple of 4", 250, 142, {250, 142}},
      {"under 64", 62, 34, {62, 34}},
      {"the smallest", 3, 3, {2, 2}},
  };
  for (const auto& t : takes) {
    SCOPED_TRACE(t.name);
    TempDir dir;
    const auto path = dir / "screen.mov";
    VtMovEncoder encoder(path, 30, {PIVRA_VT_CODEC_H264, kNoDrops});
    for (int i = 0; i < 5; ++i) {
      auto result = encoder.write_frame(solid_frame(t.width, t.height, 255, i * 33'000'000));
      ASSERT_TRUE(result) << result.error().message();
    }
    EXPECT_EQ(encoder.dimensions(), t.canvas);
    ASSERT_TRUE(encoder.finish());
    const auto probe = probe_video(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->width, static_cast<int>(t.canvas.first));
    EXPECT_EQ(probe->height, static_cast<int>(t.canvas.second));
    EXPECT_EQ(probe->frames, 5);
    const std::size_t pixels = std::size_t{t.canvas.first} * t.canvas.second;
    const std::string gray = last_frame_gray(path, pixels);
    ASSERT_EQ(gray.size(), pixels);
    EXPECT_GT(static_cast<unsigned char>(gray[0]), 215) << "the first pixel";
    EXPECT_GT(static_cast<unsigned char>(gray[pixels / 2]), 215) << "the middle";
  }
}

// A frame that ends where its memory does (the page after it unreadable), as
// a capture's shared memory can: the scaler that fits a window of another
// size into the canvas reads no byte past the frame's last row, which its
// vector code reads in blocks past the row's end.
TEST(RecordingEncoderTest, AFrameEndingWhereItsMemoryEndsIsReadNoFurther) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::pair<int, int> sizes[] = {{33, 17}, {3, 3}, {2, 9}, {364, 199}, {353, 197}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(fmt::format("{}x{}", width, height));
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    const std::size_t readable = (bytes + page - 1) / page * page;
    void* memory = ::mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    ASSERT_EQ(::mprotect(static_cast<char*>(memory) + readable, page, PROT_NONE), 0);
    auto* frame = static_cast<std::uint8_t*>(memory) + readable - bytes;
    std::fill(frame, frame + bytes, std::uint8_t{255});
    TempDir dir;
    const auto path = dir / "screen.mov";
    const PivraVtEncoderOptions options{PIVRA_VT_CODEC_H264, kNoDrops};
    char err[512] = {};
    PivraVtEncoderImpl* encoder = pivra_vt_encoder_open_with(path.c_str(), 30, &options, err, sizeof err);
    ASSERT_NE(encoder, nullptr) << err;
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(pivra_vt_encoder_append_bgra(encoder, frame, width, height, 0, i * 33'000'000, err, sizeof err))
          << err;
    }
    EXPECT_TRUE(pivra_vt_encoder_finish(encoder, err, sizeof err)) << err;
    pivra_vt_encoder_free(encoder);
    ::munmap(memory, readable + page);
    const auto probe = probe_video(path);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->width, width & ~1);
    EXPECT_EQ(probe->height, height & ~1);
    EXPECT_EQ(probe->frames, 3);
  }
}

TEST(RecordingEncoderTest, ATinyFirstFrameFailsWithoutAFileAndALaterOneSetsUp) {
  TempDir dir;
  const auto path = dir / "camera.mov";
  VtMovEncoder encoder(path, 30, {PIVRA_VT_CODEC_H264, kNoDrops});
  EXPECT_FALSE(encoder.dimensions());
  auto tiny = encoder.write_frame(solid_frame(1, 1, 0, 0));
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error(), CaptureError::encoder("invalid frame size"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(encoder.dimensions());
  ASSERT_TRUE(encoder.write_frame(solid_frame(2, 2, 0, 1'000)));
  EXPECT_EQ(encoder.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
  ASSERT_TRUE(encoder.finish());
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(RecordingEncoderTest, DroppingAnUnfinishedEncoderClosesAPlayableMovie) {
  TempDir dir;
  const auto path = dir / "screen.mov";
  {
    VtMovEncoder encoder(path, 30, {PIVRA_VT_CODEC_H264, kNoDrops});
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(encoder.write_frame(moving_frame(96, 64, i, i * 33'000'000)));
  }
  const auto probe = probe_video(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->frames, 10);
}

TEST(RecordingEncoderTest, AProcessThatDiesMidRecordingLeavesTheFinishedFragments) {
  TempDir dir;
  const auto path = dir / "screen.mov";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Three key-frame intervals at 30 fps, then the process ends without finishing the movie.
    VtMovEncoder encoder(path, 30, {PIVRA_VT_CODEC_H264, kNoDrops});
    for (int i = 0; i < 95; ++i) {
      if (!encoder.write_frame(moving_frame(96, 64, i % 20, i * 33'333'333ull))) _exit(2);
    }
    // Ends once the encoder thread has written the first two intervals' fragments, however long
    // that takes on a loaded machine.
    const bool written = pivra::testing::wait_for([&] {
      const auto probe = probe_video(path);
      return probe && probe->frames >= 60;
    }, std::chrono::seconds(60), std::chrono::milliseconds(50));
    _exit(written ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto probe = probe_video(path);
  ASSERT_TRUE(probe);
  EXPECT_GE(probe->frames, 60);
  EXPECT_LE(probe->frames, 95);
}

TEST(RecordingEncoderTest, FinishingWithoutFramesLeavesAnOldFileAlone) {
  TempDir dir;
  const auto path = dir / "screen.mov";
  std::ofstream(path) << "old";
  {
    VtMovEncoder encoder(path, 60);
    EXPECT_TRUE(encoder.finish());
  }
  std::ifstream in(path);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
}

TEST(RecordingEncoderTest, BadFramesAndPathsAreRefusedWithTheirTexts) {
  TempDir dir;
  VtMovEncoder encoder(dir / "screen.mov", 60);
  auto short_frame = encoder.write_frame(frame_of(std::vector<std::uint8_t>(39'999), 100, 100, 0));
  ASSERT_FALSE(short_frame);
  EXPECT_EQ(short_frame.error().message(),
            "encoder error: frame data length 39999 does not match BGRA size (expected 40000)");

  VtMovEncoder bad_path(std::filesystem::path(std::string("/tmp/\xff.mov")), 60);
  auto refused = bad_path.write_frame(solid_frame(4, 4, 0, 0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CaptureError::encoder("output path is not valid UTF-8"));

  char err[512] = {};
  EXPECT_EQ(pivra_vt_encoder_open(nullptr, 60, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "no output path");
  EXPECT_FALSE(pivra_vt_encoder_append_bgra(nullptr, nullptr, 2, 2, 0, 0, err, sizeof err));
  EXPECT_STREQ(err, "no encoder or no frame data");
}

TEST(RecordingEncoderTest, AFrameRefusedWhileBusyIsCountedNotAppended) {
  TempDir dir;
  const auto path = dir / "screen.mov";
  // No room for even one queued picture: every frame meets a busy encoder.
  VtMovEncoder encoder(path, 60, {PIVRA_VT_CODEC_H264, 0});
  auto result = encoder.write_frame(moving_frame(64, 64, 0, 0));
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->appended);
  EXPECT_EQ(encoder.dropped_frames(), 1u);
  EXPECT_TRUE(encoder.finish());
}

// A machine that does not give the encoder the CPU it needs: frames dropped
// in a burst step H.264 to the pressed effort (more frame threads, cheaper
// analysis), a calm spell steps it back, and the one movie holds every frame
// taken, each stretch as its own encoder wrote it, and decodes without an
// error (the stream headers stayed the movie's).
TEST(RecordingEncoderTest, BurstsOfDropsStepTheEffortAndTheMovieStaysWhole) {
  const auto logged = [](std::string_view what) {
    int n = 0;
    for (const auto& line : pivra::diag::breadcrumbs()) n += line.find(what) != std::string::npos;
    return n;
  };
  const int pressed_before = logged("recording encoder: pressed effort");
  const int normal_before = logged("recording encoder: normal effort");
  TempDir dir;
  const auto path = dir / "screen.mov";
  char err[512] = {};
  // A queue of one picture: appends as fast as they go overflow it at once.
  const PivraVtEncoderOptions options{PIVRA_VT_CODEC_H264, 1};
  PivraVtEncoderImpl* enc = pivra_vt_encoder_open_with(path.c_str(), 60, &options, err, sizeof err);
  ASSERT_NE(enc, nullptr) << err;
  std::int64_t t = 0;
  int offered = 0;
  // Noise, made beforehand: each picture costs the encoder far more than its
  // append costs, whatever the machine. (A small square moving over a flat
  // picture, drawn at each append, was often encoded as fast as it came.)
  std::vector<std::vector<std::uint8_t>> noise(4, std::vector<std::uint8_t>(1280 * 720 * 4));
  std::mt19937 random(7);
  for (auto& picture : noise) {
    for (auto& byte : picture) byte = static_cast<std::uint8_t>(random());
  }
  const auto offer = [&] {
    const auto& pixels = noise[static_cast<std::size_t>(offered++) % noise.size()];
    const bool ok = pivra_vt_encoder_append_bgra(enc, pixels.data(), 1280, 720, 0, t, err, sizeof err);
    t += kFrameNs;
    return ok;
  };
  // A calm start, so that the recording settings encode the first frames,
  // then appends as fast as they go.
  const auto offer_when_taken = [&] {
    return wait_for([&] { return pivra_vt_encoder_queued(enc) == 0; }) && offer();
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(offer_when_taken()) << err;
  EXPECT_TRUE(wait_for([&] { return !offer() || logged("recording encoder: pressed effort") > pressed_before; }))
      << err;
  EXPECT_GE(pivra_vt_encoder_dropped(enc), 3u);

  // Calm: each frame offered once the encoder took the last, the last one
  // after ten seconds without a drop.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(offer_when_taken()) << err;
  t += 10'000'000'000;
  ASSERT_TRUE(offer_when_taken()) << err;
  EXPECT_TRUE(wait_for([&] { return logged("recording encoder: normal effort") > normal_before; }));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(offer_when_taken()) << err;
  const auto taken = pivra_vt_encoder_frames(enc);
  EXPECT_EQ(taken + pivra_vt_encoder_dropped(enc), static_cast<std::uint64_t>(offered));
  ASSERT_TRUE(pivra_vt_encoder_finish(enc, err, sizeof err)) << err;
  pivra_vt_encoder_free(enc);

  const auto probe = probe_video(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->frames, static_cast<int>(taken));
  // Every frame decoded, errors only (the drops leave gaps of minutes
  // between frames, which ffmpeg's null output takes for a broken rate).
  EXPECT_EQ(run_capture({"sh", "-c", "ffprobe -v error -show_entries frame=pts -of csv \"$0\" 2>&1 >/dev/null",
                         path.string()}),
            "");
  // The encoders' own records: recording settings, pressed, recording settings again.
  const auto records = every_encoder_options(path);
  ASSERT_EQ(records.size(), 3u);
  const auto has = [](const std::vector<std::string>& words, const char* word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  EXPECT_TRUE(has(records[0], "subme=1")) << "recording settings first";
  EXPECT_TRUE(has(records[1], "subme=0") && has(records[1], "cabac=1")) << "then pressed";
  EXPECT_TRUE(has(records[2], "subme=1")) << "back to the recording settings";
}

// An H.264 movie encoder at 60 fps with a take's own queue, or one of `max_queued` pictures.
PivraVtEncoderImpl* open_h264_take(const std::filesystem::path& path, char (&err)[512], std::int32_t max_queued = -1) {
  const PivraVtEncoderOptions options{PIVRA_VT_CODEC_H264, max_queued};
  return pivra_vt_encoder_open_with(path.c_str(), 60, &options, err, sizeof err);
}

// A change of effort while the take runs in real time at 1080p60 with the
// take's own queue: the next encoder opens beside the running one, so the
// switch there and back loses no more frames than as many frames before it
// (whatever the machine drops anyway), a frame or two more at most; the
// movie holds every frame taken.
TEST(RecordingEncoderTest, AChangeOfEffortLosesAtMostAFrameOrTwo) {
  TempDir dir;
  const auto path = dir / "screen.mov";
  char err[512] = {};
  PivraVtEncoderImpl* enc = open_h264_take(path, err);
  ASSERT_NE(enc, nullptr) << err;
  constexpr int kWidth = 1920, kHeight = 1080;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int step = 0; step < 8; ++step) pictures.push_back(pivra::media::testing::moving_square_frame(kWidth, kHeight, step * 8));
  // Frames offered at their moments, 60 a second, as a take offers them.
  const auto start = std::chrono::steady_clock::now();
  int offered = 0;
  const auto offer = [&] {
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(offered * kFrameNs));
    const auto& pixels = pictures[static_cast<std::size_t>(offered) % pictures.size()];
    const bool ok = pivra_vt_encoder_append_bgra(enc, pixels.data(), kWidth, kHeight, 0,
                                                 static_cast<std::int64_t>(offered * kFrameNs), err, sizeof err);
    ++offered;
    return ok;
  };
  // Offers frames until `done`, or 30 s of them; the frames it took.
  const auto offer_until = [&](auto done) {
    const int from = offered;
    while (!done() && offered - from < 1800) {
      if (!offer()) return -1;
    }
    return done() ? offered - from : -1;
  };
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(offer()) << err;  // past the take's first second
  const std::uint64_t before = pivra_vt_encoder_dropped(enc);
  pivra_vt_encoder_want_effort(enc, 1);
  const int to_pressed = offer_until([&] { return pivra_vt_encoder_pressed(enc); });
  ASSERT_GT(to_pressed, 0) << err;
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(offer()) << err;
  pivra_vt_encoder_want_effort(enc, 0);
  const int to_normal = offer_until([&] { return !pivra_vt_encoder_pressed(enc); });
  ASSERT_GT(to_normal, 0) << err;
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(offer()) << err;
  const std::uint64_t over_the_switches = pivra_vt_encoder_dropped(enc) - before;
  const int switching = offered - 120;
  // As many frames again without a switch: what this machine drops anyway.
  for (int i = 0; i < switching; ++i) ASSERT_TRUE(offer()) << err;
  const std::uint64_t without = pivra_vt_encoder_dropped(enc) - before - over_the_switches;
  EXPECT_LE(over_the_switches, without + 2) << switching << " frames over the two switches";
  const auto taken = pivra_vt_encoder_frames(enc);
  ASSERT_TRUE(pivra_vt_encoder_finish(enc, err, sizeof err)) << err;
  pivra_vt_encoder_free(enc);
  const auto probe = probe_video(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->frames, static_cast<int>(taken));
  EXPECT_EQ(every_encoder_options(path).size(), 3u) << "normal, pressed, normal";
}

// While the encoder let go at a change of effort drains its frames in
// flight, the next one takes no picture: the pictures wait in the queue (a
// third of the memory x264 holds for a frame in flight), not in two
// encoders' frames at once. Once the drain ends every picture goes into the
// movie, in order, after the drained ones.
TEST(RecordingEncoderTest, TheNextEncoderTakesNoPictureWhileTheLastOneDrains) {
  TempDir dir;
  const auto path = dir / "screen.mov";
  char err[512] = {};
  PivraVtEncoderImpl* enc = open_h264_take(path, err, 64);
  ASSERT_NE(enc, nullptr) << err;
  constexpr int kWidth = 320, kHeight = 240;
  std::int64_t t = 0;
  const auto offer = [&] {
    const auto pixels = pivra::media::testing::moving_square_frame(kWidth, kHeight, static_cast<int>(t / kFrameNs));
    const bool ok = pivra_vt_encoder_append_bgra(enc, pixels.data(), kWidth, kHeight, 0, t, err, sizeof err);
    t += static_cast<std::int64_t>(kFrameNs);
    return ok;
  };
  pivra_vt_encoder_hold_drains(enc, true);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(offer()) << err;
  ASSERT_TRUE(wait_for([&] { return pivra_vt_encoder_queued(enc) == 0; }));
  pivra_vt_encoder_want_effort(enc, 1);
  ASSERT_TRUE(offer()) << err;  // the appends carry the wish to the encoder thread
  ASSERT_TRUE(wait_for([&] { return pivra_vt_encoder_pressed(enc); })) << "switched, the last encoder held draining";
  constexpr int kBesideTheDrain = 8;
  for (int i = 0; i < kBesideTheDrain; ++i) ASSERT_TRUE(offer()) << err;
  EXPECT_TRUE(wait_for([&] { return pivra_vt_encoder_queued(enc) == kBesideTheDrain; }))
      << pivra_vt_encoder_queued(enc) << " pictures still queued: the next encoder took the others";
  pivra_vt_encoder_hold_drains(enc, false);
  EXPECT_TRUE(wait_for([&] { return pivra_vt_encoder_queued(enc) == 0; }));
  ASSERT_TRUE(pivra_vt_encoder_finish(enc, err, sizeof err)) << err;
  EXPECT_EQ(pivra_vt_encoder_dropped(enc), 0u);
  pivra_vt_encoder_free(enc);
  const auto times = packet_times(path);
  EXPECT_EQ(times.size(), 10u + 1u + kBesideTheDrain);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << "the drained frames first";
  EXPECT_EQ(every_encoder_options(path).size(), 2u) << "normal, then pressed";
}

// The ids of this process's threads named `name`.
std::vector<pid_t> threads_named(const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string comm;
    if (std::getline(in, comm) && comm == name) found.push_back(static_cast<pid_t>(std::stoi(task.path().filename())));
  }
  return found;
}

// Beside a CPU hog started from the recorder's session the take's frames wait
// on the encoder thread and on x264's own threads as much as on the grab: all
// of them run raised, those of the encoder it opens at a change of effort too.
TEST(RecordingEncoderTest, TheEncoderAndItsCodecsThreadsRunRaisedAtEachEffort) {
  std::thread([] {
    const auto me = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, me, pivra::base::kRaisedNice) != 0)
      GTEST_SKIP() << "this user's threads may not lower their nice value";
    ASSERT_EQ(::setpriority(PRIO_PROCESS, me, 0), 0);
    pivra::base::set_current_thread_name("pivra-test-feed");
    TempDir dir;
    const auto path = dir / "screen.mov";
    char err[512] = {};
    PivraVtEncoderImpl* enc = open_h264_take(path, err);
    ASSERT_NE(enc, nullptr) << err;
    const auto pixels = pivra::media::testing::moving_square_frame(1280, 720, 0);
    std::int64_t t = 0;
    const auto offer = [&] {
      const bool ok = pivra_vt_encoder_append_bgra(enc, pixels.data(), 1280, 720, 0, t, err, sizeof err);
      t += static_cast<std::int64_t>(kFrameNs);
      return ok;
    };
    // The codec opens for the first frame, its threads taking the feeder's name.
    ASSERT_TRUE(offer()) << err;
    const auto codec_threads = [](const std::string& name, pid_t but) {
      auto ids = threads_named(name);
      std::erase(ids, but);
      return ids;
    };
    const auto raised = [](const std::vector<pid_t>& ids) {
      return std::all_of(ids.begin(), ids.end(), [](pid_t id) { return pivra::base::thread_nice(id) == pivra::base::kRaisedNice; });
    };
    // The encoder thread, started by the feeder too, under its own name once it runs.
    ASSERT_TRUE(pivra::testing::wait_for([] {
      const auto encoder = threads_named("pivra-rec-enc");
      return !encoder.empty() && pivra::base::thread_nice(encoder[0]) == pivra::base::kRaisedNice;
    }));
    const bool threaded = std::thread::hardware_concurrency() >= 4;  // x264 runs frame threads of its own
    const auto first = codec_threads("pivra-test-feed", static_cast<pid_t>(me));
    EXPECT_TRUE(!threaded || !first.empty());
    EXPECT_TRUE(raised(first));
    EXPECT_EQ(pivra::base::thread_nice(static_cast<pid_t>(me)), 0) << "the feeder is the caller's to raise";
    // The pressed effort's encoder, opened beside on "pivra-rec-open".
    pivra_vt_encoder_want_effort(enc, 1);
    for (int i = 0; i < 1800 && !pivra_vt_encoder_pressed(enc); ++i) {
      ASSERT_TRUE(offer()) << err;
      std::this_thread::sleep_for(std::chrono::nanoseconds(kFrameNs));
    }
    ASSERT_TRUE(pivra_vt_encoder_pressed(enc));
    const auto next = codec_threads("pivra-rec-open", 0);
    EXPECT_TRUE(!threaded || !next.empty());
    EXPECT_TRUE(raised(next));
    ASSERT_TRUE(pivra_vt_encoder_finish(enc, err, sizeof err)) << err;
    pivra_vt_encoder_free(enc);
  }).join();
}

TEST(RecordingEncoderTest, AnUnwritableFolderFailsTheSetUpAndTheNextFrameTriesAgain) {
  TempDir dir;
  VtMovEncoder encoder(dir / "missing" / "screen.mov", 60, {PIVRA_VT_CODEC_H264, kNoDrops});
  auto first = encoder.write_frame(moving_frame(64, 64, 0, 0));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind(), CaptureError::Kind::Encoder);
  EXPECT_FALSE(encoder.dimensions());
  std::filesystem::create_directory(dir / "missing");
  ASSERT_TRUE(encoder.write_frame(moving_frame(64, 64, 1, kFrameNs)));
  ASSERT_TRUE(encoder.finish());
  EXPECT_EQ(probe_video(dir / "missing" / "screen.mov")->frames, 1);
}

// A disk that fills up fails the movie as a full disk, with the room the
// write needed and the room there was, not as an encoder's failure.
TEST(RecordingEncoderTest, AFullDiskFailsAsOneWithTheRoomItNeeded) {
  constexpr std::uint64_t kDisk = 1 << 20;
  pivra::testing::SmallDisk disk(kDisk);
  ASSERT_TRUE(disk.folder()) << "no small disk: unshare cannot mount a tmpfs here";
  VtMovEncoder encoder(*disk.folder() / "screen.mov", 60, {PIVRA_VT_CODEC_H264, kNoDrops});
  // Noise: each fragment of two seconds holds several MB.
  std::uint32_t seed = 1;
  std::optional<CaptureError> failed;
  for (int i = 0; i < 3000 && !failed; ++i) {
    std::vector<std::uint8_t> noise(160 * 120 * 4);
    for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    if (auto r = encoder.write_frame(frame_of(std::move(noise), 160, 120, i * kFrameNs)); !r) failed = r.error();
  }
  auto finished = encoder.finish();
  ASSERT_FALSE(finished) << "the movie fit on the small disk";
  if (!failed) failed = finished.error();
  EXPECT_EQ(failed->kind(), CaptureError::Kind::DiskFull) << failed->message();
  const std::string text = failed->message();
  EXPECT_TRUE(
      std::regex_match(text, std::regex(R"(not enough disk space: need [0-9.]+ [KMG]?B, [0-9.]+ [KMG]?B available)")))
      << text;
  ASSERT_TRUE(failed->space()) << text;
  EXPECT_GT(failed->space()->first, 0u) << text;
  EXPECT_LT(failed->space()->second, kDisk / 4) << text;
}

}  // namespace
