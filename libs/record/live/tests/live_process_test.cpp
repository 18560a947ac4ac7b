// Takes whose screen grab and movie run in a process of their own session,
// under the test X server: the executable is also that process.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"
#include "capture/desktop_scale.h"
#include "capture/types.h"
#include "media/testing/media_probe.h"
#include "record/live/live_session.h"
#include "record/live/screen_movie_process.h"
#include "store/timeline.h"

namespace {

using namespace pivra::live;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The screen movie processes this process started, or with `bundle` any
// that writes into it, whoever started it.
std::vector<pid_t> screen_movie_children(std::optional<fs::path> bundle = std::nullopt) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string argv0, argv1, movie;
    std::getline(cmdline, argv0, '\0');
    std::getline(cmdline, argv1, '\0');
    std::getline(cmdline, movie, '\0');
    if (argv1 != kScreenMovieOption) continue;
    if (bundle) {
      if (movie.starts_with(bundle->string())) out.push_back(std::stoi(name));
      continue;
    }
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid()) out.push_back(std::stoi(name));
  }
  return out;
}

LiveRequest display_take(const fs::path& bundle) {
  LiveRequest request;
  request.bundle = bundle;
  request.target = pivra::capture::DisplaySource{0};
  return request;
}

// Waits until the take has appended `frames` frames.
bool recorded(const LiveSession& session, std::uint64_t frames) {
  return pivra::testing::wait_for([&] { return session.telemetry().frames >= frames; }, 60s, 20ms);
}

// The grab and encoder lead a session of their own, and the movie holds
// every frame this process counted and wrote a row for.
TEST(LiveProcessTest, TheScreenMovieRunsInASessionOfItsOwnAndHoldsTheFramesCounted) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "take.cobrune";
  auto session = LiveSession::start(display_take(bundle));
  ASSERT_TRUE(session) << session.error();
  const auto children = screen_movie_children();
  ASSERT_EQ(children.size(), 1u) << "one screen movie process";
  EXPECT_EQ(::getsid(children[0]), children[0]) << "it leads its session";
  EXPECT_NE(::getsid(children[0]), ::getsid(0));
  ASSERT_TRUE(recorded(*session, 90));
  auto outcome = session->stop();
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_FALSE(outcome->stopped_by);
  EXPECT_TRUE(pivra::testing::wait_for([] { return screen_movie_children().empty(); }, 10s, 20ms))
      << "the process ends with its take";

  const auto probed = pivra::media::testing::probe_video(bundle / "screen.mov");
  ASSERT_TRUE(probed);
  EXPECT_GE(outcome->screen_frames, 90u);
  EXPECT_EQ(static_cast<std::uint64_t>(probed->frames), outcome->screen_frames);
  EXPECT_EQ(pivra::store::TimelineIndex::load(bundle).screen.size(), outcome->screen_frames);
}

// An area take is framed in points: the process grabs the server's pixels
// under it at the application's scale. The toolkit lays a second display out
// at its pixel origin, sized in points: an area there is grabbed about that
// display's corner.
TEST(LiveProcessTest, AnAreaInPointsIsGrabbedAtTheApplicationsScale) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  using pivra::capture::AreaSource;
  using pivra::capture::DesktopDisplay;
  struct Case {
    const char* name;
    std::vector<DesktopDisplay> displays;
    AreaSource area;
  };
  const Case cases[] = {
      {"the desktop's corner", {}, {50, 40, 300, 200}},
      {"a second display", {{{0, 0, 480, 540}, 2, {}}, {{960, 0, 480, 540}, 2, {}}}, {1000, 40, 300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pivra::capture::set_desktop_scale(2);
    pivra::capture::set_desktop_displays(c.displays);
    pivra::testing::TempDir dir;
    const auto bundle = dir.path() / "area.cobrune";
    LiveRequest request = display_take(bundle);
    request.target = c.area;
    auto session = LiveSession::start(request);
    pivra::capture::set_desktop_scale(1);
    pivra::capture::set_desktop_displays({});
    ASSERT_TRUE(session) << session.error();
    ASSERT_EQ(screen_movie_children().size(), 1u) << "grabbed in its own process";
    ASSERT_TRUE(recorded(*session, 10));
    auto outcome = session->stop();
    ASSERT_TRUE(outcome) << outcome.error().message();
    const auto probed = pivra::media::testing::probe_video(bundle / "screen.mov");
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->width, 600);
    EXPECT_EQ(probed->height, 400);
  }
}

// A screen movie process that dies or stops answering mid-take ends the take
// with a failure said as such; the take is kept with the movie's complete
// fragments, its timeline no longer than they are.
TEST(LiveProcessTest, AScreenMovieProcessLostMidTakeFailsTheTakeAndKeepsItsFrames) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  for (const int signal : {SIGKILL, SIGSTOP}) {
    SCOPED_TRACE(strsignal(signal));
    pivra::testing::TempDir dir;
    const auto bundle = dir.path() / "take.cobrune";
    auto session = LiveSession::start(display_take(bundle));
    ASSERT_TRUE(session) << session.error();
    const auto children = screen_movie_children();
    ASSERT_EQ(children.size(), 1u);
    // Past the movie's first fragments, however long a loaded machine takes.
    ASSERT_TRUE(recorded(*session, 150));
    ASSERT_EQ(::kill(children[0], signal), 0);
    ASSERT_TRUE(pivra::testing::wait_for([&] { return session->telemetry().error.has_value(); }, 30s, 20ms))
        << "the take was not told";
    EXPECT_NE(session->telemetry().error->find("screen recording stopped working"), std::string::npos)
        << *session->telemetry().error;
    auto outcome = session->stop();
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_TRUE(outcome->stopped_by) << "a take called saved";
    EXPECT_EQ(outcome->stopped_by->cause, TakeStop::Cause::failure);
    EXPECT_TRUE(screen_movie_children().empty()) << "a stopped process is not left behind";

    const auto probed = pivra::media::testing::probe_video(bundle / "screen.mov");
    ASSERT_TRUE(probed) << "the movie up to the loss";
    EXPECT_GT(probed->frames, 0);
    const auto rows = pivra::store::TimelineIndex::load(bundle).screen.size();
    EXPECT_GT(rows, 0u);
    EXPECT_LE(rows, static_cast<std::size_t>(probed->frames)) << "rows for frames the movie lost";
  }
}

TEST(LiveProcessTest, RecorderProcess) {
  const char* bundle = std::getenv("PIVRA_LIVE_KILL_BUNDLE");
  if (bundle == nullptr) GTEST_SKIP() << "runs only as the kill test's child";
  auto session = LiveSession::start(display_take(bundle));
  ASSERT_TRUE(session) << session.error();
  for (;;) ::pause();
}

// An application killed outright leaves no recording behind: its screen
// movie process ends with it, the movie finished up to there.
TEST(LiveProcessTest, AKilledApplicationLeavesNoRecordingBehind) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  pivra::testing::TempDir dir;
  const auto bundle = dir.path() / "killed.cobrune";
  const pid_t recorder = ::fork();
  ASSERT_GE(recorder, 0);
  if (recorder == 0) {
    ::setenv("PIVRA_LIVE_KILL_BUNDLE", bundle.c_str(), 1);
    ::execl("/proc/self/exe", "live_process_test", "--gtest_filter=LiveProcessTest.RecorderProcess", nullptr);
    ::_exit(127);
  }
  const bool recording = pivra::testing::wait_for([&] {
    return !screen_movie_children(bundle).empty() && fs::exists(bundle / "screen.mov") &&
           fs::file_size(bundle / "screen.mov") > 0;
  }, 60s, 20ms);
  ::kill(recorder, SIGKILL);
  ::waitpid(recorder, nullptr, 0);
  ASSERT_TRUE(recording) << "the take did not start";
  EXPECT_TRUE(pivra::testing::wait_for([&] { return screen_movie_children(bundle).empty(); }, 20s, 20ms))
      << "the screen movie process goes on recording";
  const auto probed = pivra::media::testing::probe_video(bundle / "screen.mov");
  ASSERT_TRUE(probed);
  EXPECT_GT(probed->frames, 0);
}

}  // namespace
