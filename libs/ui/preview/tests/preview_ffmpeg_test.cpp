// Previews, frames, posters and probes against a real generated movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include "base/child_process.h"
#include "base/diag.h"
#include "ui/preview/play_decoder.h"
#include "ui/preview/play_frames.h"
#include "ui/preview/preview.h"
#include "ui/preview/probe.h"
#include "frozen_process.h"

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
    // The same count with a key frame every half second and no B-frames, as takes are made.
    keyed_ = dir_ / "keyed.mp4";
    made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "nullsrc=size=64x64:rate=60:duration=2,geq=lum='N*3':cb=128:cr=128", "-c:v", "libx264",
                             "-qp", "0", "-x264-params", "keyint=30:min-keyint=30:bframes=0:scenecut=0", "-pix_fmt",
                             "yuv420p", keyed_.string()},
                            {});
    ASSERT_TRUE(made && made->status.success());
    // The same count with a pause of a second after frame 39: 78 frames (the last grey still
    // in the studio range) kept at their own times.
    paused_ = dir_ / "paused.mp4";
    made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "nullsrc=size=64x64:rate=60:duration=1.29,geq=lum='N*3':cb=128:cr=128,"
                             "setpts=N/(60*TB)+gte(N\\,40)/TB",
                             "-fps_mode", "passthrough", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p",
                             paused_.string()},
                            {});
    ASSERT_TRUE(made && made->status.success());
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static inline fs::path dir_, movie_, counted_, keyed_, paused_;
};

// Played streams decode in a decoding process of their own (this test
// executable started as one, as the application starts itself), or on a
// thread of this process where none can be started: the same frames,
// the same catching up and the same end either way.
class PlayedStream : public PreviewMovie, public ::testing::WithParamInterface<bool> {
 protected:
  static bool in_decoder() { return GetParam(); }
  void SetUp() override {
    use_play_decoder(in_decoder() ? std::vector<std::string>{"/proc/self/exe", std::string(kPlayDecoderOption)}
                                  : std::vector<std::string>{});
  }
  void TearDown() override { use_play_decoder({"/proc/self/exe", std::string(kPlayDecoderOption)}); }
};
INSTANTIATE_TEST_SUITE_P(Decoded, PlayedStream, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "InADecodingProcess" : "OnAThread"; });

// The frame number the counted movie shows in a BGRA frame (studio-range grey back to luma).
std::uint64_t counted_frame(const PreviewFrame& f) {
  const double grey = f.pixels[(32 * f.width + 32) * 4 + 1];
  return static_cast<std::uint64_t>(std::lround((grey * 219 / 255 + 16) / 3));
}

TEST_P(PlayedStream, ContinuousPreviewSendsEveryFrameOfTheTakeAtItsTime) {
  // The frames of the counted movies listed at their times on the project's axis.
  const auto listed = [](std::uint64_t count, std::uint64_t origin_ns, std::uint64_t pause_after) {
    std::vector<std::uint64_t> times;
    for (std::uint64_t k = 0; k < count; ++k)
      times.push_back(origin_ns + k * 1'000'000'000 / 60 + (k > pause_after ? 1'000'000'000 : 0));
    return times;
  };
  const auto steady = listed(120, 0, 1000);
  const auto paused = listed(78, 0, 39);
  const auto paused_later = listed(78, 2'000'000'000, 39);
  const struct {
    const char* name;
    const fs::path& movie;
    const std::vector<std::uint64_t>& times;
    std::uint64_t start_ms;
    float rate;
    std::optional<std::uint64_t> played_ms;  // the stream's own length
    std::size_t frames;
    std::uint64_t first;
    std::uint64_t step;  // source frames between two sent
  } cases[] = {
      {"at its rate, every frame", counted_, steady, 500, 1.0f, 500, 30, 30, 1},
      // Slower than real time the stream still reaches the end of its half second of the take.
      {"at half speed, to the end", counted_, steady, 500, 0.5f, 1000, 30, 30, 1},
      {"at twice the speed, every other frame", counted_, steady, 500, 2.0f, 250, 15, 30, 2},
      // Over the pause the frame before it stays up: sent once, the next one at its own time.
      {"over a pause in the take", paused_, paused, 300, 1.0f, 2000, 60, 18, 1},
      // Without a length the stream ends with the movie's last frame.
      {"to the end of the movie, listed from 2 s", paused_, paused_later, 4000, 1.0f, std::nullopt, 18, 60, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRequest r{c.movie, c.start_ms, 64, 64, false, 42, c.times, c.rate, c.played_ms, {}, {}};
    auto preview = start_video(r);
    std::vector<PreviewFrame> frames;
    while (auto frame = preview.recv_for(10s)) {
      ASSERT_EQ(frame->pixels.size(), 64u * 64u * 4u);
      frames.push_back(std::move(*frame));
    }
    EXPECT_TRUE(preview.disconnected()) << "the stream ended, not stalled";
    ASSERT_EQ(frames.size(), c.frames);
    for (std::size_t n = 0; n < frames.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(frames[n].generation, 42u);
      // What the frame shows is the frame its time names.
      const std::uint64_t shown = counted_frame(frames[n]);
      EXPECT_EQ(shown, c.first + n * c.step);
      ASSERT_LT(shown, c.times.size());
      EXPECT_EQ(frames[n].time_ms, (c.times[shown] + 500'000) / 1'000'000);
    }
  }
}

// A played stream whose decoder is behind the frames due decodes the frames
// it can no longer show in time without making them into pictures, save one
// now and then (the picture moves on), and sends every frame from the due
// one on: it catches up rather than stands still. With a key frame before
// the due one (takes have one a second) it leaves the frames before that
// key frame undecoded, and still lands on the frames due.
TEST_P(PlayedStream, APlayedStreamBehindTheFramesDuePassesThemOverAndCatchesUp) {
  for (const fs::path& movie : {counted_, keyed_}) {
    SCOPED_TRACE(movie.filename().string());
    // 30 frames a second of the counted movie, from its start, the frames due already at 700 ms.
    VideoRequest r{movie, 0, 64, 64, false, 0, std::nullopt, 1.0f, 1100, {}, {}};
    r.due_ms = std::make_shared<std::atomic<std::uint64_t>>(700);
    const VideoPlan plan = video_plan(r);
    const auto started = std::chrono::steady_clock::now();
    auto preview = play_frames(r, plan);
    std::vector<PreviewFrame> frames;
    while (auto frame = preview.recv_for(10s)) frames.push_back(std::move(*frame));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().time_ms, 0u) << "the first late frame still goes out: the picture moves on";
    const double step_ms = 1000 / double(plan.fps);
    std::size_t late = 0;
    while (late < frames.size() && double(frames[late].time_ms) + 2 * step_ms < 700) ++late;
    // One late frame each kLateFrameEvery of the decoder's time at most.
    EXPECT_LE(late, 1 + std::size_t(took / kLateFrameEvery)) << "frames behind the due one made into pictures";
    // From the due frame on (two frames' grace before it), every one, to the stream's end.
    ASSERT_LT(late, frames.size());
    EXPECT_LE(double(frames[late].time_ms), 700.0);
    for (std::size_t i = late + 1; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(double(frames[i].time_ms - frames[i - 1].time_ms), step_ms, 1.0);
      EXPECT_EQ(counted_frame(frames[i]), counted_frame(frames[i - 1]) + std::uint64_t(60 / plan.fps));
    }
    EXPECT_GE(frames.back().time_ms + std::uint64_t(step_ms) + 1, 1100u);
  }
}

TEST_P(PlayedStream, PlayedFramesComeBackToTheirPool) {
  VideoRequest r{counted_, 0, 64, 64, false, 0, std::nullopt, 1.0f, 500, {}, {}};
  auto preview = start_video(r);
  std::shared_ptr<FramePool> pool;
  std::size_t taken = 0;
  while (auto frame = preview.recv_for(10s)) {
    ASSERT_TRUE(frame->pool);
    if (!pool) pool = frame->pool;
    EXPECT_EQ(frame->pool, pool) << "one pool a stream";
    ++taken;
    give_back(std::move(*frame));
  }
  EXPECT_EQ(taken, 15u);  // half a second at 30 a second
  ASSERT_TRUE(pool);
  EXPECT_GT(pool->idle(), 0u);
}

TEST_P(PlayedStream, APlayedStreamFollowsItsBoxWhilePlaying) {
  auto box = std::make_shared<StreamSize>(64, 64);
  VideoRequest r{counted_, 0, 64, 64, false, 0, std::nullopt, 1.0f, 1000, box, {}};
  auto preview = start_video(r);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  while (auto frame = preview.recv_for(10s)) {
    ASSERT_EQ(frame->pixels.size(), std::size_t{frame->width} * frame->height * 4);
    sizes.emplace_back(frame->width, frame->height);
    // A wide box takes the square movie at its height: the aspect kept, no bars.
    if (sizes.size() == 1) box->set(40, 16);
  }
  ASSERT_EQ(sizes.size(), 30u);
  EXPECT_EQ(sizes.front(), (std::pair{64u, 64u}));
  EXPECT_EQ(sizes.back(), (std::pair{16u, 16u}));
  // Only the frames already made keep the old size: the ring's, the one in
  // hand and the one read.
  EXPECT_LE(std::count(sizes.begin(), sizes.end(), std::pair{64u, 64u}), std::ptrdiff_t(kPlayRingFrames + 2));
}

// A reader that stops for a while (a UI thread waiting for a core) finds the
// ring of frames decoded ahead full, and no more than it: small frames fill
// the whole ring, a box of large ones only what its bytes allow.
TEST_P(PlayedStream, APlayedStreamDecodesARingOfFramesAheadBoundedInMemory) {
  const struct {
    const char* name;
    std::uint32_t box;
    std::size_t ring;
  } cases[] = {
      {"small frames", 64, kPlayRingFrames},
      {"a box of large frames", 1500, kPlayRingBytes / (1500u * 1500u * 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(play_ring_frames(c.box, c.box), c.ring);
    VideoRequest r{counted_, 0, c.box, c.box, false, 0, std::nullopt, 1.0f, 1000, std::make_shared<StreamSize>(c.box, c.box), {}};
    auto preview = start_video(r);
    auto first = preview.recv_for(10s);
    ASSERT_TRUE(first && first->pool);
    const std::shared_ptr<FramePool> pool = first->pool;
    // The one read, the ring, and the one the decoder waits to send.
    const std::size_t full = 1 + c.ring + 1;
    for (const auto until = std::chrono::steady_clock::now() + 20s; pool->lent() < full;) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "decoded ahead: " << pool->lent();
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(pool->lent(), full);
    std::uint64_t last = counted_frame(*first);
    give_back(std::move(*first));
    std::size_t frames = 1;
    while (auto frame = preview.recv_for(10s)) {
      const std::uint64_t shown = counted_frame(*frame);
      EXPECT_GE(shown, last) << "in order";
      last = shown;
      EXPECT_LE(pool->lent(), full);
      give_back(std::move(*frame));
      ++frames;
    }
    EXPECT_EQ(frames, 30u) << "a second at 30 a second, none lost";
  }
}

TEST(FramePool, LendsHandedBackBuffersAndKeepsAFew) {
  FramePool pool;
  std::vector<std::uint8_t> a = pool.take(1000);
  EXPECT_EQ(a.size(), 1000u);
  const std::uint8_t* at = a.data();
  pool.give_back(std::move(a));
  EXPECT_EQ(pool.idle(), 1u);
  // A smaller frame (the stage got smaller) fits the same buffer.
  std::vector<std::uint8_t> b = pool.take(600);
  EXPECT_EQ(b.data(), at);
  EXPECT_EQ(b.size(), 600u);
  EXPECT_EQ(pool.idle(), 0u);
  // A larger one does not, and gets its own.
  pool.give_back(std::move(b));
  EXPECT_EQ(pool.take(4000).size(), 4000u);
  EXPECT_EQ(pool.idle(), 1u);
  std::vector<std::vector<std::uint8_t>> many;
  for (int i = 0; i < 10; ++i) many.push_back(pool.take(100));
  for (auto& m : many) pool.give_back(std::move(m));
  EXPECT_EQ(pool.idle(), FramePool::kKeptIdle);
  pool.give_back({});  // nothing to keep
  EXPECT_EQ(pool.idle(), FramePool::kKeptIdle);
}

// The threads of this process named `name`.
std::size_t threads_named(const std::string& name) {
  std::size_t n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

// The processes this one started that are named `name` (the decoders are
// "pivra-play"), until reaped.
std::vector<pid_t> children_named(const std::string& name) {
  std::vector<pid_t> named;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t pid; children >> pid;) {
      std::ifstream comm(fmt::format("/proc/{}/comm", pid));
      std::string line;
      if (std::getline(comm, line) && line == name) named.push_back(pid);
    }
  }
  return named;
}

// The session of process `pid`: field 6 of its stat, after the name in brackets.
pid_t session_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream rest(stat.substr(stat.rfind(')') + 1));
  std::string state;
  pid_t parent = 0, group = 0, session = 0;
  rest >> state >> parent >> group >> session;
  return session;
}

TEST_P(PlayedStream, AStreamNobodyReadsEndsWhenItsReceiverGoes) {
  const auto decoders = [] { return in_decoder() ? children_named("pivra-play").size() : threads_named("pivra-play"); };
  // Every stream of the tests before has ended.
  const auto deadline = [] { return std::chrono::steady_clock::now() + 20s; };
  for (const auto until = deadline(); decoders() != 0;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until);
    std::this_thread::sleep_for(10ms);
  }
  VideoRequest r{movie_, 0, 320, 240, false, 0, std::nullopt, 1.0f, std::nullopt, {}, {}};
  std::optional<base::BoundedReceiver<PreviewFrame>> preview(start_video(r));
  ASSERT_TRUE(preview->recv_for(10s));  // decoding; the next frames fill the channel and wait
  EXPECT_GT(decoders(), 0u);
  // A hog started from this session takes nothing from a decoder that leads a session of its own.
  for (const pid_t decoder : children_named("pivra-play")) EXPECT_EQ(session_of(decoder), decoder);
  preview.reset();
  // A decoder left waiting for room would stay for good.
  for (const auto until = deadline(); decoders() != 0;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the decoder is still there";
    std::this_thread::sleep_for(10ms);
  }
}

// A decoding process started after those in `known`; none once `gone` says
// the stream has ended (the frames that came meanwhile go into `frames`).
std::optional<pid_t> next_decoder(const std::vector<pid_t>& known, base::BoundedReceiver<PreviewFrame>& preview,
                                  std::vector<PreviewFrame>& frames) {
  for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    for (const pid_t pid : children_named("pivra-play"))
      if (std::find(known.begin(), known.end(), pid) == known.end()) return pid;
    while (auto frame = preview.try_recv()) frames.push_back(std::move(*frame));
    if (preview.disconnected()) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "no new decoding process";
  return std::nullopt;
}

// The counted movie's frames at their times, 60 a second from 0.
std::vector<std::uint64_t> counted_times() {
  std::vector<std::uint64_t> times;
  for (std::uint64_t k = 0; k < 120; ++k) times.push_back(k * 1'000'000'000 / 60);
  return times;
}

// The counted movie's frames played from frame 12 for a second: their
// greys all within the studio range.
VideoRequest counted_second(const fs::path& counted, std::shared_ptr<std::atomic<bool>> lost) {
  return VideoRequest{counted, 200, 64, 64, false, 0, counted_times(), 1.0f, 1000, {}, {}, std::move(lost)};
}

// Each frame of that second once, in turn, at its time, whatever became
// of the decoders meanwhile.
void expect_counted_second(const std::vector<PreviewFrame>& frames) {
  ASSERT_EQ(frames.size(), 60u);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(counted_frame(frames[n]), 12 + n);
    EXPECT_EQ(frames[n].time_ms, ((12 + n) * 1000 + 30) / 60);
  }
}

// A decoder killed, crashed, stopped or frozen (asleep in the kernel, as a
// stalled disk or a stopped cgroup leaves it) is replaced; one that hangs
// without working is taken for lost at once, not after the limit given to
// one that works.
TEST_F(PreviewMovie, ADecoderThatDiesOrStopsMidPlayIsReplacedFromTheNextFrame) {
  const struct {
    const char* name;
    int signal;         // or 0: frozen
    const char* taken;  // for lost in the log, where it lived on
  } cases[] = {{"killed", SIGKILL, nullptr},
               {"crashed", SIGSEGV, nullptr},
               {"stopped", SIGSTOP, "(stopped)"},
               {"frozen", 0, "(idle in state D)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<pid_t> known = children_named("pivra-play");
    auto lost = std::make_shared<std::atomic<bool>>(false);
    auto preview = start_video(counted_second(counted_, lost));
    std::vector<PreviewFrame> frames;
    for (int k = 0; k < 5; ++k) {
      auto frame = preview.recv_for(10s);
      ASSERT_TRUE(frame);
      frames.push_back(std::move(*frame));
    }
    const auto decoder = next_decoder(known, preview, frames);
    ASSERT_TRUE(decoder);
    known.push_back(*decoder);
    std::optional<testing::FrozenProcess> frozen;
    if (c.signal != 0) {
      ASSERT_EQ(::kill(*decoder, c.signal), 0);
    } else {
      frozen = testing::FrozenProcess::freeze(*decoder);
      if (!frozen) {
        ASSERT_EQ(::kill(*decoder, SIGKILL), 0);
        GTEST_SKIP() << "this process may not freeze a child";
      }
    }
    const auto log = [] {
      std::string all;
      for (const auto& line : diag::breadcrumbs()) all += line + "\n";
      return all;
    };
    // A new decoder takes over where the last frame handed on left off.
    ASSERT_TRUE(next_decoder(known, preview, frames)) << "the stream ended with its decoder" << log();
    if (c.taken) {
      const auto lines = diag::breadcrumbs();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("owed a frame") != std::string::npos && line.find(c.taken) != std::string::npos;
      }))
          << log();
    }
    frozen.reset();  // thawed, the lost one takes the kill it was sent
    while (auto frame = preview.recv_for(10s)) frames.push_back(std::move(*frame));
    EXPECT_TRUE(preview.disconnected());
    expect_counted_second(frames);
    EXPECT_FALSE(lost->load());
    // The one lost is killed and reaped, stopped or not.
    for (const auto until = std::chrono::steady_clock::now() + 20s; fs::exists(fmt::format("/proc/{}", *decoder));) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "the lost decoder is still there";
      std::this_thread::sleep_for(5ms);
    }
  }
}

// The threads of this process that read the streams' decoders ("pivra-play-read").
std::vector<pid_t> stream_readers() {
  std::vector<pid_t> tids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == "pivra-play-read") tids.push_back(std::stoi(task.path().filename().string()));
  }
  return tids;
}

// A reader thread asks to be raised as it starts, for an ordinary user of
// the desktop's service, which grants a user so many requests in a while:
// a stream started after another has ended reads on a thread raised before.
TEST_F(PreviewMovie, AStreamAfterAnotherReadsOnAThreadAlreadyRaised) {
  use_play_decoder({"/proc/self/exe", std::string(kPlayDecoderOption)});
  std::vector<pid_t> seen;
  for (int stream = 0; stream < 3; ++stream) {
    SCOPED_TRACE(stream);
    auto preview = start_video(counted_second(counted_, nullptr));
    ASSERT_TRUE(preview.recv_for(10s));
    const std::vector<pid_t> readers = stream_readers();
    ASSERT_FALSE(readers.empty());
    for (const pid_t tid : readers) {
      if (stream > 0) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), tid), seen.end()) << "a new reader thread " << tid;
      }
      seen.push_back(tid);
    }
    while (preview.recv_for(10s)) {
    }
    ASSERT_TRUE(preview.disconnected());
  }
}

TEST_F(PreviewMovie, AStreamWhoseDecodersKeepDyingEndsAndSaysSo) {
  std::vector<pid_t> known = children_named("pivra-play");
  auto lost = std::make_shared<std::atomic<bool>>(false);
  auto preview = start_video(counted_second(counted_, lost));
  std::vector<PreviewFrame> frames;
  std::size_t killed = 0;
  while (const auto decoder = next_decoder(known, preview, frames)) {
    known.push_back(*decoder);
    ASSERT_EQ(::kill(*decoder, SIGKILL), 0);
    ++killed;
  }
  EXPECT_EQ(killed, 4u) << "three decoders replaced, the fourth lost ends the stream";
  EXPECT_TRUE(lost->load());
  EXPECT_LT(frames.size(), 60u);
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

// A clip's sound lasts as long as the clip plays, to the sample, whether its
// inputs hold less sound (a voice track that stops early) or more: the sound
// queued behind it then starts on the cut. Run through the converter.
TEST_F(PreviewMovie, AClipsSoundLastsAsLongAsTheClipPlays) {
  const fs::path short_voice = dir_ / "short.wav", long_voice = dir_ / "long.wav";
  for (const auto& [path, seconds] : {std::pair{short_voice, "0.4"}, std::pair{long_voice, "3"}}) {
    auto made = base::run_to_end({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  fmt::format("sine=frequency=440:sample_rate=44100:duration={}", seconds),
                                  path.string()},
                                 {});
    ASSERT_TRUE(made && made->status.success());
  }
  const struct {
    const char* name;
    fs::path input;
    float rate;
    std::size_t frames;  // 48-kHz sample frames out
  } cases[] = {
      {"inputs shorter than the clip", short_voice, 1.0f, 1234 * 48},
      {"inputs longer than the clip", long_voice, 1.0f, 1234 * 48},
      {"played at twice the speed", long_voice, 2.0f, 617 * 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AudioRequest r;
    r.inputs = {{c.input, 0, 1.0f, false, AudioInputKind::voice}};
    r.start_ms = 100;
    r.rate = c.rate;
    r.clip_limited = true;
    r.clip_remaining_ms = 1234;
    auto args = audio_args(r);
    ASSERT_TRUE(args.has_value());
    args->insert(args->begin(), find_bin("ffmpeg"));
    const auto mixed = base::run_to_end(*args, {base::Stdio::null, base::Stdio::pipe, base::Stdio::null}, 60s);
    ASSERT_TRUE(mixed && mixed->status.success());
    EXPECT_EQ(mixed->out.size(), c.frames * 4);
  }
}

TEST_F(PreviewMovie, ProbesTheMovie) {
  EXPECT_EQ(probe_size(movie_), (std::pair{320u, 240u}));
  EXPECT_NEAR(probe_fps(movie_).value_or(0), 30.0f, 0.01f);
  EXPECT_NEAR(static_cast<double>(probe_duration_ms(movie_).value_or(0)), 4000.0, 50.0);
  EXPECT_FALSE(probe_has_audio(movie_));
  EXPECT_FALSE(probe_fps(dir_ / "missing.mp4"));
  EXPECT_FALSE(probe_duration_ms(dir_ / "missing.mp4"));
  EXPECT_NEAR(static_cast<double>(probe_decodable_duration_ms(movie_, true).value_or(0)), 4000.0, 50.0);
  const auto size = probe_size(dir_ / "missing.mp4");
  ASSERT_FALSE(size.has_value());
  EXPECT_NE(size.error().find("Could not probe video size"), std::string::npos);
}

// A movie and a sound cut to a third of their bytes (their headers at the
// front still state ten seconds): the length is what is there to decode.
TEST_F(PreviewMovie, AFileCutShortHasTheLengthThatDecodes) {
  const struct {
    const char* name;
    std::vector<std::string> make;
    bool picture;
  } cases[] = {
      {"cut.mp4",
       {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=10", "-c:v", "libx264", "-g", "30", "-pix_fmt",
        "yuv420p", "-movflags", "+faststart"},
       true},
      {"cut.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-c:a", "aac", "-movflags", "+faststart"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name;
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), c.make.begin(), c.make.end());
    argv.push_back(file.string());
    const auto made = base::run_to_end(argv, {});
    ASSERT_TRUE(made && made->status.success());
    EXPECT_NEAR(static_cast<double>(probe_decodable_duration_ms(file, c.picture).value_or(0)), 10000.0, 100.0);
    const auto whole = fs::file_size(file);
    fs::resize_file(file, whole / 3);
    EXPECT_NEAR(static_cast<double>(probe_duration_ms(file).value_or(0)), 10000.0, 100.0) << "as its header states";
    const auto decodable = probe_decodable_duration_ms(file, c.picture);
    ASSERT_TRUE(decodable);
    EXPECT_GT(*decodable, 1000u);
    EXPECT_LT(*decodable, 6000u);
  }
}

}  // namespace
}  // namespace pivra::preview
