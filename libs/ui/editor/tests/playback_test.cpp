// Playback as a clock over the clip list (across gaps and cuts, stopping or
// looping at the end), play and pause, the playhead's restart throttle, and
// what the preview processes are given: rates, the camera's decode size and
// the sound's fades and sources.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QMouseEvent>

#include <cmath>
#include <fstream>
#include <memory>

#include <fmt/format.h>

#include "base/bounded_channel.h"
#include "base/diag.h"
#include "gui/paint_counts.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/panels.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/preview_image.h"
#include "ui/editor/tests/window_harness.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/editor/timeline_math.h"

namespace pivra::editor::testing {
namespace {

struct PlaybackTest : ::testing::Test, EditorHarness {
  // A view with an in-memory project of these clips, playing from `at`.
  void playing(std::vector<project::TimelineClip> clips, std::uint64_t at, float rate = 1, bool loop = false,
               std::uint64_t duration = 60'000) {
    make();
    change([&](EditorView& v, Cx&) {
      v.project = memory_project(std::move(clips));
      v.duration_ms = duration;
      v.playhead_ms = at;
      v.playback_rate = rate;
      v.loop_enabled = loop;
      v.playing = true;
      v.play_started_at = clock;
      v.play_start_ms = at;
    });
  }
  void tick_after(std::chrono::milliseconds d) {
    clock += d;
    change([](EditorView& v, Cx& cx) { v.on_tick(cx); });
  }
  // The playing sound's clock, reading `now` until the test sets another.
  std::shared_ptr<ScriptedSound> sound_reading(preview::AudioReading now) {
    auto sound = std::make_shared<ScriptedSound>();
    sound->now = now;
    change([&](EditorView& v, Cx&) { v.playback_state->audio_clock = sound; });
    return sound;
  }
};

TEST_F(PlaybackTest, TheClockMovesThePlayheadAcrossClipsAndStopsOrLoopsAtTheEnd) {
  using C = std::vector<project::TimelineClip>;
  const struct {
    const char* name;
    C clips;
    std::uint64_t from;
    float rate;
    bool loop;
    std::chrono::milliseconds after;
    std::uint64_t playhead;
    bool still_playing;
  } cases[] = {
      {"rate 1.5 over speed 2", C{clip(0, 10'000, 2.0f)}, 1000, 1.5f, false, 1000ms, 4000, true},
      {"the end of a clip goes on into the gap after it",
       C{clip(0, 1000), clip(1000, 2000, 1, true), clip(3000, 5000)}, 900, 1, false, 200ms, 1000, true},
      {"a gap plays for its length, then the next clip",
       C{clip(0, 1000), clip(1000, 2000, 1, true), clip(3000, 5000)}, 1500, 1, false, 600ms, 3000, true},
      {"a gap at twice the speed passes in half its length", C{clip(0, 1000, 2.0f, true), clip(1000, 2000)}, 0, 1,
       false, 400ms, 800, true},
      {"a gap last ends the play on its last millisecond", C{clip(0, 1000), clip(1000, 2000, 1, true)}, 1900, 1,
       false, 200ms, 1999, false},
      {"looping starts over in a gap that comes first", C{clip(0, 500, 1, true), clip(500, 1000)}, 900, 1, true,
       200ms, 0, true},
      {"an empty clip is passed over", C{clip(0, 1000), clip(1500, 1500), clip(2000, 3000)}, 900, 1, false, 200ms,
       2000, true},
      {"the end of the last clip stops one before it", C{clip(0, 1000)}, 900, 1, false, 200ms, 999, false},
      {"with looping it starts over at the first clip", C{clip(500, 1000), clip(2000, 3000)}, 2900, 1, true, 200ms,
       500, true},
      {"inside a gap the clock runs on in it", C{clip(0, 1000, 1, true), clip(1000, 2000)}, 400, 1, false, 10ms,
       410, true},
      {"past a gap the next clip starts", C{clip(0, 500, 1, true), clip(500, 2000)}, 400, 1, false, 300ms, 500,
       true},
      {"in a cut-away stretch the next clip start comes", C{clip(0, 1000), clip(5000, 6000)}, 2000, 1, false, 10ms,
       5000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    playing(c.clips, c.from, c.rate, c.loop);
    tick_after(c.after);
    EXPECT_EQ(read().playhead_ms, c.playhead);
    EXPECT_EQ(read().playing, c.still_playing);
  }
}

// A cut between two pieces of one stretch of the source (a split: the next
// clip takes the source up where the one before leaves it, at its speed and
// volume, with no transition) is played through: the playhead passes it on
// the same clock, and the streams are asked for the whole run, so that
// neither the picture nor the sound starts again there. At any other cut the
// clock and the streams start again at the next clip.
TEST_F(PlaybackTest, TheStreamsPlayOnAcrossACutWithinOneStretchOfTheSource) {
  using C = std::vector<project::TimelineClip>;
  const auto quieter = [](project::TimelineClip c) {
    c.volume = 0.5f;
    return c;
  };
  const std::vector<project::ClipTransition> crossfade{{0, project::TransitionKind::crossfade, 400}};
  const struct {
    const char* name;
    C clips;
    std::vector<project::ClipTransition> transitions;
    std::uint64_t streams_ms;  // what the streams are asked for, from 500
    std::uint64_t playhead;    // 600 ms on
    std::uint64_t anchor;      // the clock's anchor then
  } cases[] = {
      {"a split", C{clip(0, 1000), clip(1000, 2000), clip(2000, 3000)}, {}, 2500, 1100, 500},
      {"a split, then a cut-away", C{clip(0, 1000), clip(1000, 2000), clip(4000, 5000)}, {}, 1500, 1100, 500},
      {"a cut-away", C{clip(0, 1000), clip(3000, 4000)}, {}, 500, 3000, 3000},
      {"the next clip at another speed", C{clip(0, 1000), clip(1000, 2000, 2.0f)}, {}, 500, 1000, 1000},
      {"the next clip at another volume", C{clip(0, 1000), quieter(clip(1000, 2000))}, {}, 500, 1000, 1000},
      {"a transition at the cut", C{clip(0, 1000), clip(1000, 2000)}, crossfade, 500, 1000, 1000},
      {"a gap after the split", C{clip(0, 1000), clip(1000, 1500, 1, true), clip(1500, 2000)}, {}, 500, 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    playing(c.clips, 500);
    change([&](EditorView& v, Cx&) { v.project->edit.transitions = c.transitions; });
    const preview::VideoRequest request = read().video_preview_request("screen.mov", 500, {2, 2}, true, {});
    EXPECT_EQ(request.duration_ms.value_or(0), c.streams_ms);
    tick_after(600ms);
    EXPECT_EQ(read().playhead_ms, c.playhead);
    EXPECT_EQ(read().play_start_ms, c.anchor);
    EXPECT_TRUE(read().playing);
  }
}

TEST_F(PlaybackTest, WithoutClipsPlaybackStopsAtTheEndOrWrapsToTheStart) {
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop);
    playing({}, 9900, 1, loop, 10'000);
    tick_after(200ms);
    EXPECT_EQ(read().playhead_ms, loop ? 0u : 10'000u);
    EXPECT_EQ(read().playing, loop);
  }
}

TEST_F(PlaybackTest, PlayStartsOnPlayableMaterialAndPauseDropsTheAnchor) {
  using C = std::vector<project::TimelineClip>;
  const struct {
    const char* name;
    C clips;
    std::uint64_t at;
    std::uint64_t starts_at;
  } cases[] = {
      {"past the last clip: the first non-empty clip", C{clip(0, 0), clip(500, 1000)}, 1000, 500},
      {"inside a gap: there (it plays)", C{clip(0, 1000), clip(1000, 2000, 1, true), clip(2000, 3000)}, 1500, 1500},
      {"in a cut-away stretch: the next clip", C{clip(0, 1000), clip(4000, 5000)}, 2000, 4000},
      {"no clips, at the end: from 0", C{}, 60'000, 0},
      {"where the end of a play left it, the last clip's end - 1: the first clip", C{clip(500, 1000), clip(2000, 3000)},
       2999, 500},
      {"before a gap after the last clip: on into the gap", C{clip(500, 1000), clip(2000, 3000), clip(3000, 4000, 1, true)},
       2999, 2999},
      {"the end of that gap: the first clip", C{clip(500, 1000), clip(2000, 3000), clip(3000, 4000, 1, true)}, 3999, 500},
      {"the last clip's end - 1 with a clip after it in the list: on", C{clip(2000, 3000), clip(500, 1000)}, 2999, 2999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    change([&](EditorView& v, Cx& cx) {
      v.project = memory_project(c.clips);
      v.duration_ms = 60'000;
      v.playhead_ms = c.at;
      v.toggle_play(cx);
    });
    EXPECT_TRUE(read().playing);
    EXPECT_EQ(read().playhead_ms, c.starts_at);
    EXPECT_EQ(read().play_started_at, clock);
    EXPECT_EQ(read().play_start_ms, c.starts_at);
    change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
    EXPECT_FALSE(read().playing);
    EXPECT_FALSE(read().play_started_at);
  }
}

// The clip's speed within what the edit keeps (0.25-6x, the typing
// speed-up's 6x the fastest), times the view's rate.
TEST_F(PlaybackTest, TheEffectiveRateIsTheRateTimesTheClipsSpeedWithinTheEditsRanges) {
  const struct {
    float rate, speed, want;
  } cases[] = {{2.0f, 3.0f, 6.0f}, {0.5f, 0.25f, 0.125f}, {1.5f, 1.0f, 1.5f}, {1.0f, 10.0f, 6.0f},
               {2.0f, 6.0f, 12.0f}, {1.0f, 0.1f, 0.25f}};
  for (const auto& c : cases) {
    make();
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 1000, c.speed)});
      v.playback_rate = c.rate;
    });
    EXPECT_FLOAT_EQ(read().effective_rate(), c.want) << c.rate << " × " << c.speed;
  }
}

TEST_F(PlaybackTest, TheCameraIsDecodedAtTheSizeItsShareOfTheFrameNeeds) {
  using camera_layout::CameraStage;
  const struct {
    const char* name;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> source;
    CameraStage stage;
    project::PreviewQuality quality;
    std::pair<std::uint32_t, std::uint32_t> want;
  } cases[] = {
      {"full screen, high", std::pair{1920u, 1080u}, CameraStage::full, project::PreviewQuality::high, {960, 540}},
      {"full screen, low", std::pair{1920u, 1080u}, CameraStage::full, project::PreviewQuality::low, {336, 188}},
      {"a bubble", std::pair{1920u, 1080u}, CameraStage::pip, project::PreviewQuality::high, {320, 180}},
      {"a bubble of unknown size", std::nullopt, CameraStage::pip, project::PreviewQuality::high, {320, 180}},
      {"split, unknown size: 1280×720 assumed", std::nullopt, CameraStage::split, project::PreviewQuality::medium,
       {576, 324}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({});
      v.project->edit.camera_stage = c.stage;
      v.playback_state->camera_source_size = c.source;
      v.preview_quality = c.quality;
    });
    EXPECT_EQ(read().camera_preview_target_size(), c.want);
  }
}

TEST_F(PlaybackTest, TheSoundPlaysTheScreensOwnTrackWithFadesHeldToTheTimeline) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  make();
  ASSERT_TRUE(open(*bundle));
  const struct {
    std::uint64_t timeline_ms, fade_ms, want;
  } cases[] = {{20'000, 8000, 5000}, {3000, 8000, 3000}, {20'000, 300, 300}};
  for (const auto& c : cases) {
    change([&](EditorView& v, Cx&) {
      v.project->edit.clips = {clip(0, c.timeline_ms)};
      v.project->edit.audio.fade_in_ms = c.fade_ms;
      v.project->edit.audio.fade_out_ms = c.fade_ms;
    });
    const auto request = read().preview_audio_request(0, 1);
    ASSERT_TRUE(request);
    // No microphone or system-audio files: the movie's own sound.
    ASSERT_EQ(request->inputs.size(), 1u);
    EXPECT_EQ(request->inputs[0].path.filename(), "screen.mov");
    ASSERT_TRUE(request->fade);
    EXPECT_EQ(request->fade->total_ms, c.timeline_ms);
    EXPECT_EQ(request->fade->fade_in_ms, c.want);
    EXPECT_EQ(request->fade->fade_out_ms, c.want);
  }
}

TEST_F(PlaybackTest, ManifestTrackNamesLeavingTheBundleAreNotPlayed) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  // A sound file outside the bundle, named through the manifest.
  const fs::path outside = dir.path() / "secret.wav";
  std::ofstream(outside) << std::string(4096, 'x');
  make();
  ASSERT_TRUE(open(*bundle));
  change([&](EditorView& v, Cx&) {
    v.project->manifest.tracks.push_back({project::TrackKind::mic_audio, "../secret.wav"});
    v.project->manifest.tracks.push_back({project::TrackKind::system_audio, outside.string()});
  });
  for (const AudioSource& s : read().audio_sources()) EXPECT_EQ(s.path.filename(), "screen.mov");
}

// The playhead's moves restart the preview at most once per 70 ms: moves in
// between leave one deferred restart at the last position.
TEST_F(PlaybackTest, ThreeMovesTenMillisecondsApartGiveOneDeferredStartAtTheLastPosition) {
  make();
  change([](EditorView& v, Cx& cx) {
    v.duration_ms = 60'000;
    v.start_preview(true, cx);
  });
  const std::uint64_t started = read().preview_generation;
  for (std::uint64_t t : {1000u, 2000u, 3000u}) {
    clock += 10ms;
    change([t](EditorView& v, Cx& cx) { v.set_playhead(t, cx); });
    EXPECT_EQ(read().preview_generation, started);
    EXPECT_TRUE(read().playback_state->preview_restart_pending);
  }
  EXPECT_EQ(read().playhead_ms, 3000u);
  ASSERT_TRUE(wait([&](const EditorView& v) { return v.preview_generation == started + 1; }, 2s));
  settle(120ms);  // no second deferred start follows
  EXPECT_EQ(read().preview_generation, started + 1);
  EXPECT_FALSE(read().playback_state->preview_restart_pending);
}

TEST_F(PlaybackTest, MovesOutsideTheThrottleStartAtOnceAndAMoveToTheSamePlaceDoesNothing) {
  const struct {
    const char* name;
    std::optional<std::chrono::milliseconds> since_start;  // none: no start yet
    std::uint64_t to;
    std::uint64_t starts;  // right after the move
  } cases[] = {
      {"no start yet", std::nullopt, 500, 1},
      {"70 ms after the start", 70ms, 500, 2},
      {"clock went backwards", -5ms, 500, 1},  // counts as 0 ms: deferred
      {"same position", 10ms, 0, 1},
      {"past the end, clamped", 200ms, 90'000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    change([](EditorView& v, Cx&) { v.duration_ms = 60'000; });
    const std::uint64_t base = read().preview_generation;
    if (c.since_start) {
      change([](EditorView& v, Cx& cx) { v.start_preview(false, cx); });
      clock += *c.since_start;
    }
    change([&](EditorView& v, Cx& cx) { v.set_playhead(c.to, cx); });
    EXPECT_EQ(read().preview_generation - base, c.starts);
    EXPECT_EQ(read().playhead_ms, std::min<std::uint64_t>(c.to, 60'000));
  }
}

// The picture on the sound's clock: at each played position the stage shows
// the newest frame due there, a frame that came too late for its time is
// passed over rather than shown after its successor, and the ticker sleeps
// until the next frame is due. The wall clock plays no part while the sound plays.
TEST_F(PlaybackTest, TheStageShowsTheFrameDueAtTheSoundsPlayedPosition) {
  playing({}, 1000);
  auto sound = std::make_shared<ScriptedSound>();
  // A 60-fps stream from 1000 ms: frame n at 1000 + n * 16.667 (1000, 1017, 1033, 1050, 1067, 1083...).
  const auto frame_time = [](std::uint64_t n) { return 1000 + static_cast<std::uint64_t>(std::lround(n * 1000.0 / 60)); };
  auto [frames_in, frames_out] = base::bounded_channel<preview::PreviewFrame>(16);
  change([&](EditorView& v, Cx&) {
    v.playback_state->audio_clock = sound;
    v.playback_state->screen_frames.emplace(std::move(frames_out), "screen");
    for (std::uint64_t n = 0; n < 12; ++n) {
      ASSERT_TRUE(frames_in.send({std::vector<std::uint8_t>(16, 0xFF), v.preview_generation, frame_time(n), 2, 2, {}}));
    }
  });
  const struct {
    const char* name;
    std::optional<double> played_ms;  // none: the sound has not started
    std::chrono::milliseconds wall;   // the wall clock's move before the tick
    std::uint64_t playhead, shown_frame, dropped;
    std::chrono::milliseconds next_tick;
  } steps[] = {
      {"the sound not started: the picture waits at its start", std::nullopt, 300ms, 1000, 0, 0, 16ms},
      {"between two frames: the one due, the next in 7 ms", 10.0, 0ms, 1010, 0, 0, 7ms},
      {"on a frame's time: that frame", 16.7, 0ms, 1017, 1, 0, 16ms},
      {"past a frame's time: that frame", 40.0, 0ms, 1040, 2, 0, 10ms},
      // The tick woke a frame late: the frame made ahead (composed ahead
      // while the one before showed) is not passed over for the next one.
      {"the next frame due too: the one made ahead shows, the next is made ahead, due at once", 75.0, 0ms, 1075, 3, 0,
       1ms},
      {"then the next", 75.0, 0ms, 1075, 4, 0, 8ms},
      {"three frames due: the newest shows, the late ones are dropped", 120.0, 0ms, 1120, 7, 2, 13ms},
      {"the wall clock runs on while the sound stalls: the picture stays", 120.0, 5000ms, 1120, 7, 2, 13ms},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    sound->now = {step.played_ms, false};
    tick_after(step.wall);
    const EditorView& v = read();
    EXPECT_EQ(v.playhead_ms, step.playhead);
    ASSERT_TRUE(v.playback_state->screen_frame_ms);
    EXPECT_EQ(*v.playback_state->screen_frame_ms, frame_time(step.shown_frame));
    EXPECT_EQ(v.playback_state->screen_frames_dropped, step.dropped);
    EXPECT_EQ(v.next_tick_in(), step.next_tick);
    // The next frame is already its picture, for the stage to compose ahead.
    ASSERT_TRUE(v.playback_state->screen_next);
    EXPECT_EQ(v.playback_state->screen_next->time_ms, frame_time(step.shown_frame + 1));
  }
  // The sound ended (its clip's rest was shorter): the wall clock carries on from where it stopped.
  sound->now = {std::nullopt, true};
  tick_after(5ms);
  EXPECT_EQ(read().playhead_ms, 1120u);
  EXPECT_FALSE(read().playback_state->audio_clock);
  tick_after(100ms);
  EXPECT_EQ(read().playhead_ms, 1220u);

  // At twice the speed the sound's played time is half the source time it covers.
  playing({}, 1000, 2.0f);
  change([&](EditorView& v, Cx&) { v.playback_state->audio_clock = sound; });
  sound->now = {10.0, false};
  tick_after(0ms);
  EXPECT_EQ(read().playhead_ms, 1020u);
}

// A frame reaches the screen a paint after the tick hands it over: frames
// are handed over that much ahead of their time (the paint's running mean,
// from each frame's hand-over to its presentation), so that each shows as
// its sound is heard; the playhead itself stays on the sound's clock.
TEST_F(PlaybackTest, FramesAreHandedOverThePaintsLeadAheadOfTheirTime) {
  playing({}, 1000);
  auto sound = std::make_shared<ScriptedSound>();
  auto [frames_in, frames_out] = base::bounded_channel<preview::PreviewFrame>(16);
  change([&](EditorView& v, Cx&) {
    v.playback_state->audio_clock = sound;
    v.playback_state->screen_frames.emplace(std::move(frames_out), "screen");
    for (std::uint64_t t : {1000, 1017, 1033, 1050})
      ASSERT_TRUE(frames_in.send({std::vector<std::uint8_t>(16, 0xFF), v.preview_generation, t, 2, 2, {}}));
  });
  // Frames each painted 12 ms after their hand-over: the lead nears 12 ms.
  change([&](EditorView& v, Cx&) {
    for (int i = 0; i < 200; ++i) v.frame_presented(clock, clock + 12ms);
    EXPECT_NEAR(v.playback_state->paint_lead_ms, 12.0, 0.1);
    // A frame held up far longer (behind a dialog) is not counted.
    v.frame_presented(clock, clock + 400ms);
    EXPECT_NEAR(v.playback_state->paint_lead_ms, 12.0, 0.1);
  });
  const struct {
    double played_ms;
    std::uint64_t playhead, shown;
  } steps[] = {{2.0, 1002, 1000}, {6.0, 1006, 1017}, {22.0, 1022, 1033}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.played_ms);
    sound->now = {step.played_ms, false};
    tick_after(0ms);
    EXPECT_EQ(read().playhead_ms, step.playhead);
    EXPECT_EQ(read().playback_state->screen_frame_ms.value_or(0), step.shown);
  }
}

// Nearing a cut, the next clip's streams open ahead, their frames of the
// generation that follows; at the cut they take over on the clock carried
// across it, the sound playing on in the same stream: the time played past
// the cut is played in the next clip, none of it lost, and the next clip's
// first frame shows at once. Without the next clip's sound queued behind the
// sound playing, everything starts again at the cut.
TEST_F(PlaybackTest, ACutIsCrossedOnTheClockByTheStreamsOpenedAheadOfIt) {
  using C = std::vector<project::TimelineClip>;
  const struct {
    const char* name;
    bool sound_queued;
    bool ended_before_the_cut;  // the sound playing ended early: none could be queued behind it
  } cases[] = {{"the next clip's sound queued", true, false},
               {"its sound not queued", false, false},
               {"the sound ended before the cut", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool sound_queued = c.sound_queued;
    playing(C{clip(0, 3000), clip(5000, 6000)}, 500);
    auto sound = std::make_shared<ScriptedSound>();
    change([&](EditorView& v, Cx&) {
      v.playback_state->audio_clock = sound;
      v.playback_state->audio_preview.emplace();  // the sound's processes, none here
    });
    sound->now = {1.0, false};
    tick_after(1ms);
    EXPECT_FALSE(read().playback_state->next_run) << "far from the cut";
    sound->now = {2400.0, false};
    tick_after(2400ms);
    if (c.ended_before_the_cut) {
      sound->now = {std::nullopt, true};
      tick_after(0ms);
      EXPECT_FALSE(read().playback_state->audio_clock) << "the wall clock from where it stopped";
    }
    EXPECT_EQ(read().playhead_ms, 2900u);
    ASSERT_TRUE(read().playback_state->next_run) << "the next clip opens ahead of the cut";
    EXPECT_EQ(read().playback_state->next_run->clip, 1u);
    EXPECT_EQ(read().playback_state->next_run->start_ms, 5000u);
    const std::uint64_t generation = read().preview_generation;
    EXPECT_EQ(read().playback_state->next_run->generation, generation + 1);
    auto [frames_in, frames_out] = base::bounded_channel<preview::PreviewFrame>(4);
    change([&](EditorView& v, Cx&) {
      v.playback_state->next_run->sound_queued = sound_queued;
      v.playback_state->next_run->screen.emplace(std::move(frames_out), "screen");
      ASSERT_TRUE(frames_in.send({std::vector<std::uint8_t>(16, 0xFF), generation + 1, 5000, 2, 2, {}}));
    });
    if (!c.ended_before_the_cut) sound->now = {2520.0, false};
    tick_after(120ms);
    const EditorView& v = read();
    EXPECT_FALSE(v.playback_state->next_run);
    if (sound_queued) {
      EXPECT_EQ(v.playhead_ms, 5020u) << "the 20 ms past the cut, played in the next clip";
      EXPECT_EQ(v.play_start_ms, 5000u);
      EXPECT_DOUBLE_EQ(v.playback_state->anchor_sound_ms, 2500.0);
      EXPECT_EQ(v.preview_generation, generation + 1);
      EXPECT_EQ(v.playback_state->audio_clock, sound) << "the sound plays on";
      EXPECT_EQ(v.playback_state->screen_frame_ms, 5000u) << "the next clip's first frame, at once";
      sound->now = {2600.0, false};
      tick_after(80ms);
      EXPECT_EQ(read().playhead_ms, 5100u);
    } else {
      EXPECT_EQ(v.playhead_ms, 5000u) << "started again at the cut";
      EXPECT_EQ(v.play_start_ms, 5000u);
      EXPECT_FALSE(v.playback_state->screen_frame_ms) << "the streams opened ahead are let go";
      EXPECT_NE(v.playback_state->audio_clock, sound);
    }
  }
}

// Looping, the end of the last clip is a cut to the first: the first clip's
// streams open ahead of the end, the first frame after it is its picture
// before the end comes, and the end is crossed on the clock with that frame
// shown at once.
TEST_F(PlaybackTest, LoopingTheEndIsCrossedOnTheClockIntoTheFirstClipOpenedAhead) {
  using C = std::vector<project::TimelineClip>;
  playing(C{clip(1000, 3000), clip(4000, 5000)}, 4000, 1, true);
  auto sound = std::make_shared<ScriptedSound>();
  change([&](EditorView& v, Cx&) { v.playback_state->audio_clock = sound; });
  sound->now = {1.0, false};
  tick_after(1ms);
  ASSERT_TRUE(read().playback_state->next_run) << "a second from the end";
  EXPECT_EQ(read().playback_state->next_run->clip, 0u);
  EXPECT_EQ(read().playback_state->next_run->start_ms, 1000u);
  const std::uint64_t generation = read().preview_generation;
  auto [frames_in, frames_out] = base::bounded_channel<preview::PreviewFrame>(4);
  change([&](EditorView& v, Cx&) {
    v.playback_state->next_run->sound_queued = true;
    v.playback_state->next_run->screen.emplace(std::move(frames_out), "screen");
    ASSERT_TRUE(frames_in.send({std::vector<std::uint8_t>(16, 0xFF), generation + 1, 1000, 2, 2, {}}));
  });
  sound->now = {500.0, false};
  tick_after(500ms);
  ASSERT_TRUE(read().playback_state->next_run);
  ASSERT_TRUE(read().playback_state->next_run->screen_first) << "the first frame's picture, made before the end";
  EXPECT_EQ(read().playback_state->next_run->screen_first->time_ms, 1000u);
  sound->now = {1020.0, false};
  tick_after(520ms);
  const EditorView& v = read();
  EXPECT_TRUE(v.playing);
  EXPECT_FALSE(v.playback_state->next_run);
  EXPECT_EQ(v.playhead_ms, 1020u) << "the 20 ms past the end, played in the first clip";
  EXPECT_EQ(v.preview_generation, generation + 1);
  EXPECT_EQ(v.playback_state->audio_clock, sound) << "the sound plays on";
  EXPECT_EQ(v.playback_state->screen_frame_ms, 1000u) << "the first clip's first frame, at once";
}

// The streams opened ahead of a cut are keyed by what they play, not by the
// next clip's place in the list: after an edit that puts another clip
// there (the next one deleted, trimmed, one put in before it) the clip now
// next is opened and played at the cut. An edit of the clips playing (their
// end, speed or volume) starts their streams again; a split does not.
TEST_F(PlaybackTest, AnEditBeforeACutPlaysTheClipThatNowComesAfterIt) {
  using C = std::vector<project::TimelineClip>;
  const auto base = [] { return C{clip(0, 3000), clip(5000, 6000), clip(8000, 9000)}; };
  const struct {
    const char* name;
    void (*edit)(C&);
    std::uint64_t next_start;  // where the clip after the cut starts once edited
  } next_edits[] = {
      {"the next clip deleted", [](C& c) { c.erase(c.begin() + 1); }, 8000},
      {"the next clip trimmed at its start", [](C& c) { c[1].start_ms = 5500; }, 5500},
      {"a clip put in before the next", [](C& c) { c.insert(c.begin() + 1, clip(7000, 7500)); }, 7000},
      {"nothing changed", [](C&) {}, 5000},
  };
  for (const auto& e : next_edits) {
    SCOPED_TRACE(e.name);
    playing(base(), 500);
    auto sound = std::make_shared<ScriptedSound>();
    change([&](EditorView& v, Cx&) { v.playback_state->audio_clock = sound; });
    sound->now = {2400.0, false};
    tick_after(2400ms);
    ASSERT_TRUE(read().playback_state->next_run);
    ASSERT_EQ(read().playback_state->next_run->start_ms, 5000u);
    change([&](EditorView& v, Cx&) { e.edit(v.project->edit.clips.edit()); });
    sound->now = {2410.0, false};
    tick_after(10ms);
    ASSERT_TRUE(read().playback_state->next_run);
    EXPECT_EQ(read().playback_state->next_run->start_ms, e.next_start) << "opened for the clip after the cut";
    const std::uint64_t generation = read().preview_generation;
    auto [frames_in, frames_out] = base::bounded_channel<preview::PreviewFrame>(4);
    change([&](EditorView& v, Cx&) {
      v.playback_state->next_run->sound_queued = true;
      v.playback_state->next_run->screen.emplace(std::move(frames_out), "screen");
      ASSERT_TRUE(frames_in.send({std::vector<std::uint8_t>(16, 0xFF), generation + 1, e.next_start, 2, 2, {}}));
    });
    sound->now = {2520.0, false};
    tick_after(110ms);
    EXPECT_EQ(read().playhead_ms, e.next_start + 20);
    EXPECT_EQ(read().playback_state->screen_frame_ms, e.next_start);
  }

  const struct {
    const char* name;
    void (*edit)(C&);
    bool started_again;
  } playing_edits[] = {
      {"its end trimmed", [](C& c) { c[0].end_ms = 2950; }, true},
      {"its speed changed", [](C& c) { c[0].speed = 0.5f; }, true},
      {"its volume changed", [](C& c) { c[0].volume = 0.5f; }, true},
      {"split before the playhead", [](C& c) {
         c.insert(c.begin() + 1, clip(1000, 3000));
         c[0].end_ms = 1000;
       }, false},
  };
  for (const auto& e : playing_edits) {
    SCOPED_TRACE(e.name);
    playing(base(), 500);
    change([](EditorView& v, Cx& cx) { v.start_preview(true, cx); });
    tick_after(2400ms);
    ASSERT_TRUE(read().playback_state->next_run);
    const std::uint64_t generation = read().preview_generation;
    change([&](EditorView& v, Cx&) { e.edit(v.project->edit.clips.edit()); });
    tick_after(10ms);
    EXPECT_EQ(read().preview_generation != generation, e.started_again);
    EXPECT_TRUE(read().playing);
  }

  // A scrub while playing lets go of every stream, those opened ahead too.
  playing(base(), 500);
  tick_after(2400ms);
  ASSERT_TRUE(read().playback_state->next_run);
  change([](EditorView& v, Cx& cx) { v.scrub_to(1000, cx); });
  EXPECT_FALSE(read().playing);
  EXPECT_FALSE(read().playback_state->next_run);
}

// A sound that never started within the grace is told, after a cut crossed
// on the wall clock, how far to catch up counted from its own start (its
// first clip's part included), not from the cut.
TEST_F(PlaybackTest, ASoundLateAcrossACutIsToldToCatchUpFromItsOwnStart) {
  playing({clip(0, 3000), clip(5000, 6000)}, 500);
  const auto sound = sound_reading({std::nullopt, false});
  tick_after(kSoundStartGrace);  // the grace is over: the wall clock from here
  tick_after(2400ms);
  EXPECT_EQ(read().playhead_ms, 2900u);
  EXPECT_EQ(sound->told, 2400.0);
  ASSERT_TRUE(read().playback_state->next_run);
  change([](EditorView& v, Cx&) { v.playback_state->next_run->sound_queued = true; });
  tick_after(120ms);
  EXPECT_EQ(read().playhead_ms, 5020u);
  EXPECT_EQ(sound->told, 2520.0) << "2500 ms of the first clip and 20 of the next";
}

// No time from the device (no report, or a stream that never starts playing)
// within the grace: the picture goes on by the wall clock, and the sound is
// told how far, so that when it comes at last it starts where the picture
// is (its reading counts what it left out) and the picture follows it again.
// A sound whose mix came no faster than it plays never reached the picture
// and starts behind it, having left out less: the picture steps back to it
// and follows it from there rather than running on alone.
TEST_F(PlaybackTest, ASoundLateBeyondTheGraceCatchesUpWithThePictureGoneOnWithoutIt) {
  const struct {
    const char* name;
    double first_ms, later_ms;  // its readings 30 ms and 130 ms after the picture reached 1250
  } heard[] = {
      {"where the picture is: 250 ms left out and 20 played", 270, 400},
      {"behind the picture: 160 ms left out and 20 played", 180, 310},
  };
  for (const std::optional<double> played : {std::optional<double>{}, std::optional<double>{0.0}}) {
    for (const auto& h : heard) {
      SCOPED_TRACE(fmt::format("{}, heard {}", played.has_value(), h.name));
      playing({}, 1000);
      const auto sound = sound_reading({played, false});
      tick_after(kSoundStartGrace - 1ms);
      EXPECT_EQ(read().playhead_ms, 1000u);
      EXPECT_FALSE(sound->told) << "within the grace the picture waits for the sound";
      tick_after(1ms);  // the grace is over: the wall clock from here
      tick_after(250ms);
      EXPECT_EQ(read().playhead_ms, 1250u);
      EXPECT_EQ(sound->told, 250.0);
      ASSERT_TRUE(read().playback_state->audio_clock) << "the late sound is still waited for";
      // Heard at last: the picture keeps to it from its first reading.
      sound->now = {h.first_ms, false};
      tick_after(30ms);
      EXPECT_EQ(read().playhead_ms, 1000 + static_cast<std::uint64_t>(h.first_ms));
      sound->now = {h.later_ms, false};
      tick_after(100ms);
      EXPECT_EQ(read().playhead_ms, 1000 + static_cast<std::uint64_t>(h.later_ms));
      EXPECT_EQ(sound->told, 250.0) << "a sound that is heard is not told to skip";
    }
  }
}

// Played with nothing kept ready (right after a seek or an edit, a jump, a
// loop to the start), the sound's mix starts afresh and comes after the
// decoders' first frames. The picture waits for the screen's first frame,
// not for the sound: from then it goes on by the wall clock, and the sound,
// told how far, leaves that much out and is followed once heard. A sound
// kept ready is heard within a few milliseconds of Play where the sink takes
// it at once: the picture waits for it and keeps to it from its start. One
// that an idle sink comes to late (up to 2 s) holds the picture no longer
// than its grace: from its first frame on the picture goes on as for a
// fresh mix. (It stood at Play's place until the sound was heard.)
TEST_F(PlaybackTest, ThePictureStartsOnItsFirstFrameBeforeASoundMixedAfresh) {
  struct Case {
    const char* name;
    bool kept_ready;
    bool heard_within_grace;  // at kKeptSoundGrace / 2, before the first frame is in
  };
  const Case cases[] = {
      {"mixed afresh", false, false},
      {"kept ready, its sink late", true, false},
      {"kept ready and heard", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    playing({}, 1000);
    auto sound = std::make_shared<ScriptedSound>();
    sound->now = {std::nullopt, false};
    auto [frames_in, frames_out] = base::bounded_channel<preview::PreviewFrame>(4);
    std::uint64_t generation = 0;
    change([&](EditorView& v, Cx&) {
      v.playback_state->audio_clock = sound;
      v.playback_state->sound_kept_ready = c.kept_ready;
      v.playback_state->screen_frames.emplace(std::move(frames_out), "screen");
      generation = v.preview_generation;
    });
    const auto frame_at = [&](std::uint64_t ms) {
      return preview::PreviewFrame{std::vector<std::uint8_t>(16, 0xFF), generation, ms, 2, 2, {}};
    };
    if (c.heard_within_grace) {
      // The picture keeps to the sound from its start, frames or none.
      sound->now = {15.0, false};
      tick_after(kKeptSoundGrace / 2);
      EXPECT_EQ(read().playhead_ms, 1015u);
      ASSERT_TRUE(frames_in.send(frame_at(1000)));
      sound->now = {130.0, false};
      tick_after(100ms);
      EXPECT_EQ(read().playhead_ms, 1130u);
      EXPECT_EQ(sound->told, std::nullopt) << "a sound heard is not told to skip";
      change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
      continue;
    }
    tick_after(100ms);
    EXPECT_EQ(read().playhead_ms, 1000u) << "no frame in yet: the picture holds";
    ASSERT_TRUE(frames_in.send(frame_at(1000)));
    ASSERT_TRUE(frames_in.send(frame_at(1017)));
    tick_after(4ms);
    EXPECT_EQ(read().playback_state->screen_frame_ms, 1000u);
    tick_after(100ms);
    EXPECT_EQ(read().playhead_ms, 1100u);
    EXPECT_EQ(read().playback_state->screen_frame_ms, 1017u);
    EXPECT_EQ(sound->told, std::optional(100.0)) << "what the sound leaves out";
    // Heard: what it left out counts in its reading, and the picture follows it with no jump.
    sound->now = {130.0, false};
    tick_after(30ms);
    EXPECT_EQ(read().playhead_ms, 1130u);
    change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
  }
}

// A screen stream whose decoding cannot keep up (its newest frame comes far
// behind the sound's played position) gets a second one opened as far ahead
// of the playhead as it had fallen behind. The one behind plays on, its late
// frames shown as they come (the picture moves on), until the new stream's
// first frame is due, which takes over at once: the picture never holds for
// the new stream's seek. A frame a little late keeps its stream alone.
TEST_F(PlaybackTest, AScreenStreamFallenBehindTheSoundIsCaughtUpByOneOpenedAheadWithoutAStill) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  make();
  ASSERT_TRUE(open(*bundle));
  auto sound = std::make_shared<ScriptedSound>();
  const std::uint64_t epoch = read().media_epoch_ms();
  const struct {
    std::uint64_t behind;
    bool opened_ahead;
  } cases[] = {{kFallenBehind.count() - 50, false}, {600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behind);
    sound->now = {1000.0, false};
    auto [frames_in, frames_out] = base::bounded_channel<preview::PreviewFrame>(4);
    const std::uint64_t seeks = read().playback_state->screen_seeks_ahead;
    const auto frame_at = [&](std::uint64_t generation, std::uint64_t ms) {
      return preview::PreviewFrame{std::vector<std::uint8_t>(16, 0xFF), generation, ms, 2, 2, {}};
    };
    std::uint64_t generation = 0;
    change([&](EditorView& v, Cx& cx) {
      play_screen_from(v, clock, 2000, sound, std::move(frames_out));
      v.playback_state->screen_stream_size = std::make_shared<preview::StreamSize>(64, 36);
      v.playback_state->screen_due = std::make_shared<std::atomic<std::uint64_t>>(0);
      generation = v.preview_generation;
      // Playing, the ticker runs, as a start of playback has it: it is what
      // takes the frames of the stream opened ahead.
      v.ensure_ticker(cx);
      // The sound has played 1 s from 2000 ms: the frame due is the one at 3000 ms.
      ASSERT_TRUE(frames_in.send(frame_at(v.preview_generation, epoch + 3000 - c.behind)));
    });
    tick_after(0ms);
    EXPECT_EQ(read().playhead_ms, 3000u);
    EXPECT_EQ(read().playback_state->screen_frame_ms.value_or(0), epoch + 3000 - c.behind);
    EXPECT_GE(read().playback_state->screen_due->load(), epoch + 3000) << "the stream is told the frames due";
    EXPECT_EQ(read().playback_state->screen_seeks_ahead, seeks + (c.opened_ahead ? 1 : 0));
    EXPECT_EQ(read().playback_state->screen_catch_up.has_value(), c.opened_ahead);
    // The stream behind plays on: its next frame, late still, shows.
    ASSERT_TRUE(frames_in.send(frame_at(generation, epoch + 3000 - c.behind + 17))) << "the stream behind is kept";
    sound->now = {1017.0, false};
    tick_after(17ms);
    EXPECT_EQ(read().playback_state->screen_frame_ms.value_or(0), epoch + 3000 - c.behind + 17) << "the picture moves on";
    if (!c.opened_ahead) {
      change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
      continue;
    }
    // The new stream's first frame waits ahead of the playhead, where it was opened.
    EXPECT_TRUE(wait([&](const EditorView& v) { return v.playback_state->screen_catch_up && v.playback_state->screen_catch_up->held; }))
        << "a frame of the stream opened ahead";
    ASSERT_TRUE(read().playback_state->screen_catch_up && read().playback_state->screen_catch_up->held);
    const std::uint64_t first = read().playback_state->screen_catch_up->held->time_ms;
    EXPECT_GE(first, epoch + 3000 + c.behind - 100);
    // The playhead reaches it: it takes over at once, and the stream behind is let go.
    sound->now = {double(first - epoch - 2000) + 1, false};
    tick_after(std::chrono::milliseconds(first - epoch - 3017));
    EXPECT_FALSE(read().playback_state->screen_catch_up.has_value());
    EXPECT_EQ(read().playback_state->screen_frame_ms.value_or(0), first);
    EXPECT_FALSE(frames_in.send(frame_at(generation, 0))) << "the stream behind is let go once the new one shows";
    change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
  }
}

// A timeline zoomed in to 1000 px of lanes for 10 s, 200 px of them in view.
TEST_F(PlaybackTest, TheLanesFollowThePlayheadUntilTheUserScrollsThemAway) {
  playing({clip(0, 10'000)}, 0, 1, false, 10'000);
  change([](EditorView& v, Cx&) {
    v.lanes_scroll.state().viewport = {200, 100};
    v.lanes_scroll.state().content = {1000, 100};
    *v.timeline_bounds = TimelineBounds{0, 1000};
  });
  const auto offset = [&] { return read().lanes_scroll.offset().x; };
  tick_after(1500ms);  // the playhead at 150 px: in view
  EXPECT_EQ(offset(), 0);
  tick_after(500ms);  // at 200 px, past the view's right edge: a page on, the playhead a tenth in
  EXPECT_EQ(offset(), 180);
  tick_after(1000ms);  // at 300 px, in view again
  EXPECT_EQ(offset(), 180);
  tick_after(6500ms);  // 950 px: as far as the lanes go
  EXPECT_EQ(offset(), 800);

  // The user scrolls back to the start while it plays: the lanes stay there.
  playing({clip(0, 10'000)}, 0, 1, false, 10'000);
  change([](EditorView& v, Cx&) {
    v.lanes_scroll.state().viewport = {200, 100};
    v.lanes_scroll.state().content = {1000, 100};
    *v.timeline_bounds = TimelineBounds{0, 1000};
  });
  tick_after(2500ms);
  EXPECT_EQ(offset(), 230);
  change([](EditorView& v, Cx&) { v.lanes_scroll.set_offset({40, 0}); });
  tick_after(3000ms);
  EXPECT_EQ(offset(), 40);
  EXPECT_FALSE(read().timeline_state->timeline_follows);
  // The next start follows again.
  change([](EditorView& v, Cx& cx) {
    v.toggle_play(cx);
    v.toggle_play(cx);
  });
  EXPECT_TRUE(read().playing);
  tick_after(0ms);
  EXPECT_EQ(offset(), 530);
}

// Paused, the playback from the playhead is kept ready once the playhead
// settles (the played streams decoding their first frames, the sound's mix
// held), and Play plays on from it. A seek while paused makes it ready again
// at the new place and an edit while paused for the edited clips: a stream
// kept from before would play the old place, or past the new cut.
struct PlayReadyTest : EditorWindowTest {
  static constexpr std::uint64_t kEpoch = FixtureFacts::kFirstFrameMs;
  static constexpr std::uint64_t kFrameMs = 1000 / FixtureFacts::kFps;  // a frame step
  // The take in a window, its one clip ending at 8 s.
  static constexpr std::uint64_t end = 8000;
  void show_take(Clips clips = {clip(0, end)}) {
    project::EditDecision edit;
    edit.clips = clips;
    // On the movie's clock, as the editor saves a take: an edit without its
    // epoch is one of the recorder's clock, which the open moves once.
    edit.view.media_epoch_ms = kEpoch;
    const auto bundle = make_bundle(dir.path(), "Take.cobrune", edit);
    ASSERT_TRUE(bundle);
    w = open_window({1280, 800});
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(open(*bundle));
    ASSERT_EQ(read().project->edit.clips.size(), clips.size());
    ASSERT_EQ(read().project->edit.clips.back().end_ms, clips.back().end_ms);
  }
  // Waits, the window drawn (each frame looks at the playback kept ready),
  // until it plays from `head_ms` to `end_ms`, the sound's mix with it.
  bool ready_for(std::uint64_t head_ms, std::uint64_t end_ms) {
    draw();
    return wait([&](const EditorView& v) {
      const auto& r = v.playback_state->ready;
      return r && r->screen && r->screen_key && r->screen_key->start_ms == head_ms + kEpoch &&
             r->screen_key->duration_ms == end_ms - head_ms && !r->sound_args.empty();
    });
  }
  // Whether a log line with `text` came after the first `logged` lines.
  static bool logged_since(std::uint64_t logged, std::string_view text) {
    const auto taken = diag::counted_breadcrumbs();
    for (std::size_t i = 0; i < taken.lines.size(); ++i)
      if (taken.logged - (taken.lines.size() - 1 - i) > logged && taken.lines[i].find(text) != std::string::npos)
        return true;
    return false;
  }
  // Plays and waits for the first picture: its time, once the screen and
  // the sound play on from what was kept ready (the log says so).
  std::optional<std::uint64_t> play_from_ready() {
    const std::uint64_t logged = diag::counted_breadcrumbs().logged;
    const std::uint64_t shown = read().playback_state->screen_frames_shown;
    change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
    EXPECT_FALSE(read().playback_state->ready) << "Play took it";
    const bool from_ready = logged_since(logged, "the screen plays on from the stream kept ready");
    EXPECT_TRUE(from_ready) << "the screen played on from the stream kept ready";
    EXPECT_TRUE(logged_since(logged, "the sound plays from the mix kept ready")) << "and the sound from its mix";
    if (!wait([&](const EditorView& v) { return v.playback_state->screen_frames_shown > shown; })) return std::nullopt;
    return read().playback_state->screen_frame_ms;
  }
};

TEST_F(PlayReadyTest, ASeekWhilePausedKeepsItReadyAtTheNewPlace) {
  show_take();
  ASSERT_TRUE(ready_for(0, end));
  clock += 1s;  // past the restart throttle
  change([](EditorView& v, Cx& cx) { v.set_playhead(3000, cx); });
  EXPECT_FALSE(read().playback_state->ready) << "let go at the seek";
  ASSERT_TRUE(ready_for(3000, end));
  const auto first = play_from_ready();
  ASSERT_TRUE(first);
  // The movie's frame at 3 s, not one of the place before the seek.
  EXPECT_GE(*first, 3000 + kEpoch);
  EXPECT_LT(*first, 3000 + kEpoch + 500);
}

// The export dialog's size sample and the export let what is kept ready go
// (its ring of decoded frames held beside the export took the process past
// its 400 MB at 1080p) and keep nothing ready while they run, however often
// the window is drawn; once the export has ended the playback is kept ready
// again where the playhead stands.
TEST_F(PlayReadyTest, TheSizeSampleAndTheExportLetWhatIsKeptReadyGo) {
  show_take();
  ASSERT_TRUE(ready_for(0, end));
  change([](EditorView& v, Cx&) { v.toggle_export_dialog(); });
  draw();
  ASSERT_TRUE(read().export_state->export_size_sampling) << "the dialog measures its sample";
  EXPECT_FALSE(read().playback_state->ready) << "let go as the sample starts";
  ASSERT_TRUE(wait([](const EditorView& v) {
    return v.playback_state->ready.has_value() || !v.export_state->export_size_sampling;
  }));
  EXPECT_FALSE(read().playback_state->ready) << "none kept while the sample ran";
  ASSERT_TRUE(ready_for(0, end)) << "kept ready again once it is measured";
  change([&](EditorView& v, Cx& cx) { v.start_export(dir.path(), cx); });
  ASSERT_TRUE(read().export_state->exporting);
  EXPECT_FALSE(read().playback_state->ready) << "let go as the export starts";
  for (int i = 0; i < 5 && read().export_state->exporting; ++i) {
    draw();
    settle(50ms);
    EXPECT_FALSE(read().playback_state->ready) << "none kept while the export runs";
  }
  ASSERT_TRUE(wait([](const EditorView& v) { return !v.export_state->exporting; }, 120s));
  EXPECT_TRUE(ready_for(0, end)) << "kept ready again after it";
}

// Play, Pause, Play again: the pause keeps the playback ready for the next
// Play at once, as a seek after the playhead stood still does. Play takes
// the generation of the streams kept ready, behind that of the still the
// open started after them; the pause's next one was that still's again, a
// look made already, and nothing was kept ready: the next Play mixed the
// sound afresh and heard it late.
TEST_F(PlayReadyTest, APauseAfterAPlayFromWhatWasKeptReadyKeepsItReadyAgainAtOnce) {
  show_take();
  ASSERT_TRUE(ready_for(0, end));
  ASSERT_TRUE(play_from_ready());
  clock += 1s;
  change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
  ASSERT_FALSE(read().playing);
  draw();
  ASSERT_TRUE(read().playback_state->ready) << "kept ready at the pause";
  EXPECT_TRUE(ready_for(read().playhead_ms, end));
  EXPECT_TRUE(play_from_ready()) << "Play again plays from it";
  change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
}

// A seek after the playhead has stood still starts the playback from there
// at once, so that a Play soon after finds it under way; one that follows
// another sooner (held arrow keys, a drag) waits until the playhead has
// stood still. Play right after a seek, before anything was kept ready,
// shows the frame at the seek point and plays on.
TEST_F(PlayReadyTest, ASeekAfterThePlayheadStoodStillMakesItReadyAtOnceAndPlayRightAfterPlaysFromThere) {
  show_take();
  ASSERT_TRUE(ready_for(0, end));
  clock += kPlayReadySettle;
  change([](EditorView& v, Cx& cx) { v.seek_to(3000, cx); });
  draw();
  ASSERT_TRUE(read().playback_state->ready) << "made at the seek's frame";
  ASSERT_TRUE(read().playback_state->ready->screen_key);
  EXPECT_EQ(read().playback_state->ready->screen_key->start_ms, 3000 + kEpoch);
  clock += 50ms;
  change([](EditorView& v, Cx& cx) { v.seek_to(4000, cx); });
  draw();
  EXPECT_FALSE(read().playback_state->ready) << "a step soon after another waits for the playhead to settle";
  ASSERT_TRUE(ready_for(4000, end)) << "and is made once it has";
  // Stepped again and played at once: nothing kept ready for the new place.
  clock += 50ms;
  change([](EditorView& v, Cx& cx) { v.seek_to(2000, cx); });
  draw();
  ASSERT_FALSE(read().playback_state->ready);
  const std::uint64_t shown = read().playback_state->screen_frames_shown;
  change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
  ASSERT_TRUE(wait([&](const EditorView& v) { return v.playback_state->screen_frames_shown > shown; }));
  const std::uint64_t first = read().playback_state->screen_frame_ms.value_or(0);
  EXPECT_GE(first, 2000 + kEpoch) << "the frame at the seek point, not one of the place before";
  EXPECT_LT(first, 2000 + kEpoch + 500);
  // It plays on, by the sound once heard or by the clock until then.
  clock += 300ms;
  EXPECT_TRUE(wait([&](const EditorView& v) {
    return v.playback_state->screen_frame_ms.value_or(0) > first + 100 && v.playhead_ms > 2100;
  })) << "the picture moves on from the seek point";
  change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
}

// A drag of the playhead along the ruler, or a frame-step key held (its
// first press, then the window's repeats) or tapped, its steps far sooner
// than the settle, keeps the playback ready where it is let go the moment it
// is let go; a still that the last step deferred past the release leaves it
// be. Play right after the release plays on from it, at that place. A
// release the window never hears counts as one: the button found up at the
// next move (a menu held the pointer), the key held when another window
// took the keyboard; a key tapped after that is a tap, though the window
// system reports its press a repeat.
TEST_F(PlayReadyTest, PlayRightAfterADragIsLetGoPlaysOnFromWhatWasKeptReadyThere) {
  enum class By : std::uint8_t { Ruler, HeldKey, TappedKey };
  const struct {
    const char* name;
    By by;
    int steps;
    float to;                          // where a drag is let go, a share of the ruler
    bool scrub_tool;                   // each step a scrub's still and sound
    std::chrono::milliseconds last;    // the last step after the one before
    bool still_deferred;               // that step's still waits for the throttle
    bool let_go_elsewhere = false;     // the release goes where the window does not hear it
    bool first_as_repeat = false;      // the first press comes as a repeat (Qt's reading after a release elsewhere)
  } cases[] = {
      {"the last step's still started at once", By::Ruler, 8, 0.5f, false, 80ms, false},
      {"the last step's still deferred past the release", By::Ruler, 8, 0.25f, false, 10ms, true},
      {"scrubbed with the scrub tool", By::Ruler, 8, 0.625f, true, 16ms, false},
      {"the ruler let go while a menu held the pointer", By::Ruler, 8, 0.375f, false, 80ms, false, true},
      {"the Left key held, its repeats a frame back each", By::HeldKey, 8, 0, false, 33ms, false},
      {"the Left key held and the window losing the keyboard", By::HeldKey, 8, 0, false, 33ms, false, true},
      {"then, the window back, the Left key tapped twice", By::TappedKey, 2, 0, false, 100ms, false, false, true},
  };
  // The frame-step key, pressed again while held as the window's auto-repeat does.
  const auto left_key = [&](bool repeat) { w->dispatch_key_down({"left", "", {}, repeat}); };
  const auto left_key_up = [&] { w->dispatch_key_up({"left", {}}); };
  // What the window system tells the window when another window (or a
  // menu) takes the keyboard, and a move after the button came up elsewhere.
  const auto keyboard_taken = [&] {
    QFocusEvent e(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(w->qt_widget(), &e);
  };
  const auto moved_without_button = [&](gui::Point at) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at.x, at.y), QPointF(at.x, at.y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w->qt_widget(), &e);
  };
  show_take();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock += 1s;  // the playhead has stood still
    change([&](EditorView& v, Cx&) { v.timeline_state->scrub_tool = c.scrub_tool; });
    draw();
    const std::uint64_t from_ms = read().playhead_ms;
    const float from = static_cast<float>(from_ms) / static_cast<float>(end);
    const auto along = [&](float share) { return on_ruler(from + (c.to - from) * share); };
    if (c.by == By::Ruler) press(along(0));
    for (int step = 1; step <= c.steps; ++step) {
      clock += step == c.steps ? c.last : 16ms;
      switch (c.by) {
        case By::Ruler: move(along(static_cast<float>(step) / static_cast<float>(c.steps))); break;
        case By::HeldKey: left_key(step > 1); break;
        case By::TappedKey:
          if (step > 1) left_key_up();
          left_key(step == 1 && c.first_as_repeat);
          break;
      }
      draw();
    }
    EXPECT_EQ(read().playback_state->preview_restart_pending, c.still_deferred);
    const std::uint64_t head = read().playhead_ms;
    if (c.by == By::Ruler) EXPECT_NEAR(static_cast<double>(head), c.to * end, 50.0);
    else EXPECT_EQ(head, (from_ms / kFrameMs - static_cast<std::uint64_t>(c.steps)) * kFrameMs) << "a frame back a step";
    EXPECT_FALSE(read().playback_state->ready) << "nothing kept ready while it moves";
    if (c.let_go_elsewhere && c.by == By::Ruler) moved_without_button(along(1));
    else if (c.let_go_elsewhere) keyboard_taken();
    else if (c.by == By::Ruler) release(along(1));
    else left_key_up();
    draw();
    ASSERT_TRUE(read().playback_state->ready) << "kept ready at the release, not once it has stood still";
    if (c.let_go_elsewhere && c.by == By::Ruler) {
      move(on_ruler(0.9f), false);
      EXPECT_EQ(read().playhead_ms, head) << "the pointer moved on, the button up: the playhead stays";
    }
    ASSERT_TRUE(read().playback_state->ready->screen_key);
    EXPECT_EQ(read().playback_state->ready->screen_key->start_ms, head + kEpoch);
    if (c.still_deferred) {
      const std::uint64_t generation = read().preview_generation;
      ASSERT_TRUE(wait([&](const EditorView& v) { return v.preview_generation != generation; }, 2s)) << "the deferred still";
      draw();
      ASSERT_TRUE(read().playback_state->ready) << "the still leaves what was kept ready";
      EXPECT_EQ(read().playback_state->ready->screen_key->start_ms, head + kEpoch);
    }
    const auto first = play_from_ready();
    ASSERT_TRUE(first);
    EXPECT_GE(*first, head + kEpoch) << "the frame where it was let go, not one of the place before";
    EXPECT_LT(*first, head + kEpoch + 500);
    change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
  }
}

// The scrub tool restarts the picture at most every 45 ms: a step sooner
// than that (the last of a drag, as often as not) has its picture once the
// time is over, and the stage ends on the frame where the drag was let go.
TEST_F(PlayReadyTest, AScrubsLastStepSoonerThanThePicturesRestartShowsItsFrame) {
  show_take();
  change([](EditorView& v, Cx&) { v.timeline_state->scrub_tool = true; });
  draw();
  clock += 1s;
  const auto along = [&](int step) { return on_ruler(0.1f + 0.6f * static_cast<float>(step) / 8.0f); };
  press(along(0));
  for (int step = 1; step <= 8; ++step) {
    clock += step == 8 ? 16ms : 50ms;  // each picture due but the last
    move(along(step));
    draw();
  }
  const std::uint64_t head = read().playhead_ms;
  release(along(8));
  draw();
  EXPECT_TRUE(wait([&](const EditorView& v) {
    const auto at = v.playback_state->screen_frame_ms;
    return at && *at + 100 > head + kEpoch && *at < head + kEpoch + 100;
  }, 10s)) << "the frame at " << head << " ms, not the step's before it (" << read().playback_state->screen_frame_ms.value_or(0)
           << " ms shown)";
}

TEST_F(PlayReadyTest, AnEditWhilePausedMakesItReadyForTheEditedClips) {
  show_take();
  ASSERT_TRUE(ready_for(0, end));
  const std::vector<std::string> before = read().playback_state->ready->sound_args;
  // A cut from 3 s to 5 s, the playhead paused before it.
  change([](EditorView& v, Cx&) {
    v.project->edit.clips = {clip(0, 3000), clip(5000, 7000)};
    v.save_edit();
  });
  ASSERT_TRUE(ready_for(0, 3000)) << "the streams end at the cut";
  EXPECT_NE(read().playback_state->ready->sound_args, before) << "the sound ends there too";
  const auto first = play_from_ready();
  ASSERT_TRUE(first);
  EXPECT_LT(*first, kEpoch + 500);
}

// A frame step (Left, Right) moves along the edit's timeline and shows the
// frame there: over a cut to the clip after it and back, through a gap clip
// as long as it is, held at the first kept frame and at the last clip's
// end; never onto a frame that the edit cut out. After the cut is undone the
// step goes over the material it had cut, and after it is redone the
// playhead stands on the kept side again.
TEST_F(PlayReadyTest, AFrameStepGoesAlongTheEditsTimelineOverItsCutsBothWays) {
  // On the timeline: the recording's 1-3 s, a gap of a second, its 7-9 s.
  show_take({clip(1000, 3000), clip(5000, 6000, 1, true), clip(7000, 9000)});
  const auto shown_at = [&](std::uint64_t head) {
    return wait([&](const EditorView& v) {
      const auto at = v.playback_state->screen_frame_ms;
      return at && *at + 100 > head + kEpoch && *at < head + kEpoch + 100;
    }, 10s);
  };
  const auto step = [&](std::uint64_t from, const char* key) {
    change([&](EditorView& v, Cx&) { v.playhead_ms = from; });
    w->dispatch_key_down({key, "", {}, false});
    w->dispatch_key_up({key, {}});
    draw();
    return read().playhead_ms;
  };
  const struct {
    std::uint64_t from;
    const char* key;
    std::uint64_t want;
    bool gap;  // the stage shows the gap, no picture
  } steps[] = {
      {1000, "left", 1000, false},   // the first kept frame
      {1500, "right", 1600, false},  // a frame of the take (10 fps)
      {2990, "right", 5000, true},   // over the cut into the gap
      {5990, "right", 7000, false},  // out of the gap over the cut after it
      {7010, "left", 5900, true},
      {5010, "left", 2900, false},
      {8990, "right", 9000, false},  // the last clip's end
      {4000, "right", 5100, true},   // stood on cut material: from where it lies
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(fmt::format("{} from {} ms", s.key, s.from));
    EXPECT_EQ(step(s.from, s.key), s.want);
    if (!s.gap) {
      EXPECT_TRUE(shown_at(s.want)) << "the frame there is on the stage";
    }
  }

  // One clip of 1-9 s, cut from 3 s to 7 s as an undoable edit.
  change([](EditorView& v, Cx&) {
    v.project->edit.clips = {clip(1000, 9000)};
    v.save_edit();
    v.snapshot_for_undo();
    v.project->edit.clips = {clip(1000, 3000), clip(7000, 9000)};
    v.save_edit();
  });
  EXPECT_EQ(step(2990, "right"), 7000u) << "over the cut";
  EXPECT_TRUE(shown_at(7000));
  change([](EditorView& v, Cx&) { v.undo(); });
  ASSERT_EQ(read().project->edit.clips.size(), 1u);
  EXPECT_EQ(step(7000, "left"), 6900u) << "the cut undone: through what it had cut";
  EXPECT_TRUE(shown_at(6900));
  change([](EditorView& v, Cx&) { v.redo(); });
  ASSERT_EQ(read().project->edit.clips.size(), 2u);
  draw();
  EXPECT_EQ(read().playhead_ms, 7000u) << "the cut redone: the playhead on the kept side";
  EXPECT_TRUE(shown_at(7000));
  EXPECT_EQ(step(7000, "left"), 2900u);
  EXPECT_TRUE(shown_at(2900));
}

// A played frame builds what the playback moves (the stage, the playhead's
// line and dot, the timecode) and keeps the panels beside it: the inspector,
// the track headers and the tracks are built once over two seconds of
// frames. Anything else that asks for a frame (a change of the inspector's
// tab) builds them again.
struct PlayedFramesTest : EditorWindowTest {};

TEST_F(PlayedFramesTest, APlayedFrameBuildsThePlayheadAndTheTimecodeAndKeepsThePanels) {
  show({1440, 900}, Clips{clip(0, 60'000)}, 60'000);
  change([&](EditorView& v, Cx&) {
    v.playing = true;
    v.play_started_at = clock;
    v.play_start_ms = 0;
  });
  draw();
  const char* kept[] = {"editor-inspector", "tl-headers", "tl-clips"};
  std::vector<std::uint64_t> built_before;
  for (const char* id : kept) built_before.push_back(w->keep_count(id).built);
  const std::string time_before = text("ed-time");
  const float line_before = at("tl-playhead").left();
  constexpr int kFrames = 120;
  for (int i = 0; i < kFrames; ++i) {
    clock += 17ms;
    change([](EditorView& v, Cx& cx) { v.on_tick(cx); });
    w->draw();
  }
  ASSERT_TRUE(read().playing);
  EXPECT_GE(read().playhead_ms, 2000u);
  for (std::size_t i = 0; i < std::size(kept); ++i) {
    SCOPED_TRACE(kept[i]);
    EXPECT_EQ(w->keep_count(kept[i]).built - built_before[i], 0u);
    EXPECT_GE(w->keep_count(kept[i]).kept, std::uint64_t{kFrames});
  }
  EXPECT_NE(text("ed-time"), time_before);
  EXPECT_GT(at("tl-playhead").left(), line_before);
  // The kept panels are whole and in their places.
  EXPECT_FALSE(text("editor-inspector").empty());
  EXPECT_GT(at("tl-clips").size.width, 0);
  // A change besides the playback's builds them again.
  change([](EditorView& v, Cx& cx) {
    select_inspector_tab(v, InspectorTab::Cursor);
    cx.notify();
  });
  w->draw();
  EXPECT_EQ(w->keep_count("editor-inspector").built - built_before[0], 1u);
  EXPECT_EQ(w->keep_count("tl-clips").built - built_before[2], 1u);
}

// A played frame repaints the stage's picture, the playhead with its strip
// down the timeline and the timecode: the large rounded panels beneath them
// (the stage's well and card, the timeline's card) paint as rectangles where
// that repaint meets them, not as anti-aliased paths because the frame's
// repaint reaches from the stage down to the timeline.
TEST_F(PlayedFramesTest, APlayedFramePaintsNoRoundedPanelAsAPath) {
  // The window sizes of a large screen, of a 1366 × 768 one and of a
  // 2560 × 1440 one at 200 %: 36 % of 732 put every edge under the stage
  // between pixels.
  for (const gui::Size size : {gui::Size{1440, 900}, gui::Size{1358, 732}, gui::Size{1272, 684}}) {
    SCOPED_TRACE(fmt::format("{} × {}", size.width, size.height));
    if (w) w->close();
    show(size, Clips{clip(0, 60'000)}, 60'000);
    const auto painted = [&] {
      const std::uint64_t before = w->frames_painted();
      w->draw();
      return app.run_until([&] { return w->frames_painted() > before; }, 10s);
    };
    const auto frame = [](int n) {
      QImage img(160, 90, QImage::Format_RGB32);
      img.fill(QColor::fromHsv(n * 7 % 360, 200, 200));
      return gui::RenderImage::from_qimage(std::move(img));
    };
    // From the clip's middle: the playhead keeps clear of its chip's rounded ends.
    change([&](EditorView& v, Cx& cx) {
      v.playhead_ms = 30'000;
      v.playing = true;
      v.play_started_at = clock;
      v.play_start_ms = 30'000;
      v.playback_state->screen_frame = frame(0);
      v.playback_state->screen_frame_ms = v.media_epoch_ms();
      cx.notify();
    });
    ASSERT_TRUE(painted());
    const std::uint64_t paths = gui::rounded_paths_painted();
    constexpr int kFrames = 60;
    for (int i = 1; i <= kFrames; ++i) {
      clock += 17ms;
      change([&](EditorView& v, Cx& cx) {
        v.on_tick(cx);
        v.playback_state->screen_frame = frame(i);
        v.playback_state->screen_frame_ms = v.media_epoch_ms() + v.playhead_ms;
        cx.notify();
      });
      ASSERT_TRUE(painted()) << "frame " << i;
    }
    EXPECT_GE(read().playhead_ms, 31'000u);
    EXPECT_EQ(gui::rounded_paths_painted() - paths, 0u) << "over " << kFrames << " played frames";
  }
}

// A played frame's picture shows the decoder's own buffer, which goes back
// to its pool once the picture is let go: playing copies no frame.
TEST(PooledImageTest, APictureShowsItsBufferAndHandsItBackWhenLetGo) {
  auto pool = std::make_shared<preview::FramePool>();
  std::vector<std::uint8_t> pixels = pool->take(64 * 32 * 4);
  const std::uint8_t* buffer = pixels.data();
  Image picture = pooled_image(std::move(pixels), pool, 64, 32, QImage::Format_ARGB32);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image.constBits(), buffer);
  EXPECT_EQ(pool->idle(), 0u) << "handed back while the picture shows it";
  picture.reset();
  ASSERT_EQ(pool->idle(), 1u);
  EXPECT_EQ(pool->take(64 * 32 * 4).data(), buffer);
}

// A played camera's picture is its crop of the decoded frame, made opaque,
// in the frame's own buffer (no buffer allocated a frame, none freed where
// a retired picture goes), which goes back to the stream's pool once let go.
// Its pixels are those of the crop made the way a copy would be.
TEST(PooledImageTest, ACameraCropIsMadeOpaqueInTheFramesOwnBuffer) {
  constexpr int kW = 12, kH = 8;
  const struct {
    const char* what;
    float ratio;
    QRect part;
  } cases[] = {
      {"a square bubble: the middle columns", 1.0f, {2, 0, 8, 8}},
      {"a tall shape: the middle columns", 0.5f, {4, 0, 4, 8}},
      {"a wide shape: the middle rows", 3.0f, {0, 2, 12, 4}},
      {"the frame's own shape: all of it", 1.5f, {0, 0, 12, 8}},
      {"no usable ratio: all of it", 0.0f, {0, 0, 12, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(centred_crop(kW, kH, c.ratio), c.part);
    auto pool = std::make_shared<preview::FramePool>();
    preview::PreviewFrame f{pool->take(kW * kH * 4), 1, 0, kW, kH, pool};
    // Each pixel its own, and see-through in part: the crop makes it opaque.
    for (std::size_t i = 0; i < f.pixels.size(); ++i)
      f.pixels[i] = i % 4 == 3 ? static_cast<std::uint8_t>(0x40 + i % 7) : static_cast<std::uint8_t>(i * 13);
    const QImage want = QImage(f.pixels.data(), kW, kH, kW * 4, QImage::Format_ARGB32).copy(c.part).convertToFormat(QImage::Format_RGB32);
    const std::uint8_t* buffer = f.pixels.data();
    Image picture = opaque_crop(std::move(f), c.part);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->image.constBits(), buffer);
    EXPECT_EQ(picture->image.format(), QImage::Format_RGB32);
    ASSERT_EQ(picture->image.size(), want.size());
    for (int y = 0; y < want.height(); ++y)
      for (int x = 0; x < want.width(); ++x)
        ASSERT_EQ(picture->image.pixel(x, y), want.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(pool->idle(), 0u) << "handed back while the picture shows it";
    picture.reset();
    EXPECT_EQ(pool->idle(), 1u);
  }
}

// A frame step moves one frame of the take whatever its rate: 30 steps on
// a 60-fps take are half a second, each to a frame's own start; where the
// take lists no frame times, 33 ms.
TEST(KeptTimelineTest, AFrameStepIsOneFrameOfTheTake) {
  const struct {
    const char* name;
    double fps;
    std::uint64_t epoch_ms;
  } takes[] = {{"60 fps", 60, 0}, {"30 fps", 30, 0}, {"60 fps on a session clock", 60, 7000}, {"24 fps", 24, 0}};
  for (const auto& take : takes) {
    SCOPED_TRACE(take.name);
    std::vector<std::uint64_t> frames_ns;
    for (int k = 0; k < 600; ++k)
      frames_ns.push_back(take.epoch_ms * 1'000'000 + static_cast<std::uint64_t>(std::llround(k * 1e9 / take.fps)));
    const auto shown = [&](std::uint64_t t) {  // the frame shown at edit time t
      const auto at = (t + take.epoch_ms) * 1'000'000;
      return std::upper_bound(frames_ns.begin(), frames_ns.end(), at) - frames_ns.begin() - 1;
    };
    std::uint64_t t = 0;
    for (int step = 1; step <= 30; ++step) {
      t += static_cast<std::uint64_t>(frame_step_ms(frames_ns, take.epoch_ms, t, 1, kFrameStepMs));
      ASSERT_EQ(shown(t), step) << "at " << t << " ms";
    }
    EXPECT_NEAR(static_cast<double>(t), 30'000 / take.fps, 1.0);
    for (int step = 29; step >= 0; --step) {
      t = static_cast<std::uint64_t>(static_cast<std::int64_t>(t) + frame_step_ms(frames_ns, take.epoch_ms, t, -1, kFrameStepMs));
      ASSERT_EQ(shown(t), step) << "at " << t << " ms";
    }
    // Between two frames: the next one after the frame shown, the one before it.
    const std::uint64_t mid = static_cast<std::uint64_t>(10.5 * 1000 / take.fps);
    EXPECT_EQ(shown(mid + static_cast<std::uint64_t>(frame_step_ms(frames_ns, take.epoch_ms, mid, 1, kFrameStepMs))), 11);
    EXPECT_EQ(shown(mid - static_cast<std::uint64_t>(-frame_step_ms(frames_ns, take.epoch_ms, mid, -1, kFrameStepMs))), 9);
  }
  EXPECT_EQ(frame_step_ms({}, 0, 500, 1, kFrameStepMs), 33);
  EXPECT_EQ(frame_step_ms({5'000'000}, 0, 500, -2, kFrameStepMs), -66);
}

TEST(KeptTimelineTest, PositionsAndLengthsOfTheKeptClips) {
  const Clips clips = {clip(1000, 3000), clip(3000, 4000, 1, true), clip(6000, 7000), clip(9000, 8000)};
  EXPECT_EQ(timeline_length(clips), 4000u);
  const struct {
    std::uint64_t t, want;
  } cases[] = {{0, 0}, {1000, 0}, {2000, 1000}, {3500, 2000}, {5000, 3000}, {6500, 3500}, {20'000, 4000}};
  for (const auto& c : cases) EXPECT_EQ(kept_position(clips, c.t), c.want) << c.t;
  EXPECT_EQ(clip_at(clips, 3500), 1u);
  EXPECT_EQ(clip_at(clips, 3500, true), std::nullopt);
  EXPECT_EQ(playhead_position(clips, 3500), 2500u) << "a playhead in a gap stands as far into it";
  EXPECT_EQ(playhead_position(clips, 6500), 3500u);
  EXPECT_EQ(next_playable(clips, 0), 1u) << "a gap plays";
  EXPECT_EQ(next_playable(clips, 2), std::nullopt) << "an empty clip does not";
  EXPECT_EQ(loop_start({clip(5, 5), clip(7, 7)}), 6u);
}

}  // namespace
}  // namespace pivra::editor::testing
