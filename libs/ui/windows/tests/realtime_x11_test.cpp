// Real time beside a CPU hog started from the test's own session (with the
// kernel's autogroup its workers take their CPU from the recorder's and the
// player's threads, as a build started from the user's terminal does): a
// take is recorded through the live session from a desktop that flashes
// white with a beep every 2 s while ffmpeg's x11grab records the same
// screen at the same moment, and then played in the editor, grabbed from
// the X server. The take must keep as many frames as ffmpeg kept (a machine
// so busy that ffmpeg lost frames too judges neither), and playing it, at
// its speed and at twice it (where the decoder falls behind and catches
// up), no still may show over 100 ms longer than the take's own longest
// (the desktop, in the hog's session too, stands still now and then) and
// the grab's own largest gap. Figures that compare, not counts: the machine may be busy.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/child_process.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"
#include "record/live/live_session.h"
#include "ui/windows/testing/av_grab.h"
#include "ui/windows/tests/played_editor.h"

namespace pivra::windows {
namespace {

namespace ag = av_grab;

constexpr std::uint64_t kFlashEveryMs = 2000;
constexpr std::uint64_t kTakeMs = 20'000;
constexpr double kFrameMs = 1000.0 / 60;
constexpr double kLongestStillMs = 100;
// Ours may keep this much less than ffmpeg's frames (each side's first and
// last moments differ by a few frames).
constexpr double kFramesKept = 0.97;
// ffmpeg kept its frames when it has this much of 60 a second: below it the
// machine was too busy for any recorder and the run judges nothing.
constexpr double kPeerKept = 0.95;

// One stress-ng worker per core in this process's session, stopped with it.
struct Hog {
  std::optional<base::ChildProcess> child;
  Hog() {
    auto spawned = base::ChildProcess::spawn(
        {"stress-ng", "--cpu", std::to_string(std::max(1u, std::thread::hardware_concurrency())), "--quiet"},
        {base::Stdio::null, base::Stdio::null, base::Stdio::null});
    if (spawned) child = std::move(*spawned);
  }
  ~Hog() {
    if (!child) return;
    ::kill(child->pid(), SIGTERM);
    (void)child->wait();
  }
};

struct Frames {
  std::size_t count = 0;
  double span_s = 0;
  double largest_gap_ms = 0;
  double kept() const { return span_s > 0 ? double(count) / (span_s * 60 + 1) : 0; }
};
Frames frames_of(const std::vector<double>& times) {
  Frames f;
  f.count = times.size();
  if (times.size() < 2) return f;
  f.span_s = times.back() - times.front();
  for (std::size_t i = 1; i < times.size(); ++i) f.largest_gap_ms = std::max(f.largest_gap_ms, (times[i] - times[i - 1]) * 1000);
  return f;
}

// The longest a movie's picture holds (ms): from a frame to the next that
// differs from it, pictures read small and grey. Beside the hog the
// desktop itself stands still now and then (it runs in the hog's session
// too), and the take holds what it showed.
double longest_still_of(const fs::path& movie) {
  constexpr int kW = 64, kH = 36;
  const std::vector<double> times = ag::frame_times(movie);
  auto decoded = base::run_to_end({"ffmpeg", "-v", "error", "-i", movie.string(), "-vf", fmt::format("scale={}:{},format=gray", kW, kH),
                                   "-fps_mode", "passthrough", "-f", "rawvideo", "-"},
                                  {base::Stdio::null, base::Stdio::pipe, base::Stdio::null});
  if (!decoded || !decoded->status.success()) return 0;
  const std::string& px = decoded->out;
  const std::size_t n = std::min(times.size(), px.size() / (kW * kH));
  double longest = 0;
  std::size_t shown = 0;  // the frame whose picture holds
  for (std::size_t i = 1; i <= n; ++i) {
    bool same = i < n;
    if (same) {
      long diff = 0;
      for (int k = 0; k < kW * kH; ++k)
        diff += std::abs(int(std::uint8_t(px[i * kW * kH + k])) - int(std::uint8_t(px[shown * kW * kH + k])));
      same = double(diff) / (kW * kH) < 0.5;
    }
    if (same) continue;
    if (i < n) longest = std::max(longest, (times[i] - times[shown]) * 1000);
    shown = i;
  }
  return longest;
}

using Realtime = PlayedEditor;

TEST_F(Realtime, BesideAHogTheTakeKeepsFfmpegsFramesAndPlaysWithoutAStill) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
  Hog hog;
  ASSERT_TRUE(hog.child) << "stress-ng did not start";
  auto desktop = ag::Desktop::start(1000, kFlashEveryMs);
  ASSERT_TRUE(desktop) << desktop.error();

  // Both recorders at the same moment, for the same time.
  const fs::path bundle = dir.path() / "Hog.cobrune", peer = dir.path() / "ffmpeg.mkv";
  auto ffmpeg = base::ChildProcess::spawn(
      {"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", "60", "-video_size", "1920x1080", "-i",
       std::getenv("DISPLAY"), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-t",
       fmt::format("{:.3f}", double(kTakeMs) / 1000), peer.string()},
      {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
  ASSERT_TRUE(ffmpeg);
  live::LiveRequest request;
  request.bundle = bundle;
  request.target = capture::DisplaySource{0};
  request.sys_audio = true;
  request.capture_keystrokes = false;
  auto session = live::LiveSession::start(std::move(request));
  ASSERT_TRUE(session) << session.error();
  (void)testing::wait_for([&] { return session->telemetry().recorded_ms >= kTakeMs; }, 120s);
  auto outcome = session->stop();
  ASSERT_TRUE(outcome) << outcome.error().text;
  ASSERT_TRUE(ffmpeg->wait());
  // The desktop recorded is done with: left up, its full-screen window
  // (above the editor's, unmanaged) would be what the playback's grab sees,
  // its flashes and beeps, and its own stalls beside the hog.
  desktop->reset();

  const Frames ours = frames_of(ag::frame_times(bundle / "screen.mov"));
  const double take_still_ms = longest_still_of(bundle / "screen.mov");
  const Frames theirs = frames_of(ag::frame_times(peer));
  std::printf("beside the hog: ours %zu frames (%.1f %% of 60 a second, largest gap %.0f ms, the picture held at most %.0f ms), "
              "ffmpeg's %zu (%.1f %%, %.0f ms)\n",
              ours.count, ours.kept() * 100, ours.largest_gap_ms, take_still_ms, theirs.count, theirs.kept() * 100,
              theirs.largest_gap_ms);
  if (theirs.kept() >= kPeerKept) {
    EXPECT_GE(double(ours.count), kFramesKept * double(theirs.count)) << "frames lost where ffmpeg kept them";
  } else {
    std::printf("ffmpeg itself lost frames: the machine is too busy to judge the take's\n");
  }

  // Played beside the same hog, at its speed and at twice it.
  ASSERT_TRUE(show_plain(bundle));
  ASSERT_TRUE(open(bundle));
  const struct {
    const char* name;
    float speed;
  } passes[] = {{"at the take's speed", 1.0f}, {"at twice its speed", 2.0f}};
  for (const auto& pass : passes) {
    SCOPED_TRACE(pass.name);
    change_view([&](EditorView& v, auto& cx) {
      for (auto& clip : v.project->edit.clips.edit()) clip.speed = pass.speed;
      v.set_playhead(2000, cx);
    });
    ASSERT_TRUE(app.run_until([&] { return still_shown(); }, 30s));
    const ag::Rect area = picture<ag::Rect>();
    ASSERT_GE(area.width, 200);
    const std::uint64_t seeks_before = view().playback_state->screen_seeks_ahead;
    const auto pump = [&](auto done) { app.run_until(done, 60s); };
    auto grab = ag::begin_marked(dir.path() / fmt::format("grab-{}.mkv", pass.speed), area, 2, pump);
    ASSERT_TRUE(grab) << grab.error();
    change_view([](EditorView& v, auto& cx) { v.toggle_play(cx); });
    const std::uint64_t until = 2000 + std::uint64_t(8000 * pass.speed);
    const bool reached = app.run_until([&] { return !view().playing || view().playhead_ms >= until; }, 60s);
    change_view([](EditorView& v, auto& cx) {
      if (v.playing) v.toggle_play(cx);
    });
    (void)app.run_until([&] { return still_shown(); }, 30s);
    auto marked = ag::end_marked(*grab, 2, pump);
    ASSERT_TRUE(marked) << marked.error();
    ASSERT_TRUE(reached);
    const auto& o = marked->offsets;
    // From the second flash on: the picture holds at Play until the sound is heard
    // (up to a second beside the hog), which is no catching up.
    ASSERT_GE(o.flashes.size(), 3u) << ag::listed(marked->figures);
    // They come as the take plays them: what the grab sees is the editor's picture.
    std::vector<double> spacing;
    for (std::size_t i = 1; i < o.flashes.size(); ++i) spacing.push_back(o.flashes[i] - o.flashes[i - 1]);
    EXPECT_NEAR(ag::median(spacing), double(kFlashEveryMs) / 1000 / pass.speed, 0.25) << ag::listed(marked->figures);
    // Between the first flash played and the last; the grab's own largest gap
    // is a still it adds, and the take's own longest still one it has.
    const ag::Motion m = ag::motion(marked->figures, o.flashes[1] - 0.3, o.flashes.back() + 0.3);
    double grab_gap_ms = 0;
    const auto& frames = marked->figures.frames;
    for (std::size_t i = 1; i < frames.size(); ++i) grab_gap_ms = std::max(grab_gap_ms, (frames[i].t - frames[i - 1].t) * 1000);
    std::printf("%s: %.1f distinct frames a second (the grab took %.1f, its largest gap %.0f ms), longest still %.0f ms "
                "at %.3f s; the screen stream opened again %llu times ahead of a decode behind\n",
                pass.name, m.distinct_per_s, m.grabbed_per_s, grab_gap_ms, m.longest_still_ms, m.longest_still_at,
                static_cast<unsigned long long>(view().playback_state->screen_seeks_ahead - seeks_before));
    EXPECT_LE(m.longest_still_ms, std::max(kLongestStillMs, take_still_ms / pass.speed) + grab_gap_ms + kFrameMs)
        << "a still in playback at " << m.longest_still_at << " s of the grab:" << ag::listed(marked->figures);
  }
}

}  // namespace
}  // namespace pivra::windows
