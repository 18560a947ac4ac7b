// A whole recording under the headless Wayland desktop of scripts/test: the
// session type picks the Wayland back end, and the take's movie plays.

#include <gtest/gtest.h>

#include <thread>

#include "base/testing/temp_dir.h"
#include "capture/backends/backend.h"
#include "capture/wayland/testing/test_desktop.h"
#include "media/testing/media_probe.h"
#include "record/live/live_session.h"

namespace {

using namespace pivra::live;
using namespace std::chrono_literals;
using pivra::media::testing::run_capture;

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

}  // namespace
