// A whole recording under the test X server and sound server: the display
// with microphone and system audio, one pause while the pointer moves.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <fstream>
#include <thread>

#include "record/stage/recording_stage.h"
#include "model/library/recovery.h"
#include "record/live/live_session.h"
#include "model/project/project.h"
#include "store/manifest.h"
#include "media/testing/media_probe.h"
#include "base/testing/temp_dir.h"

namespace {

using namespace pivra::live;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace store = pivra::store;
using pivra::media::testing::run_capture;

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
  auto session = LiveSession::start(std::move(request));
  ASSERT_TRUE(session) << session.error();
  EXPECT_TRUE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));

  std::atomic<bool> moving = true;
  std::jthread mover([&] {
    for (int i = 0; moving; ++i) {
      run_capture({"xdotool", "mousemove", std::to_string(100 + (i * 37) % 800), std::to_string(100 + (i * 23) % 600)});
      std::this_thread::sleep_for(50ms);
    }
  });
  std::this_thread::sleep_for(1000ms);
  session->send({LiveCommandKind::Pause});
  std::this_thread::sleep_for(700ms);
  session->send({LiveCommandKind::Resume});
  std::this_thread::sleep_for(1300ms);
  const auto live = session->telemetry();
  EXPECT_GT(live.frames, 0u);
  EXPECT_LT(live.recorded_ms, 2700u);  // the pause does not count
  moving = false;
  mover.join();

  auto outcome = session->stop();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_NEAR(double(outcome->duration.count()), 2300.0, 400.0);
  EXPECT_GT(outcome->screen_frames, 30u);
  EXPECT_GT(outcome->events, 0u);

  std::ifstream in(bundle / "session.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto manifest = store::SessionManifest::deserialize_from_str(text);
  ASSERT_TRUE(manifest) << text;
  EXPECT_EQ(manifest->format_version, 4u);
  ASSERT_EQ(manifest->pauses.size(), 1u);
  EXPECT_NEAR(double(manifest->pauses[0].second - manifest->pauses[0].first), 700.0, 200.0);
  const std::vector<store::Track> tracks{{store::TrackKind::screen, "screen.mov"},
                                         {store::TrackKind::mic_audio, "audio_mic.wav"},
                                         {store::TrackKind::system_audio, "audio_sys.wav"}};
  EXPECT_EQ(manifest->tracks, tracks);

  // The movie holds the wall-clock time, pause included.
  auto seconds = run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "format=duration", "-of", "default=nw=1:nk=1", (bundle / "screen.mov").string()});
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(std::stod(*seconds), 3.0, 0.6);
  for (const char* wav : {"audio_mic.wav", "audio_sys.wav"}) {
    ASSERT_TRUE(fs::exists(bundle / wav)) << wav;
    EXPECT_GT(fs::file_size(bundle / wav), 44u + 48000u) << wav;  // more than a header
  }
  const auto db = bundle / "events.sqlite";
  EXPECT_GT(count_rows(db, "SELECT COUNT(*) FROM events WHERE type = 'cursor_move'"), 5);
  EXPECT_GT(count_rows(db, "SELECT COUNT(*) FROM video_samples WHERE track = 'screen'"), 30);
  EXPECT_GT(count_rows(db, "SELECT COUNT(*) FROM audio_samples"), 0);
  EXPECT_FALSE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));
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
  std::this_thread::sleep_for(800ms);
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
  void unminimise(stage::WindowId w) override {
    std::lock_guard lock(mutex);
    std::erase(hidden, w);
    shown.push_back(w);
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
// binary so that it inherits no connections or threads.
TEST(LiveE2eTest, RecorderProcess) {
  const char* bundle = std::getenv("PIVRA_LIVE_KILL_BUNDLE");
  if (bundle == nullptr) GTEST_SKIP() << "runs only as the kill test's child";
  LiveRequest request;
  request.bundle = bundle;
  request.mic = true;
  auto session = LiveSession::start(std::move(request));
  ASSERT_TRUE(session) << session.error();
  for (;;) ::pause();
}

// A recording process killed outright leaves an unfinished bundle: the lock,
// no session.json, and a movie that plays up to its last fragment.
TEST(LiveE2eTest, KilledRecordingLeavesAPlayableUnfinishedBundle) {
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "killed.cobrune";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("PIVRA_LIVE_KILL_BUNDLE", bundle.c_str(), 1);
    ::execl("/proc/self/exe", "live_e2e_test", "--gtest_filter=LiveE2eTest.RecorderProcess", nullptr);
    ::_exit(127);
  }
  const auto started = std::chrono::steady_clock::now();
  while (!fs::exists(bundle / std::string(pivra::recovery::kLockFile)) && std::chrono::steady_clock::now() - started < 10s) {
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(5500ms);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the recording did not start: " << status;

  EXPECT_TRUE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));
  EXPECT_FALSE(fs::exists(bundle / "session.json"));
  EXPECT_TRUE(fs::exists(bundle / "events.sqlite"));
  EXPECT_TRUE(fs::exists(bundle / "audio_mic.wav"));
  auto seconds = run_capture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                              "default=nw=1:nk=1", (bundle / "screen.mov").string()});
  ASSERT_TRUE(seconds);
  EXPECT_GE(std::stod(*seconds), 4.0);

  // Recovery makes it a project that opens and plays.
  auto recovered = pivra::recovery::recover_recording(bundle);
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_FALSE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));
  auto project = pivra::project::Project::open(bundle);
  ASSERT_TRUE(project) << project.error();
  auto frames = pivra::media::testing::probe_video(bundle / "screen.mov");
  ASSERT_TRUE(frames);
  EXPECT_GE(frames->frames, 40);  // every fragment decodes
}

}  // namespace
