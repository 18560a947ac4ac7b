// A whole recording under the test X server and sound server: the display
// with microphone and system audio, one pause while the pointer moves.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fmt/format.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <regex>
#include <fstream>
#include <sstream>
#include <thread>

#include "record/stage/recording_stage.h"
#include "model/library/recovery.h"
#include "record/live/live_session.h"
#include "model/project/project.h"
#include "store/manifest.h"
#include "store/timeline.h"
#include "media/testing/media_probe.h"
#include "base/testing/temp_dir.h"
#include "base/testing/file_size_limit.h"
#include "base/testing/small_disk.h"
#include "base/child_process.h"
#include "base/testing/wait_for.h"

extern char** environ;

namespace {

using namespace pivra::live;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace store = pivra::store;
using pivra::media::testing::run_capture;

// Session time of a movie's last frame: its first frame's row plus the last packet's movie time.
double last_frame_ms(const fs::path& bundle, const store::TimelineIndex& index) {
  const auto times = run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                  "packet=pts_time", "-of", "csv=p=0", (bundle / "screen.mov").string()});
  double last = 0;
  std::istringstream lines(times.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) last = std::max(last, std::stod(line));
  }
  return static_cast<double>(index.screen.front()) / 1e6 + last * 1000;
}

// No frame row, no timeline and no clip runs past the movie's last frame
// (within a frame); with every row written, the timeline ends with it. Pauses
// left out of the clips end there too.
void expect_timeline_ends_with_the_movie(const fs::path& bundle, const pivra::project::Project& project,
                                         bool every_row_written) {
  auto probed = pivra::media::testing::probe_video(bundle / "screen.mov");
  ASSERT_TRUE(probed);
  const auto index = store::TimelineIndex::load(bundle);
  ASSERT_FALSE(index.screen.empty());
  EXPECT_LE(index.screen.size(), static_cast<std::size_t>(probed->frames)) << "frame rows past the movie's frames";
  constexpr double kFrameMs = 1000.0 / 60;
  const double movie_end_ms = last_frame_ms(bundle, index) + kFrameMs;
  const double timeline_end_ms = static_cast<double>(index.duration_ns()) / 1e6;
  EXPECT_LE(timeline_end_ms, movie_end_ms + kFrameMs) << "timeline end";
  if (every_row_written) {
    EXPECT_EQ(index.screen.size(), static_cast<std::size_t>(probed->frames));
    EXPECT_NEAR(timeline_end_ms, movie_end_ms, kFrameMs) << "timeline end";
  }
  ASSERT_FALSE(project.edit.clips.empty());
  double kept_until = static_cast<double>(project.edit.clips.back().end_ms);
  EXPECT_LE(kept_until, movie_end_ms + kFrameMs) << "end of the first clip list";
  for (const auto& [start, end] : project.manifest.pauses) kept_until = std::max(kept_until, static_cast<double>(end));
  EXPECT_NEAR(kept_until, timeline_end_ms, kFrameMs) << "the clips and pauses end with the timeline";
}

// Every row of a query's first columns as integers.
std::vector<std::vector<std::int64_t>> rows(const fs::path& db_path, const char* sql) {
  std::vector<std::vector<std::int64_t>> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::int64_t> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) row.push_back(sqlite3_column_int64(stmt, i));
        out.push_back(std::move(row));
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

// The little-endian 32-bit value at `at` of a file.
std::uint32_t le32_of(const fs::path& file, std::streamoff at) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(at);
  unsigned char b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
}

std::int64_t count_rows(const fs::path& db_path, const char* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  sqlite3_stmt* stmt = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

TEST(LiveE2eTest, DisplayWithBothAudioTracksAndOnePause) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
  pivra::testing::TempDir dir;
  const auto bundle = next_bundle_path_in(dir.path());

  LiveRequest request;
  request.bundle = bundle;
  request.target = pivra::capture::DisplaySource{0};
  request.mic = true;
  request.sys_audio = true;
  // The times are measured around the commands rather than assumed from the
  // sleeps, which a loaded machine stretches; 250 ms is what the session may
  // take to act on a command.
  using std::chrono::steady_clock;
  const auto ms_between = [](steady_clock::time_point a, steady_clock::time_point b) {
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
  };
  const auto started = steady_clock::now();
  auto session = LiveSession::start(std::move(request));
  const auto start_returned = steady_clock::now();
  ASSERT_TRUE(session) << session.error();
  EXPECT_TRUE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));

  std::atomic<bool> moving = true;
  std::jthread mover([&] {
    for (int i = 0; moving; ++i) {
      run_capture({"xdotool", "mousemove", std::to_string(100 + (i * 37) % 800), std::to_string(100 + (i * 23) % 600)});
      std::this_thread::sleep_for(50ms);
    }
  });
  std::this_thread::sleep_for(1000ms);  // recorded
  session->send({LiveCommandKind::Pause});
  const auto paused = steady_clock::now();
  std::this_thread::sleep_for(700ms);  // paused
  session->send({LiveCommandKind::Resume});
  const auto resumed = steady_clock::now();
  const double pause_ms = ms_between(paused, resumed);
  // Recorded again, at least 1.3 s and until the frames checked below are in.
  EXPECT_TRUE(pivra::testing::wait_for([&] {
    return session->telemetry().frames > 30 && steady_clock::now() - resumed >= 1300ms;
  }));
  const auto live = session->telemetry();
  EXPECT_GT(live.frames, 0u);
  EXPECT_LT(double(live.recorded_ms), ms_between(started, steady_clock::now()) - pause_ms + 250)
      << "the pause does not count";
  moving = false;
  mover.join();

  const auto stopping = steady_clock::now();
  auto outcome = session->stop();
  ASSERT_TRUE(outcome) << outcome.error().message();
  const double recorded_ms = double(outcome->duration.count());
  EXPECT_GE(recorded_ms, ms_between(start_returned, stopping) - pause_ms - 250);
  EXPECT_LE(recorded_ms, ms_between(started, steady_clock::now()) - pause_ms + 250);
  EXPECT_GT(outcome->screen_frames, 30u);
  EXPECT_GT(outcome->events, 0u);

  std::ifstream in(bundle / "session.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto manifest = store::SessionManifest::deserialize_from_str(text);
  ASSERT_TRUE(manifest) << text;
  EXPECT_EQ(manifest->format_version, 4u);
  ASSERT_EQ(manifest->pauses.size(), 1u);
  EXPECT_NEAR(double(manifest->pauses[0].second - manifest->pauses[0].first), pause_ms, 250.0);
  const std::vector<store::Track> tracks{{store::TrackKind::screen, "screen.mov"},
                                         {store::TrackKind::mic_audio, "audio_mic.wav"},
                                         {store::TrackKind::system_audio, "audio_sys.wav"}};
  EXPECT_EQ(manifest->tracks, tracks);

  // The movie holds the wall-clock time, pause included.
  auto seconds = run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "format=duration", "-of", "default=nw=1:nk=1", (bundle / "screen.mov").string()});
  ASSERT_TRUE(seconds);
  EXPECT_GE(std::stod(*seconds) * 1000, ms_between(start_returned, stopping) - 600);
  EXPECT_LE(std::stod(*seconds) * 1000, ms_between(started, steady_clock::now()) + 600);
  for (const char* wav : {"audio_mic.wav", "audio_sys.wav"}) {
    ASSERT_TRUE(fs::exists(bundle / wav)) << wav;
    EXPECT_GT(fs::file_size(bundle / wav), 44u + 48000u) << wav;  // more than a header
  }
  const auto db = bundle / "events.sqlite";
  EXPECT_GT(count_rows(db, "SELECT COUNT(*) FROM events WHERE type = 'cursor_move'"), 5);
  EXPECT_GT(count_rows(db, "SELECT COUNT(*) FROM video_samples WHERE track = 'screen'"), 30);
  EXPECT_GT(count_rows(db, "SELECT COUNT(*) FROM audio_samples"), 0);
  EXPECT_FALSE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));

  // The first frame does not wait for the choice of codec: it is made before the stream starts.
  const auto frames = rows(db, "SELECT t_ns FROM video_samples WHERE track = 'screen' AND idx < 2 ORDER BY idx");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_LT(frames[1][0] - frames[0][0], 200'000'000) << "first frame interval";

  // Each WAV is placed by its first row and the rows run in step with it, up
  // to the movie's end (the file goes on through the stop's drain).
  for (auto [wav, track] : {std::pair{"audio_mic.wav", "mic"}, std::pair{"audio_sys.wav", "sys"}}) {
    SCOPED_TRACE(wav);
    const auto chunks = rows(db, fmt::format("SELECT t_ns, samples, sample_rate, channels FROM audio_samples "
                                             "WHERE track = '{}' ORDER BY id", track).c_str());
    ASSERT_FALSE(chunks.empty());
    const auto& first = chunks.front();
    const auto& last = chunks.back();
    const double rows_s = double(last[0] - first[0]) / 1e9 + double(last[1]) / double(last[2]);
    const double file_s = double(fs::file_size(bundle / wav) - 44) / double(2 * last[3] * last[2]);
    EXPECT_LE(rows_s, file_s + 0.002) << "first row " << first[0];
    EXPECT_GT(rows_s, file_s - 1.0) << "first row " << first[0];
  }

  // The opened project plays without the pause: the media is kept, the clips leave it out.
  auto project = pivra::project::Project::open(bundle);
  ASSERT_TRUE(project) << project.error();
  const auto [pause_start, pause_end] = manifest->pauses[0];
  ASSERT_EQ(project->edit.clips.size(), 2u);
  EXPECT_EQ(project->edit.clips[0].start_ms, 0u);
  EXPECT_EQ(project->edit.clips[0].end_ms, pause_start);
  EXPECT_EQ(project->edit.clips[1].start_ms, pause_end);
  EXPECT_GT(count_rows(db, fmt::format("SELECT COUNT(*) FROM events WHERE t_ms > {} AND t_ms < {}", pause_start,
                                       pause_end).c_str()), 0) << "the paused events stay in the recording";
  // A normal stop ends the timeline with the movie too: the sound of the stop's drain is not listed.
  expect_timeline_ends_with_the_movie(bundle, *project, true);
}

TEST(LiveE2eTest, SystemAudioAloneKeepsNoScreenMovie) {
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "sound.cobrune";
  LiveRequest request;
  request.bundle = bundle;
  request.screen = false;
  request.sys_audio = true;
  auto session = LiveSession::start(std::move(request));
  ASSERT_TRUE(session) << session.error();
  // Recorded until the sound is on disk.
  EXPECT_TRUE(pivra::testing::wait_for([&] {
    std::error_code ec;
    return fs::file_size(bundle / "audio_sys.wav", ec) > 44u + 4800u && !ec;
  }));
  auto outcome = session->stop();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->screen_frames, 0u);
  EXPECT_FALSE(fs::exists(bundle / "screen.mov"));
  std::ifstream in(bundle / "session.json");
  auto manifest = store::SessionManifest::deserialize_from_str(
      std::string((std::istreambuf_iterator<char>(in)), {}));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->canvas, (store::CanvasSize{1920, 1080}));
  EXPECT_EQ(manifest->tracks,
            (std::vector<store::Track>{{store::TrackKind::system_audio, "audio_sys.wav"}}));
  EXPECT_GT(fs::file_size(bundle / "audio_sys.wav"), 44u);
}

// Where a 48 kHz stereo WAV holds at least `ms` of digital silence: the start of each such stretch, in seconds.
std::vector<double> silent_stretches(const fs::path& wav, int ms) {
  std::ifstream in(wav, std::ios::binary);
  in.seekg(44);
  std::vector<double> starts;
  const std::int64_t least = 48 * ms;
  std::int64_t frame = 0, run = 0;
  for (std::int16_t s[2]; in.read(reinterpret_cast<char*>(s), sizeof s); ++frame) {
    run = s[0] == 0 && s[1] == 0 ? run + 1 : 0;
    if (run == least) starts.push_back(double(frame + 1 - least) / 48'000);
  }
  return starts;
}

// A 1 kHz tone as raw 48 kHz stereo 16-bit samples, for pacat to play.
void write_tone(const fs::path& file, int seconds) {
  std::ofstream out(file, std::ios::binary);
  for (int i = 0; i < 48'000 * seconds; ++i) {
    const auto v = static_cast<std::int16_t>(8'000 * std::sin(2 * M_PI * 1000 * i / 48'000.0));
    const std::int16_t frame[2] = {v, v};
    out.write(reinterpret_cast<const char*>(frame), sizeof frame);
  }
}

// A sound server of the test's own whose clock runs `speed` times the
// session's (through libfaketime), with the two null sinks of the shared test
// server, each playing a tone through pacat: a sound device whose clock
// drifts, and fragments of every size (single frames among them) as a real
// server hands a playing sink's monitor over.
class DriftingSoundServer {
 public:
  DriftingSoundServer(const fs::path& dir, double speed) : address_("unix:" + (dir / "pulse.sock").string()) {
    if (!fs::exists(kFaketime)) return;
    auto server = pivra::base::ChildProcess::spawn(
        {"env", "HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + dir.string(), std::string("LD_PRELOAD=") + kFaketime,
         fmt::format("FAKETIME=+0 x{}", speed), "pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no",
         "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=yes",
         "--load=module-native-protocol-unix socket=" + (dir / "pulse.sock").string(),
         "--load=module-null-sink sink_name=cobrune_test rate=48000", "--load=module-null-sink sink_name=cobrune_mic rate=48000"});
    if (!server) return;
    server_.emplace(std::move(*server));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto pactl = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"pactl", "-s", address_});
      const auto done = pivra::base::run_to_end(args, {}, 10s);
      return done && done->status.success();
    };
    while (!pactl({"info"})) {
      if (std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(50ms);
    }
    if (!pactl({"set-default-sink", "cobrune_test"}) || !pactl({"set-default-source", "cobrune_mic.monitor"})) return;
    // A tone long enough for any take of the test, played as a file.
    const auto tone = dir / "tone.raw";
    write_tone(tone, 200);
    for (const char* sink : {"cobrune_test", "cobrune_mic"}) {
      auto player = pivra::base::ChildProcess::spawn({"pacat", "--server=" + address_, "--playback", "--raw",
                                                       "--rate=48000", "--channels=2", "--format=s16le",
                                                       std::string("--device=") + sink, tone.string()});
      if (!player) return;
      players_.push_back(std::move(*player));
    }
    ready_ = true;
  }
  ~DriftingSoundServer() {
    players_.clear();  // their owners kill and reap them, then the server's
  }
  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }

 private:
  static constexpr const char* kFaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  std::string address_;
  std::optional<pivra::base::ChildProcess> server_;
  std::vector<pivra::base::ChildProcess> players_;
  bool ready_ = false;
};

// A take long enough for the drift compensation to work on both tracks for
// tens of seconds, against a sound device 0.3 % slow that hands over many
// 1-frame fragments: each fragment once made libswresample divide by zero
// (SIGFPE on "pivra-live" 30-45 s into real takes). The take ends normally,
// and both tracks keep the session clock.
TEST(LiveE2eTest, ALongTakeWithADriftingSoundDeviceKeepsBothTracksOnTheClock) {
  pivra::testing::TempDir dir;
  fs::create_directories(dir.path() / "server");
  DriftingSoundServer server(dir.path() / "server", 0.997);
  ASSERT_TRUE(server.ready()) << "the drifting sound server did not start (is the faketime package installed?)";
  const auto bundle = dir.path() / "long.cobrune";
  LiveRequest request;
  request.bundle = bundle;
  request.mic = true;
  request.sys_audio = true;
  request.sound_server = server.address();
  auto session = LiveSession::start(std::move(request));
  ASSERT_TRUE(session) << session.error();
  // Until the compensation has taken out 150 ms over both tracks, 25 s or so of
  // its work once it started (uncorrected, the tracks would lose 3 ms a second).
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  LiveTelemetry live = session->telemetry();
  while (live.audio_resampled_ms < 150 && !live.error && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    live = session->telemetry();
  }
  EXPECT_FALSE(live.error) << *live.error;
  EXPECT_GE(live.audio_resampled_ms, 150u) << "the compensation did not work long enough in " << live.recorded_ms
                                           << " ms";
  auto outcome = session->stop();
  ASSERT_TRUE(outcome) << outcome.error().message();

  const auto db = bundle / "events.sqlite";
  for (auto [wav, track] : {std::pair{"audio_mic.wav", "mic"}, std::pair{"audio_sys.wav", "sys"}}) {
    SCOPED_TRACE(wav);
    const auto chunks = rows(db, fmt::format("SELECT t_ns, samples, sample_rate, channels FROM audio_samples "
                                             "WHERE track = '{}' ORDER BY id", track).c_str());
    ASSERT_FALSE(chunks.empty());
    const auto& first = chunks.front();
    const auto& last = chunks.back();
    const double rows_s = double(last[0] - first[0]) / 1e9 + double(last[1]) / double(last[2]);
    const double file_s = double(fs::file_size(bundle / wav) - 44) / double(2 * last[3] * last[2]);
    EXPECT_LE(rows_s, file_s + 0.002) << "first row " << first[0];
    // The tone goes on once the server's first render-ahead is past: the
    // drift is taken out by resampling, not by silence put in every 13 s or
    // so (a stall of the loaded server may still put one in).
    const auto gaps = silent_stretches(bundle / wav, 20);
    EXPECT_LE(std::count_if(gaps.begin(), gaps.end(), [](double at) { return at > 2.5; }), 1) << gaps.back() << " s";
    EXPECT_GT(file_s, double(live.recorded_ms) / 1000);
  }
}

// The first moment of the tone in a 48 kHz WAV of a take: session ms of its
// first sample louder than `level`, placed by the track's first row.
std::optional<double> first_sound_ms(const fs::path& bundle, const char* wav, const char* track, int level) {
  const auto first = rows(bundle / "events.sqlite",
                          fmt::format("SELECT t_ns FROM audio_samples WHERE track = '{}' ORDER BY id LIMIT 1", track).c_str());
  if (first.empty()) return std::nullopt;
  std::ifstream in(bundle / wav, std::ios::binary);
  in.seekg(44);
  std::int64_t frame = 0;
  for (std::int16_t s[2]; in.read(reinterpret_cast<char*>(s), sizeof s); ++frame) {
    if (std::abs(int(s[0])) > level || std::abs(int(s[1])) > level) return double(first[0][0]) / 1e6 + double(frame) / 48;
  }
  return std::nullopt;
}

// Sound that plays as a take starts is in it from its first moment on both
// tracks: with a countdown the audio streams open when it starts, so what a
// sink had rendered ahead when they connected (up to 2 s with the large
// buffers of the usual players) falls in the countdown, not in the take;
// without one the take waits for its streams to deliver (its first second
// or two were silent).
TEST(LiveE2eTest, SoundPlayingBeforeStartIsInTheTakesFirstMoments) {
  pivra::testing::TempDir dir;
  const auto tone = dir.path() / "tone.raw";
  write_tone(tone, 60);
  std::vector<pivra::base::ChildProcess> players;
  for (const char* sink : {"cobrune_test", "cobrune_mic"}) {
    auto player = pivra::base::ChildProcess::spawn({"pacat", "--playback", "--raw", "--rate=48000", "--channels=2",
                                                     "--format=s16le", std::string("--device=") + sink, tone.string()});
    ASSERT_TRUE(player);
    players.push_back(std::move(*player));
  }
  const auto playing = [] {
    const auto out = run_capture({"pactl", "list", "short", "sink-inputs"});
    return out && std::count(out->begin(), out->end(), '\n') >= 2;
  };
  for (const auto until = std::chrono::steady_clock::now() + 20s; !playing();) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the tones did not start";
    std::this_thread::sleep_for(50ms);
  }
  for (const bool countdown : {false, true}) {
    SCOPED_TRACE(countdown ? "after a 3-s countdown" : "without a countdown");
    const auto bundle = dir.path() / (countdown ? "countdown.cobrune" : "none.cobrune");
    LiveRequest request;
    request.bundle = bundle;
    request.mic = true;
    request.sys_audio = true;
    request.screen = false;
    // What the application does as its countdown starts, then the countdown itself.
    if (countdown) {
      LiveSession::prepare(request);
      std::this_thread::sleep_for(3s);
    }
    auto session = LiveSession::start(std::move(request));
    ASSERT_TRUE(session) << session.error();
    while (session->telemetry().recorded_ms < 1500) std::this_thread::sleep_for(50ms);
    auto outcome = session->stop();
    ASSERT_TRUE(outcome) << outcome.error().message();
    for (auto [wav, track] : {std::pair{"audio_mic.wav", "mic"}, std::pair{"audio_sys.wav", "sys"}}) {
      SCOPED_TRACE(wav);
      const auto at = first_sound_ms(bundle, wav, track, 2000);
      ASSERT_TRUE(at) << "no tone in the take";
      EXPECT_LT(*at, 100.0) << "the take's first " << *at << " ms are silent";
    }
  }
}

namespace stage = pivra::recording_stage;

class NoTools final : public stage::CommandRunner {
 public:
  stage::CommandOutput run(const std::vector<std::string>&) override { return {}; }
};

class Windows final : public stage::WindowManager {
 public:
  std::mutex mutex;
  std::vector<stage::WindowId> shown{11, 12};
  std::vector<stage::WindowId> hidden;
  std::vector<stage::WindowId> other_apps_windows() override {
    std::lock_guard lock(mutex);
    return shown;
  }
  void minimise(stage::WindowId w) override {
    std::lock_guard lock(mutex);
    std::erase(shown, w);
    hidden.push_back(w);
  }
  std::optional<stage::WindowId> active_window() override { return std::nullopt; }
  void show_again(const std::vector<stage::WindowId>& bottom_first, std::optional<stage::WindowId>) override {
    std::lock_guard lock(mutex);
    for (stage::WindowId w : bottom_first) {
      std::erase(hidden, w);
      shown.push_back(w);
    }
  }
};

// Only display recordings stage the desktop, and it comes back whether the
// recording fails to start or ends normally.
TEST(LiveE2eTest, TheStageIsRestoredOnEveryExit) {
  pivra::testing::TempDir dir;
  NoTools tools;
  Windows windows;
  struct Case {
    const char* name;
    pivra::capture::CaptureTarget target;
    bool start_fails;
    std::size_t hidden_while_recording;
  };
  const Case cases[] = {
      {"failed start", pivra::capture::DisplaySource{0}, true, 0},
      {"display", pivra::capture::DisplaySource{0}, false, 2},
      {"area", pivra::capture::AreaSource{0, 0, 200, 100}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto desk = stage::Stage::create(dir.path() / c.name, tools, windows);
    LiveRequest request;
    request.bundle = dir.path() / (std::string(c.name) + ".cobrune");
    request.target = c.target;
    request.hide_other_apps = true;
    request.stage = desk;
    request.mic = true;
    if (c.start_fails) request.sound_server = "unix:/nonexistent/pivra-no-server";
    auto session = LiveSession::start(std::move(request));
    if (c.start_fails) {
      ASSERT_FALSE(session);
      EXPECT_FALSE(fs::exists(dir.path() / (std::string(c.name) + ".cobrune")));
    } else {
      ASSERT_TRUE(session) << session.error();
      {
        std::lock_guard lock(windows.mutex);
        EXPECT_EQ(windows.hidden.size(), c.hidden_while_recording);
      }
      ASSERT_TRUE(session->stop());
    }
    EXPECT_FALSE(desk->applied());
    std::lock_guard lock(windows.mutex);
    EXPECT_TRUE(windows.hidden.empty());
    EXPECT_EQ(windows.shown.size(), 2u);
  }
}

// The recording process of the kill test, started as a fresh copy of this
// binary so that it inherits no connections or threads. Once it has sent
// its commands it writes, to the report file, how long the first pause and
// the stretch after it lasted as it measured them (a loaded machine
// stretches its sleeps).
TEST(LiveE2eTest, RecorderProcess) {
  const char* bundle = std::getenv("PIVRA_LIVE_KILL_BUNDLE");
  const char* report = std::getenv("PIVRA_LIVE_KILL_REPORT");
  if (bundle == nullptr || report == nullptr) GTEST_SKIP() << "runs only as the kill test's child";
  LiveRequest request;
  request.bundle = bundle;
  request.mic = true;
  auto session = LiveSession::start(std::move(request));
  ASSERT_TRUE(session) << session.error();
  // One pause that ends, one still open when the process is killed.
  std::this_thread::sleep_for(1000ms);
  session->send({LiveCommandKind::Pause});
  const auto paused = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(800ms);
  session->send({LiveCommandKind::Resume});
  const auto resumed = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1000ms);
  session->send({LiveCommandKind::Pause});
  const auto paused_again = std::chrono::steady_clock::now();
  const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  {
    std::ofstream out(std::string(report) + ".part");
    out << ms(resumed - paused) << ' ' << ms(paused_again - resumed) << '\n';
  }
  fs::rename(std::string(report) + ".part", report);
  for (;;) ::pause();
}

// A recording process killed outright leaves an unfinished bundle: the lock,
// no session.json, and a movie that plays up to its last fragment.
TEST(LiveE2eTest, KilledRecordingLeavesAPlayableUnfinishedBundle) {
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "killed.cobrune";
  const auto report = dir.path() / "recorder-report";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("PIVRA_LIVE_KILL_BUNDLE", bundle.c_str(), 1);
    ::setenv("PIVRA_LIVE_KILL_REPORT", report.c_str(), 1);
    ::execl("/proc/self/exe", "live_e2e_test", "--gtest_filter=LiveE2eTest.RecorderProcess", nullptr);
    ::_exit(127);
  }
  const auto movie_seconds = [&]() -> double {
    auto seconds = run_capture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                "default=nw=1:nk=1", (bundle / "screen.mov").string()});
    return seconds ? std::atof(seconds->c_str()) : 0;
  };
  // Killed once the recorder has sent its commands and the movie holds 4 s
  // in complete fragments, however long that takes on a loaded machine.
  int status = 0;
  bool ended = false;  // by itself: a recorder that failed
  const bool ready = pivra::testing::wait_for([&] {
    ended = ::waitpid(child, &status, WNOHANG) == child;
    return ended || (fs::exists(report) && movie_seconds() >= 4.0);
  }, 120s, 200ms);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "the recording did not start: " << status;
  ASSERT_TRUE(ready) << "the movie did not reach 4 s";
  double pause_ms = 0, recorded_between_ms = 0;
  std::ifstream(report) >> pause_ms >> recorded_between_ms;
  ASSERT_GT(pause_ms, 0) << "the recorder's report";

  EXPECT_TRUE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));
  EXPECT_FALSE(fs::exists(bundle / "session.json"));
  EXPECT_TRUE(fs::exists(bundle / "events.sqlite"));
  EXPECT_TRUE(fs::exists(bundle / "audio_mic.wav"));
  EXPECT_GE(movie_seconds(), 4.0);

  // Recovery makes it a project that opens and plays.
  auto recovered = pivra::recovery::recover_recording(bundle);
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_FALSE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));
  auto project = pivra::project::Project::open(bundle);
  ASSERT_TRUE(project) << project.error();
  auto frames = pivra::media::testing::probe_video(bundle / "screen.mov");
  ASSERT_TRUE(frames);
  EXPECT_GE(frames->frames, 40);  // every fragment decodes

  expect_timeline_ends_with_the_movie(bundle, *project, true);

  // The pauses were written as they happened; the open one lasts to the end.
  // 250 ms is what the session may take to act on a command.
  ASSERT_EQ(project->manifest.pauses.size(), 2u);
  EXPECT_NEAR(double(project->manifest.pauses[0].second - project->manifest.pauses[0].first), pause_ms, 250.0);
  EXPECT_GE(project->manifest.pauses[1].second, project->manifest.pauses[1].first);
  EXPECT_GE(double(project->manifest.pauses[1].first),
            double(project->manifest.pauses[0].second) + recorded_between_ms - 250);
}

using pivra::testing::FileSizeLimit;

// A full-screen window of sharp cells that change every frame (the game of
// life, drawn by ffplay), so that the movie grows at its full bit rate. No
// terminal: a terminal's pseudo-terminal cannot be set up inside the user
// namespace of the full-disk rows (its group has no id there).
class BusyScreen {
 public:
  BusyScreen() {
    std::vector<std::string> args = {"ffplay", "-loglevel", "error", "-an", "-noborder", "-window_title",
                                     "pivra-busy", "-left", "0", "-top", "0", "-f", "lavfi", "-i",
                                     "life=s=480x270:mold=10:rate=60:ratio=0.3,scale=1920:1080:flags=neighbor"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "ffplay", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    mapped_ = pid_ != 0 && run_capture({"timeout", "20", "xdotool", "search", "--sync", "--name", "pivra-busy"});
  }
  ~BusyScreen() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool mapped() const { return mapped_; }

 private:
  pid_t pid_ = 0;
  bool mapped_ = false;
};

// A display take asks for ten minutes at the rate its encoder records the
// display at, both sound tracks and the events database with it (999.8 MB
// at 1080p): it starts on a
// disk with that much room, and on one with less it says how much it needs
// and how much there is, in megabytes. The disk is mounted where the bundle
// is, as the full-disk rows below have it.
TEST(LiveE2eTest, ATakeStartsWithRoomForTenMinutesAtItsOwnRate) {
  const bool own_mounts = pivra::testing::in_own_mount_namespace();
  if (!own_mounts) {
    auto copy =
        pivra::testing::rerun_in_own_mount_namespace("LiveE2eTest.ATakeStartsWithRoomForTenMinutesAtItsOwnRate");
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_TRUE(copy->success()) << "its output is above: " << copy->text();
    return;
  }
  constexpr std::uint64_t kNeeded = 999'762'304;
  for (const bool room : {true, false}) {
    SCOPED_TRACE(room ? "room enough" : "too little room");
    pivra::testing::SmallDisk disk(room ? kNeeded + (64u << 20) : kNeeded - (64u << 20));
    ASSERT_TRUE(disk.folder()) << "no small disk: unshare cannot mount a tmpfs here";
    LiveRequest request;
    request.bundle = *disk.folder() / "floor.cobrune";
    request.mic = true;
    request.sys_audio = true;
    auto session = LiveSession::start(std::move(request));
    if (!room) {
      ASSERT_FALSE(session);
      EXPECT_TRUE(std::regex_match(
          session.error(), std::regex(R"(not enough disk space: need 999\.8 MB, 9[0-9][0-9]\.[0-9] MB available)")))
          << session.error();
      EXPECT_FALSE(fs::exists(*disk.folder() / "floor.cobrune"));
      continue;
    }
    ASSERT_TRUE(session) << session.error();
    auto outcome = session->stop();
    EXPECT_TRUE(outcome) << outcome.error().message();
  }
}

// The first write that the disk refuses ends the take at once with an error
// in the status; what was written is finished and kept, so that the project
// opens, its timeline ending with the movie: frames the take still timed
// after the last complete fragment (a movie cut back, 6.2 s against rows to
// 8.1 s) are not listed, and the take's length is what its files hold. The
// outcome says what ended it, and whether that was a full disk (a file size
// limit is not). A disk with no room left says so, with the room the write
// needed and the room there was, whichever file met it. The full-disk rows
// run in a copy of this binary with a mount namespace of its own, so that
// the small disk is where the bundle's path leads for every writer (SQLite
// resolves the path it is given).
TEST(LiveE2eTest, ARefusedWriteEndsTheTakeAndKeepsWhatWasWritten) {
  struct Case {
    const char* name;
    bool audio;
    std::uint64_t limit;  // each file's, or with `full_disk` the whole disk's
    bool busy_screen;
    bool every_row_written;  // the database itself stays under the limit
    bool full_disk = false;
  };
  const Case cases[] = {
      // The WAVs reach it after about two seconds, the database's log soon after.
      {"a sound track meets the limit", true, 400'000, false, false},
      // A few seconds of the busy screen (a fragment of a second holds 1 to 2 MB):
      // the movie's next fragment meets it.
      {"the movie meets the limit", false, 4'000'000, true, true},
      // The same on a disk that fills up, the database beside the media.
      {"the sound tracks fill the disk", true, 1'500'000, false, false, true},
      {"the movie fills the disk", false, 4'000'000, true, false, true},
  };
  const std::regex disk_full(R"(not enough disk space: need ([0-9.]+) ([KMG]?B), ([0-9.]+) ([KMG]?B) available)");
  const auto bytes_of = [](const std::string& number, const std::string& unit) {
    const int step = unit == "GB" ? 3 : unit == "MB" ? 2 : unit == "KB" ? 1 : 0;
    return std::stod(number) * std::pow(1000.0, step);
  };
  const bool own_mounts = pivra::testing::in_own_mount_namespace();
  for (const auto& c : cases) {
    if (c.full_disk != own_mounts) continue;
    SCOPED_TRACE(c.name);
    std::optional<BusyScreen> busy;
    if (c.busy_screen) {
      busy.emplace();
      ASSERT_TRUE(busy->mapped()) << "the busy window did not appear";
    }
    pivra::testing::TempDir dir;
    std::optional<pivra::testing::SmallDisk> disk;
    if (c.full_disk) {
      // Room enough for the check before the take; it shrinks once the take runs.
      disk.emplace(std::uint64_t{64} << 30);
      ASSERT_TRUE(disk->folder()) << "no small disk: unshare cannot mount a tmpfs here";
    }
    const auto bundle = (c.full_disk ? *disk->folder() : dir.path()) / "full.cobrune";
    LiveRequest request;
    request.bundle = bundle;
    request.mic = c.audio;
    request.sys_audio = c.audio;
    std::optional<LiveTelemetry> ended;
    LiveTelemetry later;
    LiveResult outcome;
    {
      std::optional<FileSizeLimit> limit;
      if (!c.full_disk) limit.emplace(c.limit);
      auto session = LiveSession::start(std::move(request));
      ASSERT_TRUE(session) << session.error();
      if (disk) {
        ASSERT_TRUE(disk->leave_room(c.limit));
      }
      // A pause, so that the project opens with a first clip list.
      std::this_thread::sleep_for(300ms);
      session->send({LiveCommandKind::Pause});
      std::this_thread::sleep_for(300ms);
      session->send({LiveCommandKind::Resume});
      pivra::testing::wait_for([&] {
        if (auto t = session->telemetry(); t.error) ended = t;
        return ended.has_value();
      }, 60s);
      ASSERT_TRUE(ended) << "no error in the status";
      later = session->telemetry();
      EXPECT_TRUE(pivra::testing::wait_for([&] { return (later = session->telemetry()).finished; }))
          << "the take went on after the failure";
      EXPECT_LE(later.recorded_ms, ended->recorded_ms + 300);
      outcome = session->stop();
    }
    busy.reset();
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_TRUE(outcome->stopped_by) << "kept as if stopped by the user";
    EXPECT_EQ(outcome->stopped_by->text, *ended->error);
    EXPECT_EQ(outcome->stopped_by->disk_full(), c.full_disk);
    EXPECT_GT(outcome->duration.count(), 0);
    EXPECT_LE(std::uint64_t(outcome->duration.count()), later.recorded_ms + 300);
    EXPECT_GE(std::uint64_t(outcome->duration.count()) + 2500, later.recorded_ms) << "more than a fragment short";
    if (c.full_disk) {
      std::smatch figures;
      const std::string& text = *ended->error;
      ASSERT_TRUE(std::regex_match(text, figures, disk_full)) << text;
      EXPECT_GT(bytes_of(figures[1].str(), figures[2].str()), 0) << text;
      EXPECT_LT(bytes_of(figures[3].str(), figures[4].str()), double(c.limit) / 4)
          << "not the small disk's room: " << text;
    }

    auto project = pivra::project::Project::open(bundle);
    ASSERT_TRUE(project) << project.error();
    for (const char* wav : {"audio_mic.wav", "audio_sys.wav"}) {
      if (!c.audio) break;
      SCOPED_TRACE(wav);
      ASSERT_TRUE(fs::exists(bundle / wav));
      EXPECT_GT(fs::file_size(bundle / wav), 44u);
      EXPECT_EQ(le32_of(bundle / wav, 40), fs::file_size(bundle / wav) - 44) << "the header tells the data size";
    }
    auto frames = pivra::media::testing::probe_video(bundle / "screen.mov");
    ASSERT_TRUE(frames);
    EXPECT_GT(frames->frames, 0);
    expect_timeline_ends_with_the_movie(bundle, *project, c.every_row_written);
  }
  if (!own_mounts) {
    auto copy = pivra::testing::rerun_in_own_mount_namespace("LiveE2eTest.ARefusedWriteEndsTheTakeAndKeepsWhatWasWritten");
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_TRUE(copy->success()) << "the full-disk rows failed (their output is above): " << copy->text();
  }
}

}  // namespace
