// Playback against the sound server's own player (scripts/test's null
// sink): what the streams opened ahead of a cut do with a real queue of
// mixes behind the sound playing.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include "base/child_process.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/tests/harness.h"
#include "ui/preview/audio_player.h"

namespace pivra::editor::testing {
namespace {

// Past a cut crossed on queued sound the clip playing is itself a mix queued
// behind the first: an edit of the clip after the next cut lets the next
// clip's mix go and opens the clip now after the cut, the sound playing on
// (it once took the mix playing for the one let go and started everything
// again, with a gap, at every edit near the second or a later cut).
TEST(PlaybackSound, AnEditNearASecondCutKeepsTheSoundPlaying) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("pivra-playback-sound-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path voice = dir / "voice.wav";
  auto made = base::run_to_end(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=30", voice.string()}, {});
  ASSERT_TRUE(made && made->status.success());
  const auto mix = [&](std::uint64_t from_ms, std::uint64_t ms) {
    preview::AudioRequest r;
    r.inputs = {{voice, 0, 1.0f, false, preview::AudioInputKind::voice}};
    r.start_ms = from_ms;
    r.clip_limited = true;
    r.clip_remaining_ms = ms;
    return r;
  };
  EditorHarness h;
  h.make();
  using C = std::vector<project::TimelineClip>;
  const C clips{clip(0, 3000), clip(5000, 6000), clip(8000, 9000)};
  // Playing the second clip, its sound a mix queued at the first cut.
  auto spawned = preview::spawn_audio(mix(2800, 200));
  ASSERT_TRUE(spawned.has_value()) << spawned.error();
  auto sound = std::make_shared<ScriptedSound>();
  h.change([&](EditorView& v, Cx&) {
    v.project = memory_project(clips);
    v.duration_ms = 60'000;
    v.playhead_ms = 5400;
    v.playing = true;
    v.play_started_at = h.clock;
    v.play_start_ms = 5400;
    v.playback_state->audio_preview.emplace(std::move(*spawned));
    ASSERT_TRUE(preview::queue_audio(*v.playback_state->audio_preview, mix(5000, 20'000)).has_value());
    v.playback_state->audio_clock = sound;
  });
  const auto player = h.read().playback_state->audio_preview->player;
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       player->pipe() < 1 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(2ms);
  ASSERT_EQ(player->pipe(), 1u) << "the second clip's mix plays";
  sound->now = {1.0, false};
  h.clock += 1ms;
  h.change([](EditorView& v, Cx& cx) { v.on_tick(cx); });
  ASSERT_TRUE(h.read().playback_state->next_run) << "the third clip opens ahead of the second cut";
  ASSERT_EQ(h.read().playback_state->next_run->start_ms, 8000u);
  // Its sound queued behind the mix playing, as the project's tracks would give it.
  h.change([&](EditorView& v, Cx&) {
    ASSERT_TRUE(preview::queue_audio(*v.playback_state->audio_preview, mix(8000, 1000)).has_value());
    v.playback_state->next_run->sound_queued = true;
  });
  const std::uint64_t generation = h.read().preview_generation;
  h.change([](EditorView& v, Cx&) { v.project->edit.clips.edit()[2].start_ms = 8500; });
  sound->now = {11.0, false};
  h.clock += 10ms;
  h.change([](EditorView& v, Cx& cx) { v.on_tick(cx); });
  const EditorView& v = h.read();
  EXPECT_EQ(v.preview_generation, generation) << "the preview started again";
  ASSERT_TRUE(v.playback_state->audio_preview);
  EXPECT_EQ(v.playback_state->audio_preview->player, player) << "the sound playing was stopped";
  EXPECT_EQ(v.playback_state->audio_preview->queued.size(), 1u) << "only the mix playing is kept";
  ASSERT_TRUE(v.playback_state->next_run);
  EXPECT_EQ(v.playback_state->next_run->start_ms, 8500u) << "opened for the clip now after the cut";
  EXPECT_TRUE(v.playing);
  h.change([](EditorView& v, Cx& cx) { v.toggle_play(cx); });
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pivra::editor::testing
