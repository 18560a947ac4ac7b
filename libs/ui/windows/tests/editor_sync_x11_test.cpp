// The editor playing a real take as a user sees and hears it: a take is
// recorded through the live session from a desktop that flashes white while
// the sound device plays a 1-kHz beep, every 4 s; the editor plays it from
// three start points, then across a 6-s cut and from the cut. Each pass is
// grabbed from the X server (the stage's picture) together with the sound
// server's monitor in one grab, reference marks (a patch turned white as a
// beep is heard) inside it: each flash must come within 20 ms of its beep
// as the take itself has them (read back to within one of the grab's own
// frames), and a cut must lose no more than a frame of
// time, in the sound or in the picture, nor show a still over 50 ms that the
// take does not have. (How steadily the frames come is
// the benchmark's: editor_playback_bench.)

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "base/child_process.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"
#include "model/project/project.h"
#include "record/live/live_session.h"
#include "ui/windows/testing/av_grab.h"
#include "ui/windows/tests/played_editor.h"

namespace pivra::windows {
namespace {

namespace ag = av_grab;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFlashEveryMs = 4000;
constexpr std::size_t kTakeFlashes = 6;
constexpr std::size_t kMarks = 3;           // reference marks before and after each pass
constexpr double kSyncToleranceMs = 20;
constexpr double kFrameMs = 1000.0 / 60;
constexpr double kLongestStillMs = 50;  // across a cut

// Records the take and gives its bundle.
std::optional<fs::path> record_take(const fs::path& dir) {
  auto desktop = ag::Desktop::start(1500, kFlashEveryMs);
  if (!desktop) {
    ADD_FAILURE() << desktop.error();
    return std::nullopt;
  }
  live::LiveRequest request;
  request.bundle = dir / "Sync.cobrune";
  request.target = capture::DisplaySource{0};
  request.sys_audio = true;
  request.capture_keystrokes = false;
  const std::size_t before = (*desktop)->flashes();
  auto session = live::LiveSession::start(std::move(request));
  if (!session) {
    ADD_FAILURE() << session.error();
    return std::nullopt;
  }
  // Every flash whole (one more, in case the first came as the take started), and a second of the take after the last.
  const bool flashed = testing::wait_for([&] { return (*desktop)->flashes() >= before + kTakeFlashes + 1; }, 120s);
  const std::uint64_t last_flash_ms = session->telemetry().recorded_ms;
  (void)testing::wait_for([&] { return session->telemetry().recorded_ms >= last_flash_ms + 1000; }, 60s);
  auto outcome = session->stop();
  if (!outcome || !flashed) {
    ADD_FAILURE() << "the take did not record its flashes";
    return std::nullopt;
  }
  return dir / "Sync.cobrune";
}

struct Pass {
  std::string name;
  std::uint64_t from_ms = 0;   // playhead to start at (source time)
  std::uint64_t until_ms = 0;  // stop once the playhead has reached it
};

struct Played {
  ag::Offsets offsets;
  ag::Motion motion;
  ag::Figures figures;
};

struct EditorSync : PlayedEditor {
  // One pass: the grab, marks, Play, the playhead to `until`, Pause, marks.
  std::optional<Played> play(const Pass& pass, const fs::path& grab_file) {
    const ag::Rect area = picture<ag::Rect>();
    if (area.width < 200) return std::nullopt;
    const std::uint64_t shown = view().playback_state->screen_frames_shown;
    const bool moved = view().playhead_ms != pass.from_ms;
    change_view([&](EditorView& v, auto& cx) { v.set_playhead(pass.from_ms, cx); });
    if (!app.run_until([&] { return still_shown() && (!moved || view().playback_state->screen_frames_shown > shown); }, 30s)) {
      ADD_FAILURE() << pass.name << ": the still at the start did not show";
      return std::nullopt;
    }
    const auto pump = [&](auto done) { app.run_until(done, 60s); };
    auto grab = ag::begin_marked(grab_file, area, kMarks, pump);
    if (!grab) {
      ADD_FAILURE() << grab.error();
      return std::nullopt;
    }
    change_view([](EditorView& v, auto& cx) { v.toggle_play(cx); });
    const bool reached = app.run_until([&] { return !view().playing || view().playhead_ms >= pass.until_ms; }, 60s);
    const std::shared_ptr<preview::AudioClock> sound = view().playback_state->audio_clock;
    change_view([](EditorView& v, auto& cx) {
      if (v.playing) v.toggle_play(cx);
    });
    // Paused: the preview's sound has stopped and the still is up before the marks after.
    (void)app.run_until([&] { return still_shown() && (!sound || sound->read().ended); }, 30s);
    auto marked = ag::end_marked(*grab, kMarks, pump);
    if (!marked || !reached) {
      ADD_FAILURE() << pass.name << ": " << (marked ? "the pass did not end" : marked.error());
      return std::nullopt;
    }
    const ag::Offsets& offsets = marked->offsets;
    // Frames counted from the first flash's half second before to the last's after.
    Played out{offsets, {}, marked->figures};
    if (!offsets.flashes.empty())
      out.motion = ag::motion(marked->figures, offsets.flashes.front() - 0.5, offsets.flashes.back() + 0.5);
    std::string each;
    for (double o : offsets.picture_after_sound_ms) each += fmt::format(" {:.0f}", o);
    std::printf("%s: grabbed%s\n", pass.name.c_str(), ag::listed(marked->figures).c_str());
    std::printf("%s: picture after sound (ms):%s; the marks' own %.0f (spread %.0f); %.1f distinct frames a second "
                "(the grab took %.1f), longest still %.0f ms; the paint's lead %.1f ms\n",
                pass.name.c_str(), each.c_str(), offsets.reference_ms, offsets.reference_spread_ms,
                out.motion.distinct_per_s, out.motion.grabbed_per_s, out.motion.longest_still_ms, view().playback_state->paint_lead_ms);
    return out;
  }
};

// The rig itself: marks made one after another in one grab agree with each
// other (the grab's own skew between its picture and its sound is steady).
TEST_F(EditorSync, TheReferenceMarksOfOneGrabAgree) {
  const ag::Rect area{200, 200, 640, 360};
  const auto wait = [](auto done) { (void)testing::wait_for(done, 60s); };
  auto grab = ag::begin_marked(dir.path() / "marks.mkv", area, 4, wait);
  ASSERT_TRUE(grab) << grab.error();
  const auto marked = ag::end_marked(*grab, 4, wait);
  ASSERT_TRUE(marked) << marked.error();
  std::printf("grabbed%s\n", ag::listed(marked->figures).c_str());
  EXPECT_LT(marked->offsets.reference_spread_ms, 2 * kFrameMs) << "the marks' own offset is " << marked->offsets.reference_ms;
}

// A player whose picture sits among panels (the grab takes its whole window)
// has the picture found by where the grab turns white at its flashes: a
// grab as av_grab writes it (grey at a quarter of the screen's size, mono
// sound) whose reference patch and a smaller picture inside it both flash,
// the picture's middle a colour nearly as light as the flash.
TEST(GrabReading, APlayersPictureIsFoundInItsWindowByItsFlashes) {
  pivra::testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "window.mkv";
  const std::string flash = "enable='lt(mod(t,0.5),0.1)'";
  const auto made = base::run_to_end(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
       fmt::format("color=c=0x303030:s=160x90:r=60:d=2,drawbox=x=4:y=60:w=20:h=20:color=white:t=fill,"
                   "drawbox=x=60:y=20:w=20:h=40:color=0xE2E2E2:t=fill,"
                   "drawbox=x=0:y=0:w=12:h=12:color=white:t=fill:{0},drawbox=x=40:y=20:w=60:h=40:color=white:t=fill:{0},"
                   "format=gray",
                   flash),
       "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "2", "-c:v", "rawvideo", "-c:a", "pcm_s16le",
       "-f", "matroska", file.string()},
      {});
  ASSERT_TRUE(made && made->status.success());
  const auto read = ag::read(file, {0, 0, ag::kMarkPatch, ag::kMarkPatch}, {});
  ASSERT_TRUE(read) << read.error();
  // In the screen's pixels, four to one of the grab's; the white panel that
  // never flashes and the patch are left out.
  EXPECT_EQ(read->picture.x, 160);
  EXPECT_EQ(read->picture.y, 80);
  EXPECT_EQ(read->picture.width, 240);
  EXPECT_EQ(read->picture.height, 160);
  EXPECT_EQ(read->picture_flashes.size(), 4u);
  EXPECT_EQ(read->patch_flashes.size(), 4u);
}

// The marks are paired with their own beeps, not with a player's beep as it
// opens the movie nor with the end of its sound: the grab's own skew here is
// 100 ms, each flash of the picture 20 ms after its beep.
TEST(GrabReading, TheMarksArePairedWithTheirOwnBeeps) {
  const std::vector<double> marks = {1.48, 2.19, 2.89, 43.68, 44.39, 45.10}, played = {4.38, 6.38, 8.38};
  const struct {
    const char* name;
    std::vector<double> stray;  // beeps that are no mark's
  } cases[] = {
      {"no other beep", {}},
      {"the player's beep as it opens the movie", {0.226}},
      {"its sound after the last mark", {46.6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ag::Figures f;
    f.beeps = marks;
    f.beeps.insert(f.beeps.end(), played.begin(), played.end());
    f.beeps.insert(f.beeps.end(), c.stray.begin(), c.stray.end());
    std::sort(f.beeps.begin(), f.beeps.end());
    for (double m : marks) f.patch_flashes.push_back(m + 0.1);
    for (double p : played) f.picture_flashes.push_back(p + 0.12);
    const auto o = ag::offsets(f, 3, 3);
    ASSERT_TRUE(o);
    EXPECT_NEAR(o->reference_ms, 100, 1e-6);
    EXPECT_NEAR(o->reference_spread_ms, 0, 1e-6);
    ASSERT_EQ(o->picture_after_sound_ms.size(), played.size());
    for (double d : o->picture_after_sound_ms) EXPECT_NEAR(d, 20, 1e-6);
  }
}

// A grab at 60 a second of a 60-fps movie white for 100 ms every 2 s: a
// player that shows every frame reads 60 distinct pictures a second, the
// flashes' white held by design and its time left out.
TEST(GrabReading, DistinctPicturesASecondLeaveTheFlashesTimeOut) {
  const struct {
    const char* name;
    bool flashes;
    int each_shown;  // grab frames each picture of the player stays for
    double per_s, still_ms;
  } cases[] = {
      {"every frame, no flash", false, 1, 60, 1000.0 / 60},
      {"every frame, white 6 frames in 120", true, 1, 60, 1000.0 / 60},
      {"every other frame, white 6 frames in 120", true, 2, 30, 2000.0 / 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ag::Figures f;
    for (int i = 0; i < 6 * 60; ++i) {
      const bool white = c.flashes && i % 120 < 6;
      f.frames.push_back({i / 60.0, white ? 255.0 : 60.0, 0, white ? 1 : std::uint64_t(100 + i / c.each_shown)});
    }
    // From a flash's first white frame to the last one's, as the bench counts.
    const ag::Motion m = ag::motion(f, 2.0, 4.0);
    EXPECT_NEAR(m.distinct_per_s, c.per_s, 0.05);
    EXPECT_NEAR(m.longest_still_ms, c.still_ms, 0.5);
  }
}

TEST_F(EditorSync, EachFlashComesWithItsBeepAsInTheTakeAndACutLosesNoTime) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr);
  const auto bundle = record_take(dir.path());
  ASSERT_TRUE(bundle);
  const std::vector<ag::TakeFlash> take = ag::take_flashes(*bundle);
  ASSERT_GE(take.size(), kTakeFlashes);
  std::string own;
  for (const auto& f : take) own += fmt::format(" {:.0f}@{:.0f}", f.picture_after_sound_ms, f.at_ms);
  std::printf("the take's own picture after sound (ms at ms):%s\n", own.c_str());
  ASSERT_TRUE(show_plain(*bundle));
  ASSERT_TRUE(open(*bundle));
  // The take's flashes on the editor's time: from its media epoch, which
  // may lie before the first screen frame.
  ASSERT_FALSE(view().timeline.screen.empty());
  const double first_frame_ms = double(view().timeline.screen.front()) / 1e6 - double(view().media_epoch_ms());
  // The passes start from the flashes after the take's first second (one
  // before would come as the sound starts); each expects every flash it plays.
  std::vector<std::uint64_t> all, at;
  for (const auto& f : take) {
    all.push_back(std::uint64_t(std::max(0.0, f.at_ms + first_frame_ms)));
    if (f.at_ms >= 1000) at.push_back(all.back());
  }
  ASSERT_GE(at.size(), kTakeFlashes);
  // A flash at the pass's start is already on the still shown before Play
  // (a take whose first frame is white): it has no onset to be seen.
  const auto flashes_in = [&](std::uint64_t from, std::uint64_t until) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t t : all)
      if (t > from && t < until) out.push_back(t);
    return out;
  };
  const auto own_offset = [&](std::uint64_t near_ms) {
    const double take_ms = double(near_ms) - first_frame_ms;
    const auto it = std::min_element(take.begin(), take.end(), [&](const ag::TakeFlash& a, const ag::TakeFlash& b) {
      return std::abs(a.at_ms - take_ms) < std::abs(b.at_ms - take_ms);
    });
    return it->picture_after_sound_ms;
  };
  const auto check_sync = [&](const Pass& pass, const Played& played, std::vector<std::uint64_t> flashes) {
    ASSERT_EQ(played.offsets.picture_after_sound_ms.size(), flashes.size()) << pass.name << ": flashes seen";
    // A flash is seen at the first grab frame that shows it, and so is each
    // reference mark: the offset read back is known to within one of the
    // grab's own frame periods, either way (at a steady picture it reads
    // one of two values that far apart).
    const double grab_frame_ms = played.motion.grabbed_per_s > 0 ? 1000 / played.motion.grabbed_per_s : kFrameMs;
    for (std::size_t i = 0; i < flashes.size(); ++i) {
      const double want = own_offset(flashes[i]);
      EXPECT_NEAR(played.offsets.picture_after_sound_ms[i], want, kSyncToleranceMs + grab_frame_ms)
          << pass.name << ": the flash at " << flashes[i] << " ms against its beep (the grab's frame "
          << grab_frame_ms << " ms)";
    }
  };

  const std::vector<Pass> uncut = {
      {"from the start", 0, at[0] + 800},
      {"from before the third flash", at[2] - 700, at[2] + 800},
      {"from before the fifth flash", at[4] - 2500, at[5] + 800},
  };
  for (std::size_t i = 0; i < uncut.size(); ++i) {
    SCOPED_TRACE(uncut[i].name);
    auto played = play(uncut[i], dir.path() / fmt::format("grab{}.mkv", i));
    ASSERT_TRUE(played);
    check_sync(uncut[i], *played, flashes_in(uncut[i].from_ms, uncut[i].until_ms));
  }

  // A 6-s cut between the second and the fourth flash: 2 s apart on the edited timeline.
  const std::uint64_t cut_from = at[1] + 1000, cut_to = at[3] - 1000;
  change_view([&](EditorView& v, auto&) {
    auto& clips = v.project->edit.clips;
    ASSERT_FALSE(clips.empty());
    project::TimelineClip first = clips.front(), second = clips.front();
    first.end_ms = cut_from;
    second.start_ms = cut_to;
    second.id = first.id + 1000;
    clips = {first, second};
  });
  const std::vector<Pass> cut = {
      {"across the cut", at[1] - 600, at[3] + 800},
      {"from the cut", cut_to, at[3] + 800},
  };
  {
    SCOPED_TRACE(cut[0].name);
    auto played = play(cut[0], dir.path() / "grab-across.mkv");
    ASSERT_TRUE(played);
    std::vector<std::uint64_t> both = flashes_in(cut[0].from_ms, cut_from);
    for (std::uint64_t t : flashes_in(cut_to, cut[0].until_ms)) both.push_back(t);
    check_sync(cut[0], *played, both);
    const auto& o = played->offsets;
    ASSERT_EQ(o.flashes.size(), 2u) << "the flashes either side of the cut, each with its beep";
    // The edit has the flashes 2 s apart, and the beeps as far as their take's own offsets leave them.
    const double beeps_want = 2000 - own_offset(at[3]) + own_offset(at[1]);
    EXPECT_NEAR((o.beeps[1] - o.beeps[0]) * 1000, beeps_want, kFrameMs) << "time the sound lost at the cut";
    // Each flash's grab frame may be up to a frame late.
    EXPECT_NEAR((o.flashes[1] - o.flashes[0]) * 1000, 2000, 2 * kFrameMs) << "time the picture lost at the cut";
    // The cut lies a second after the first flash. The picture keeps moving
    // across it, as the take itself moves either side of it (a take's frames
    // come as the desktop changes: a still of its own is allowed for).
    const auto& screen = view().timeline.screen;
    const double epoch_ns = double(view().media_epoch_ms()) * 1e6;
    double own_still_ms = 0;
    for (std::size_t i = 1; i < screen.size(); ++i) {
      const double t_ms = (double(screen[i]) - epoch_ns) / 1e6;
      const bool near_cut = (t_ms > double(cut_from) - 500 && t_ms <= double(cut_from) + kFrameMs) ||
                            (t_ms > double(cut_to) && t_ms <= double(cut_to) + 500);
      if (near_cut) own_still_ms = std::max(own_still_ms, double(screen[i] - screen[i - 1]) / 1e6);
    }
    // A still is read in the grab's frames: to within one of them.
    const ag::Motion at_cut = ag::motion(played->figures, o.flashes[0] + 0.5, o.flashes[1] - 0.5);
    const double grab_frame_ms = at_cut.grabbed_per_s > 0 ? 1000 / at_cut.grabbed_per_s : kFrameMs;
    std::printf("across the cut: longest still %.0f ms at %.3f s of the grab (the take's own %.0f ms)\n",
                at_cut.longest_still_ms, at_cut.longest_still_at, own_still_ms);
    EXPECT_LE(at_cut.longest_still_ms, std::max(kLongestStillMs, own_still_ms + kFrameMs) + grab_frame_ms)
        << "a still at the cut, " << at_cut.longest_still_at - o.flashes[0] << " s after the flash before it";
  }
  {
    SCOPED_TRACE(cut[1].name);
    auto played = play(cut[1], dir.path() / "grab-at.mkv");
    ASSERT_TRUE(played);
    check_sync(cut[1], *played, flashes_in(cut_to, cut[1].until_ms));
  }
}

}  // namespace
}  // namespace pivra::windows
