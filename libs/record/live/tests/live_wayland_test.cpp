// A whole recording under the headless Wayland desktop of scripts/test: the
// session type picks the Wayland back end, and the take's movie plays, its
// picture live from its first frame and starting with its sound; a take
// whose screen sharing ends stops there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/diag.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"
#include "capture/backends/backend.h"
#include "capture/wayland/testing/test_desktop.h"
#include "i18n/manager.h"
#include "media/testing/media_probe.h"
#include "record/live/live_session.h"
#include "store/timeline.h"

namespace {

using namespace pivra::live;
using namespace std::chrono_literals;
using pivra::media::testing::run_capture;
namespace fs = std::filesystem;

// The steps of the last take's start as the log timed them (its first step
// is the writer's).
std::string start_steps() {
  std::string out;
  for (const std::string& line : pivra::diag::breadcrumbs()) {
    if (line.find("live::start") == std::string::npos) continue;
    if (line.find("live::start: writer") != std::string::npos) out.clear();
    out += line + "\n";
  }
  return out;
}

// Waits until the take's movie holds frames covering at least `span` past
// its first: the screen stream sends at most kScreenFps frames a second, so
// that many frames written cover that much; a loaded machine takes longer.
bool wait_for_frames_covering(const LiveSession& session, std::chrono::milliseconds span) {
  const std::uint64_t frames = std::uint64_t(span.count()) * kScreenFps / 1000 + 1;
  return pivra::testing::wait_for([&] { return session.telemetry().frames >= frames; }, 120s, 20ms);
}

// Where each still stretch of the movie's first second starts and how long it
// lasts (ffmpeg's freezedetect), over the desktop's ticker: the clock it
// redraws every 30 ms, at the top left.
std::vector<std::pair<double, double>> stills_in_first_second(const fs::path& movie, const fs::path& report) {
  const auto ran = run_capture({"ffmpeg", "-v", "error", "-t", "1", "-i", movie.string(), "-vf",
                                "crop=240:40:0:0,freezedetect=n=-50dB:d=0.1,metadata=mode=print:file=" +
                                    report.string(),
                                "-f", "null", "-"});
  EXPECT_TRUE(ran) << "ffmpeg reads the movie";
  std::vector<std::pair<double, double>> stills;
  std::ifstream in(report);
  for (std::string line; std::getline(in, line);) {
    const auto value = [&](std::string_view key) { return std::stod(line.substr(key.size())); };
    if (line.starts_with("lavfi.freezedetect.freeze_start=")) stills.push_back({value("lavfi.freezedetect.freeze_start="), 1.0});
    if (line.starts_with("lavfi.freezedetect.freeze_duration=") && !stills.empty())
      stills.back().second = value("lavfi.freezedetect.freeze_duration=");
  }
  return stills;
}

TEST(LiveWaylandTest, ThreeSecondsOfTheDisplayMakeAMovie) {
  auto entered = pivra::capture::testing::enter_wayland_desktop();
  ASSERT_TRUE(entered) << entered.error();
  pivra::testing::TempDir dir;
  ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
  ASSERT_EQ(pivra::capture::backend::current().kind, pivra::capture::backend::Kind::Wayland);

  const auto bundle = next_bundle_path_in(dir.path());
  LiveRequest request;
  request.bundle = bundle;
  request.target = pivra::capture::DisplaySource{0};
  request.mic = false;
  request.sys_audio = false;
  auto session = LiveSession::start(std::move(request));
  ASSERT_TRUE(session) << session.error();
  std::this_thread::sleep_for(3000ms);
  auto outcome = session->stop();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_GT(outcome->screen_frames, 45u);

  const auto movie = (bundle / "screen.mov").string();
  auto size = run_capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=width,height", "-of", "csv=p=0", movie});
  ASSERT_TRUE(size);
  EXPECT_EQ(size->substr(0, size->find_first_of("\r\n")), "1280,720");
  auto seconds = run_capture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                              "default=nw=1:nk=1", movie});
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(std::stod(*seconds), 3.0, 0.6);
  ::unsetenv("XDG_STATE_HOME");
}

// The portal's stream takes a while to open and deliver: the take must not
// start before it, or the movie would begin with one picture held until the
// stream flowed, the sound already running. A countdown opens it ahead (and
// the start takes it over); one called off closes it.
TEST(LiveWaylandTest, TheTakeStartsOnALiveStreamWithItsSound) {
  auto entered = pivra::capture::testing::enter_wayland_desktop();
  ASSERT_TRUE(entered) << entered.error();
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "the test sound server of scripts/test";
  pivra::testing::TempDir dir;
  ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
  const auto& backend = pivra::capture::backend::current();
  const pivra::capture::CaptureSource display = pivra::capture::DisplaySource{0};
  const auto size = std::optional(std::pair{1280u, 720u});

  for (const bool countdown : {false, true}) {
    SCOPED_TRACE(countdown ? "after a countdown" : "at once");
    const auto bundle = next_bundle_path_in(dir.path());
    LiveRequest request;
    request.bundle = bundle;
    request.target = display;
    request.mic = true;
    request.sys_audio = false;
    if (countdown) {
      LiveSession::unprepare();
      LiveSession::prepare(request);
      EXPECT_EQ(backend.source_size(display), size) << "the stream opened during the countdown";
      LiveSession::unprepare();
      EXPECT_EQ(backend.source_size(display), std::nullopt) << "closed with the countdown called off";
      LiveSession::prepare(request);
    }
    auto session = LiveSession::start(std::move(request));
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(backend.source_size(display), std::nullopt) << "the start took the stream over";
    // The stills are looked for over the movie's first second.
    ASSERT_TRUE(wait_for_frames_covering(*session, 1200ms)) << session->telemetry().frames << " frames";
    auto outcome = session->stop();
    ASSERT_TRUE(outcome) << outcome.error().message();

    const auto index = pivra::store::TimelineIndex::load(bundle);
    ASSERT_FALSE(index.screen.empty());
    ASSERT_FALSE(index.mic.empty());
    const double picture_ms = double(index.screen.front()) / 1e6, sound_ms = double(index.mic.front().t_ns) / 1e6;
    // Before its first frame the take shows that frame: it comes with the
    // take's start. The sound sources start before the screen, and the sound
    // server's start alone takes 90-100 ms on a busy machine; a take started
    // before the stream flowed shows as a second or more.
    EXPECT_LT(picture_ms, 250) << "the first frame, after the take's start; its steps:\n" << start_steps();
    EXPECT_NEAR(picture_ms, sound_ms, 250) << "the first frame against the sound's start";
    for (const auto& [start, length] : stills_in_first_second(bundle / "screen.mov", dir.path() / "stills.txt"))
      EXPECT_GT(start, 0.05) << "the movie begins with one picture held for " << length << " s";
  }
  ::unsetenv("XDG_STATE_HOME");
}

// A take whose screen sharing ends (the desktop's "Stop sharing", the
// portal's node gone, PipeWire failing) stops there by itself and is kept as
// far as it was captured, saying why, as a take a failure ends: no picture
// after the end, where the last one used to be recorded on and on.
TEST(LiveWaylandTest, ATakeWhoseSharingEndsStopsThereAndIsKept) {
  auto entered = pivra::capture::testing::enter_wayland_desktop();
  ASSERT_TRUE(entered) << entered.error();
  pivra::testing::TempDir dir;
  ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
  const auto bundle = next_bundle_path_in(dir.path());
  LiveRequest request;
  request.bundle = bundle;
  request.target = pivra::capture::DisplaySource{0};
  const auto started_at = std::chrono::steady_clock::now();  // the take's clock starts after it
  auto session = LiveSession::start(std::move(request));
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE(wait_for_frames_covering(*session, 1000ms)) << session->telemetry().frames << " frames";

  auto ended = pivra::capture::testing::end_own_screen_stream();
  ASSERT_TRUE(ended) << ended.error();
  const double ended_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_at).count();
  const bool stopped = pivra::testing::wait_for([&] { return session->telemetry().error.has_value(); }, 60s);
  const auto telemetry = session->telemetry();
  auto outcome = session->stop();
  ASSERT_TRUE(stopped) << "the take went on after its sharing ended";
  EXPECT_EQ(telemetry.error, pivra::manager::translate("error-sharing-ended")) << "what the capture bar says";
  ASSERT_TRUE(outcome) << outcome.error().message();
  ASSERT_TRUE(outcome->stopped_by) << "kept as a take stopped by itself";
  EXPECT_EQ(outcome->stopped_by->cause, TakeStop::Cause::sharing_ended);

  // Frame times count from the take's start, after `started_at`: one later
  // than the end by them came after it. The stream hears of its node's end
  // through PipeWire's socket a moment after pw-cli returns: a frame and that.
  const auto index = pivra::store::TimelineIndex::load(bundle);
  ASSERT_FALSE(index.screen.empty());
  const double last_ms = double(index.screen.back()) / 1e6, frame_ms = 1000.0 / kScreenFps;
  EXPECT_LE(last_ms, ended_ms + frame_ms + 250) << "a frame recorded after the sharing ended at " << ended_ms << " ms";
  EXPECT_EQ(index.screen.size(), outcome->screen_frames);

  // The movie plays to its last frame.
  const auto movie = bundle / "screen.mov";
  const auto probe = pivra::media::testing::probe_video(movie);
  ASSERT_TRUE(probe) << "ffprobe reads every frame";
  EXPECT_EQ(std::uint64_t(probe->frames), outcome->screen_frames);
  auto seconds = run_capture({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                              "default=nw=1:nk=1", movie.string()});
  ASSERT_TRUE(seconds);
  EXPECT_NEAR(std::stod(*seconds) * 1000, last_ms, 100) << "the movie ends with its last frame";
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
