#include "model/library/recovery.h"
#include "record/live/live_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"

namespace {

using namespace pivra::live;
namespace fs = std::filesystem;
namespace store = pivra::store;

TEST(LiveSessionTest, BundlesStartedInOneSecondCountUp) {
  pivra::testing::TempDir dir;
  const auto first = next_bundle_path_in(dir.path());
  EXPECT_TRUE(std::regex_match(first.filename().string(),
                               std::regex(R"(Cobrune-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.cobrune)")))
      << first;
  fs::create_directory(first);
  const auto second = next_bundle_path_in(dir.path());
  if (second.stem().string().starts_with(first.stem().string())) {  // same second
    EXPECT_EQ(second.filename().string(), first.stem().string() + "-2.cobrune");
    std::ofstream(second).put('x');  // any kind of entry counts as taken
    EXPECT_EQ(next_bundle_path_in(dir.path()).filename().string(), first.stem().string() + "-3.cobrune");
  }
  EXPECT_EQ(next_bundle_path_in(dir.path() / "missing").parent_path(), dir.path() / "missing");
}

// What a take writes a second and needs free to start, at the rates the
// recording encoder records each canvas at (H.264's 10 to 36 Mbit/s; the
// highest while the size is not known), with 48 kHz stereo for each WAV and
// the events database's rows (64 bytes each: 185 a second for the screen's
// frames and the input events, 105 for each sound track's deliveries, 30 for
// the camera's frames), and the database's log of 4 MiB once.
TEST(LiveSessionTest, TheRoomATakeNeedsIsTenMinutesAtTheEncodersOwnRateWithItsEventsDatabase) {
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    const char* name;
    LiveRequest request;
    Size canvas;
    std::uint64_t per_second, needed;
  };
  const auto take = [](bool mic, bool sys, bool camera = false) {
    LiveRequest r;
    r.mic = mic;
    r.sys_audio = sys;
    r.camera = camera;
    return r;
  };
  LiveRequest device = take(true, true);
  device.target = pivra::capture::IosDeviceSource{"phone"};
  LiveRequest sound_only = take(true, false);
  sound_only.screen = false;
  LiveRequest a_minute = take(true, true);
  a_minute.max_duration = std::chrono::seconds(60);
  const Case cases[] = {
      // 10 Mbit/s and two tracks: 1.0 GB for ten minutes, where 60 Mbit/s asked for 4.7 GB.
      {"1080p60 with both sound tracks", take(true, true), Size{{1920, 1080}}, 1'659'280, 999'762'304},
      {"a small window", take(false, false), Size{{640, 480}}, 1'261'840, 761'298'304},
      {"4K at the rate's cap", take(false, false), Size{{3840, 2160}}, 4'511'840, 2'711'298'304},
      {"a size not known yet", take(false, false), std::nullopt, 4'511'840, 2'711'298'304},
      {"the camera beside the screen", take(false, false, true), Size{{1920, 1080}}, 2'513'760, 1'512'450'304},
      {"a device: no system sound", device, std::nullopt, 4'710'560, 2'830'530'304},
      {"sound alone", sound_only, std::nullopt, 198'720, 123'426'304},
      {"a longest length of a minute", a_minute, Size{{1920, 1080}}, 1'659'280, 103'751'104},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recording_bytes_per_second(c.request, c.canvas), c.per_second);
    EXPECT_EQ(needed_bytes(c.request, c.canvas), c.needed);
  }
}

// Records nothing but the events database and session.json: no display or sound server needed.
LiveRequest no_capturers(fs::path bundle, bool keep_title = false) {
  LiveRequest r;
  r.bundle = std::move(bundle);
  r.screen = false;
  r.keep_title = keep_title;
  return r;
}

// A sound server that is not there: the microphone cannot start.
LiveRequest mic_only(fs::path bundle, bool keep_title) {
  LiveRequest r = no_capturers(std::move(bundle), keep_title);
  r.mic = true;
  r.sound_server = "unix:/nonexistent/pivra-no-server";
  return r;
}

// A project recorded before: its title and an old movie.
void existing_project(const fs::path& bundle) {
  fs::create_directories(bundle);
  std::ofstream(bundle / "name.json") << R"({"name":"Demo"})";
  std::ofstream(bundle / "screen.mov") << "old movie";
}

TEST(LiveSessionTest, MicrophoneThatCannotStartRemovesTheNewBundle) {
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "new.cobrune";
  auto session = LiveSession::start(mic_only(bundle, false));
  ASSERT_FALSE(session);
  EXPECT_FALSE(session.error().empty());
  EXPECT_FALSE(fs::exists(bundle));
}

TEST(LiveSessionTest, FailedRetakeLeavesTheProjectAsItWas) {
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "old.cobrune";
  existing_project(bundle);
  std::ofstream(bundle / "session.json") << "{}";
  auto session = LiveSession::start(mic_only(bundle, true));
  ASSERT_FALSE(session);
  for (const char* name : {"name.json", "session.json", "screen.mov"}) {
    EXPECT_TRUE(fs::exists(bundle / name)) << name;
  }
  EXPECT_FALSE(fs::exists(bundle / "events.sqlite"));
  EXPECT_FALSE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));
  EXPECT_FALSE(fs::exists(take_folder(bundle, true)));
}

TEST(LiveSessionTest, CameraAndNothingElseStillFinishesAProject) {
  // No camera exists here: the recording goes on without it and ends with an
  // empty track list, a 1920 x 1080 canvas and no lock.
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "cam.cobrune";
  LiveRequest r = no_capturers(bundle);
  r.camera = true;
  r.camera_index = 97;
  auto session = LiveSession::start(std::move(r));
  ASSERT_TRUE(session) << session.error();
  auto t = session->telemetry();
  EXPECT_FALSE(t.finished);
  EXPECT_EQ(t.bytes, 0u);
  session->send({LiveCommandKind::Pause});
  session->send({LiveCommandKind::Pause});
  session->send({LiveCommandKind::Resume});
  session->send({LiveCommandKind::Resume});
  EXPECT_TRUE(pivra::testing::wait_for([&] { return session->telemetry().camera_failed; }))
      << "the missing camera is reported";
  auto outcome = session->stop();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->screen_frames, 0u);
  EXPECT_EQ(outcome->camera_frames, 0u);
  EXPECT_TRUE(fs::exists(bundle / "session.json"));
  EXPECT_FALSE(fs::exists(bundle / "screen.mov"));
  EXPECT_FALSE(fs::exists(bundle / std::string(pivra::recovery::kLockFile)));
  std::ifstream in(bundle / "session.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"format_version\": 4"), std::string::npos) << text;
  EXPECT_NE(text.find("1920"), std::string::npos) << text;
  // One pause interval from two Pauses and two Resumes.
  auto manifest = store::SessionManifest::deserialize_from_str(text);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->pauses.size(), 1u);
  EXPECT_TRUE(manifest->tracks.empty());
}

TEST(LiveSessionTest, CancelledNewTakeLeavesNoFolder) {
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "gone.cobrune";
  auto session = LiveSession::start(no_capturers(bundle));
  ASSERT_TRUE(session) << session.error();
  EXPECT_TRUE(session->cancel());
  EXPECT_FALSE(fs::exists(bundle));
}

TEST(LiveSessionTest, ACancelledTakeEndsInACancellationAndAFailureDoesNot) {
  pivra::testing::TempDir dir;
  auto session = LiveSession::start(no_capturers(dir.path() / "cancelled.cobrune"));
  ASSERT_TRUE(session) << session.error();
  session->send({LiveCommandKind::Cancel});
  const auto cancelled = session->stop();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().cancelled);
  EXPECT_EQ(cancelled.error().message(), "cancelled");
  const auto ended = session->stop();
  ASSERT_FALSE(ended);
  EXPECT_FALSE(ended.error().cancelled);
  EXPECT_EQ(ended.error().message(), "session already ended");
}

TEST(LiveSessionTest, RetakeReplacesTheMediaAndKeepsTheTitle) {
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "again.cobrune";
  existing_project(bundle);
  std::ofstream(bundle / "events.sqlite") << "old events";
  for (bool cancel : {true, false}) {
    auto session = LiveSession::start(no_capturers(bundle, true));
    ASSERT_TRUE(session) << session.error();
    if (cancel) {
      ASSERT_TRUE(session->cancel());
      EXPECT_TRUE(fs::exists(bundle / "screen.mov"));  // the cancelled take touched nothing
      continue;
    }
    ASSERT_TRUE(session->stop());
  }
  EXPECT_TRUE(fs::exists(bundle / "name.json"));
  EXPECT_TRUE(fs::exists(bundle / "session.json"));
  EXPECT_FALSE(fs::exists(bundle / "screen.mov"));
  std::ifstream db(bundle / "events.sqlite", std::ios::binary);
  std::string header(15, '\0');
  db.read(header.data(), 15);
  EXPECT_EQ(header, "SQLite format 3");  // the take's own database, not the old bytes
  EXPECT_FALSE(fs::exists(take_folder(bundle, true)));
}

TEST(LiveSessionTest, StopWhilePausedClosesThePauseAndLeavesItOut) {
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "paused.cobrune";
  // The bounds are measured around the commands, not assumed from the sleeps,
  // which a loaded machine stretches; 250 ms is what the session may take to
  // act on a command.
  using std::chrono::steady_clock;
  const auto ms_since = [](steady_clock::time_point t) {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - t).count());
  };
  const auto started = steady_clock::now();
  auto session = LiveSession::start(no_capturers(bundle));
  ASSERT_TRUE(session) << session.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // some recorded time
  session->send({LiveCommandKind::Pause});
  const std::uint64_t recorded_at_most = ms_since(started) + 250;
  const auto paused = steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // paused time, which must not count
  EXPECT_LT(session->telemetry().recorded_ms, recorded_at_most);
  const std::uint64_t paused_for = ms_since(paused);
  auto outcome = session->stop();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_LT(std::uint64_t(outcome->duration.count()), recorded_at_most);
  std::ifstream in(bundle / "session.json");
  auto manifest = store::SessionManifest::deserialize_from_str(
      std::string((std::istreambuf_iterator<char>(in)), {}));
  ASSERT_TRUE(manifest);
  ASSERT_EQ(manifest->pauses.size(), 1u);
  EXPECT_GE(manifest->pauses[0].second - manifest->pauses[0].first + 250, paused_for);
}

// Dropping a running session, or assigning another over it, finishes the
// recording before the call returns; neither leaves a thread behind.
TEST(LiveSessionTest, DroppedOrReplacedSessionIsFinishedAtOnce) {
  pivra::testing::TempDir dir;
  const auto dropped = dir.path() / "dropped.cobrune";
  {
    auto session = LiveSession::start(no_capturers(dropped));
    ASSERT_TRUE(session) << session.error();
  }
  EXPECT_TRUE(fs::exists(dropped / "session.json"));

  const auto first = dir.path() / "first.cobrune";
  const auto second = dir.path() / "second.cobrune";
  auto session = LiveSession::start(no_capturers(first));
  ASSERT_TRUE(session) << session.error();
  auto next = LiveSession::start(no_capturers(second));
  ASSERT_TRUE(next) << next.error();
  *session = std::move(*next);
  EXPECT_TRUE(fs::exists(first / "session.json"));
  EXPECT_FALSE(fs::exists(second / "session.json"));
  ASSERT_TRUE(session->stop());
  EXPECT_TRUE(fs::exists(second / "session.json"));
}

// Audio tracks whose sound server cannot be reached fail the start, the
// system audio as the microphone, and leave no bundle behind.
TEST(LiveSessionTest, AnAudioTrackThatCannotStartFailsTheStart) {
  pivra::testing::TempDir dir;
  struct Case {
    const char* name;
    bool mic;
    bool sys_audio;
  };
  for (const Case& c : {Case{"mic", true, false}, Case{"sys", false, true}}) {
    SCOPED_TRACE(c.name);
    const auto bundle = dir.path() / (std::string(c.name) + ".cobrune");
    LiveRequest r = no_capturers(bundle);
    r.mic = c.mic;
    r.sys_audio = c.sys_audio;
    r.sound_server = "unix:/nonexistent/pivra-no-server";
    auto session = LiveSession::start(std::move(r));
    ASSERT_FALSE(session);
    EXPECT_FALSE(session.error().empty());
    EXPECT_FALSE(fs::exists(bundle));
  }
}

// A recordings folder that became read-only names itself and where another
// is chosen, and leaves no bundle.
TEST(LiveSessionTest, AReadOnlyRecordingsFolderSaysWhereToChooseAnother) {
  pivra::testing::TempDir dir;
  const fs::path folder = dir.path() / "locked";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  auto session = LiveSession::start(no_capturers(folder / "Take.cobrune"));
  fs::permissions(folder, fs::perms::owner_all);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), folder.string() +
                                 " is read-only, so the recording cannot be saved there. Choose another folder under "
                                 "Settings › Recording › Save To.");
  EXPECT_FALSE(fs::exists(folder / "Take.cobrune"));
}

// The record bar's rate: the frames over the time they took, never above the
// take's 60 fps however the frames fall against the window.
TEST(LiveSessionTest, TheShownFrameRateNeverPassesTheTakesRate) {
  const struct {
    std::uint64_t frames;
    float seconds, shown;
  } cases[] = {
      {24, 0.4f, 60},     // exactly on rate
      {25, 0.401f, 60},   // one frame more than the window holds: not "62 fps"
      {12, 0.4f, 30},     // a slow source
      {0, 0.4f, 0},       // nothing yet
      {10, 0.0f, 0},      // no time measured
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames in " << c.seconds << " s");
    EXPECT_FLOAT_EQ(shown_frame_rate(c.frames, c.seconds), c.shown);
  }
}

}  // namespace
