// Playback and the preview processes: play and pause, moving the playhead,
// and the three preview processes (screen, camera, sound) with what each is
// given. The frames they deliver are taken by the tick.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/file_name.h"
#include "base/saturating.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "media/frame_seeker.h"
#include "model/project/camera_layout.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/stage/blend.h"
#include "ui/editor/stage/stage.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/editor/timeline_math.h"
#include "ui/preview/probe.h"

namespace pivra::editor {

namespace fs = std::filesystem;
using project::TrackKind;

namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;

std::optional<fs::path> track_path(const std::optional<project::Project>& p, TrackKind kind) {
  if (!p || !p->bundle_dir) return std::nullopt;
  return store::session::resolve_track_path(*p->bundle_dir, p->manifest.tracks, kind);
}

// The camera's movie, while the edit shows the camera and the take has one.
std::optional<fs::path> camera_track(const EditorView& v) {
  const auto& p = v.project;
  if (!p || !p->edit.camera_enabled ||
      std::none_of(p->manifest.tracks.begin(), p->manifest.tracks.end(),
                   [](const project::Track& t) { return t.kind == TrackKind::camera; }))
    return std::nullopt;
  return track_path(p, TrackKind::camera);
}

std::optional<std::vector<std::uint64_t>> frame_times(const std::vector<std::uint64_t>& times) {
  if (times.empty()) return std::nullopt;
  return times;
}

gui::Task<void> deferred_restart_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async,
                                      std::chrono::milliseconds delay) {
  auto wait = gui::sleep_for(delay);
  co_await wait;
  (void)async.update(self, [](EditorView& v, Cx& cx) {
    if (!v.playback_state->preview_restart_pending) return;  // a start happened meanwhile
    v.start_preview(v.playing, cx);
    cx.notify();
  });
}

}  // namespace

// ---------------------------------------------------------------- the arithmetic

std::uint64_t EditorView::media_epoch_ms() const {
  if (project && project->edit.view.media_epoch_ms != 0) return project->edit.view.media_epoch_ms;
  return timeline.screen.empty() ? 0 : timeline.screen.front() / kNsPerMs;
}

std::uint64_t EditorView::source_position_ms() const { return base::add_sat(playhead_ms, media_epoch_ms()); }

std::uint64_t EditorView::on_timeline(std::uint64_t source_ms) const {
  if (!project || project->edit.clips.empty()) return source_ms;
  return kept_position(project->edit.clips, source_ms);
}

std::uint64_t EditorView::from_timeline(std::uint64_t timeline_ms) const {
  return project ? source_at_kept(project->edit.clips, timeline_ms) : timeline_ms;
}

std::uint64_t EditorView::still_position_ms() const {
  const std::uint64_t source = source_position_ms();
  return timeline.screen.empty() ? source : std::min(source, timeline.screen.back() / kNsPerMs);
}

float EditorView::effective_rate() const { return effective_rate_at(playhead_ms); }

float EditorView::effective_rate_at(std::uint64_t at_ms) const {
  float rate = playback_rate;
  if (project) {
    if (auto i = clip_at(project->edit.clips, at_ms)) rate *= project::clip_rate(project->edit.clips[*i].speed);
  }
  return static_cast<float>(project::edit_range::kPreviewRate.fit(rate, 1.0));
}

std::optional<std::size_t> EditorView::current_clip() const {
  if (!project) return std::nullopt;
  const Clips& clips = project->edit.clips;
  if (selected_clip && *selected_clip < clips.size()) return selected_clip;
  return clip_at(clips, playhead_ms);
}

namespace {

// The time the kept clip at `at` (the playhead) still has when `played`, to
// the end of the run of the source it plays on into.
std::optional<std::uint64_t> remaining_clip_ms(const EditorView& v, bool played, std::optional<std::uint64_t> at = std::nullopt) {
  const std::uint64_t head = at.value_or(v.playhead_ms);
  if (!played || !v.project) return std::nullopt;
  const Clips& clips = v.project->edit.clips;
  auto i = clip_at(clips, head, true);
  if (!i) return std::nullopt;
  return clips[flows_to(clips, v.project->edit.transitions, *i)].end_ms - head;
}

}  // namespace

preview::VideoRequest EditorView::video_preview_request(const fs::path& media, std::uint64_t start_ms,
                                                        std::pair<std::uint32_t, std::uint32_t> size, bool play,
                                                        const std::vector<std::uint64_t>& times,
                                                        std::optional<std::uint64_t> at_ms) const {
  const std::uint64_t head = at_ms.value_or(playhead_ms);
  preview::VideoRequest request;
  request.media = media;
  request.start_ms = start_ms;
  request.width = size.first;
  request.height = size.second;
  request.one_frame = !play;
  request.generation = preview_generation;
  request.frame_times_ns = frame_times(times);
  request.rate = effective_rate_at(head);
  request.lost = playback_state->decoding_lost;
  // The clip's rest is source time (less what a stream started ahead of the
  // playhead leaves out); the stream's limit is what it plays, which takes
  // longer than that below 1x.
  if (auto rest = remaining_clip_ms(*this, play, head)) {
    const std::uint64_t at = base::add_sat(head, media_epoch_ms());
    const std::uint64_t ahead = start_ms > at ? start_ms - at : 0;
    const std::uint64_t left = *rest > ahead ? *rest - ahead : 0;
    request.duration_ms = static_cast<std::uint64_t>(std::ceil(static_cast<double>(left) / preview::usable_rate(request.rate)));
  }
  return request;
}

// ---------------------------------------------------------------- play and seek

namespace {

// The playhead at the end goes back to the start (the loop's start): past
// the timeline, or where the end of a play leaves it, on the last
// millisecond of the last clip played (a Play there played that
// millisecond and stopped again, never starting over).
std::uint64_t from_the_end(const EditorView& v, std::uint64_t head) {
  if (v.project && !v.project->edit.clips.empty()) {
    const Clips& list = v.project->edit.clips;
    const auto in = clip_at(list, head);
    const bool at_end = kept_position(list, head) >= std::max<std::uint64_t>(timeline_length(list), 1) ||
                        (in && !next_playable(list, *in) && head + 1 >= list[*in].end_ms);
    return at_end ? loop_start(list) : head;
  }
  return head >= v.duration_ms ? 0 : head;
}

}  // namespace

std::uint64_t EditorView::play_from_ms() const {
  std::uint64_t head = from_the_end(*this, playhead_ms);
  if (!project || project->edit.clips.empty()) return head;
  const Clips& list = project->edit.clips;
  // A gap plays too (black and silent); a cut-away stretch does not.
  if (!clip_at(list, head))
    if (auto next = next_clip_start(list, head)) head = *next;
  return head;
}

void EditorView::toggle_play(Cx& cx) {
  if (duration_ms == 0) return;
  playhead_ms = from_the_end(*this, playhead_ms);
  playing = !playing;
  hint_hidden() = true;
  diag::log(fmt::format("op: editor play={} head={}ms", playing, playhead_ms));
  if (playing) {
    playhead_ms = play_from_ms();
    stop_scrub();
    playback_state->sounds_lost = 0;
    playback_state->sound_again_at.reset();
    timeline_state->timeline_follows = true;
    timeline_state->timeline_followed_x.reset();
    play_started_at = now();
    play_start_ms = playhead_ms;
  } else {
    play_started_at.reset();
  }
  start_preview(playing, cx);
}

void EditorView::set_playhead(std::uint64_t ms, Cx& cx) {
  hint_hidden() = true;
  ms = std::min(ms, duration_ms);
  if (ms == playhead_ms) return;
  playhead_ms = ms;
  const Instant at = now();
  play_started_at = playing ? std::optional(at) : std::nullopt;
  play_start_ms = ms;
  playback_state->audio_clock.reset();  // the sound playing now is of the old place, until the restart
  playback_state->anchor_sound_ms = 0;
  (void)drop_next_run();
  cx.notify();
  if (playback_state->preview_started_at) {
    // A clock that went backwards counts as no time at all.
    const auto elapsed = std::max(at - *playback_state->preview_started_at, Clock::duration::zero());
    if (elapsed < kScrubThrottle) {
      if (playback_state->preview_restart_pending) return;
      playback_state->preview_restart_pending = true;
      // Rounded up: the deferred start never comes before the 70 ms are over.
      const auto delay = std::chrono::ceil<std::chrono::milliseconds>(kScrubThrottle - elapsed);
      cx.spawn([delay](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
          return deferred_restart_task(std::move(self), std::move(async), delay);
        }).detach();
      return;
    }
  }
  start_preview(playing, cx);
}

// A seek the user asked for (a frame step, a caption's or a transcript
// line's time); `step_to` is the same move made for an edit.
void EditorView::seek_to(std::uint64_t ms, Cx& cx) {
  hint_hidden() = true;
  step_to(ms, cx);
}

void EditorView::step_frame(std::int64_t frames, Cx& cx) {
  playing = false;
  const std::int64_t by = frame_step_ms(timeline.screen, media_epoch_ms(), playhead_ms, frames, kFrameStepMs);
  const std::uint64_t to = project ? step_on_timeline(project->edit.clips, playhead_ms, by) : step_on_timeline({}, playhead_ms, by);
  seek_to(std::min(to, duration_ms), cx);
}

// ---------------------------------------------------------------- the processes

std::uint64_t EditorView::fresh_generation() {
  // Never one given before: Play takes the generation of the streams kept
  // ready, behind the still started after them, and the look at what is
  // kept ready is keyed by the generation it was made at (ready_looked).
  // One given again after a pause took the look for made already.
  PlaybackState& p = *playback_state;
  p.generation_given = std::max({preview_generation, p.generation_ahead, p.generation_given}) + 1;
  return p.generation_given;
}

void EditorView::kill_preview() {
  preview_generation = fresh_generation();
  playback_state->ready.reset();
  preview::kill_audio(playback_state->audio_preview);
  playback_state->audio_clock.reset();
  playback_state->anchor_sound_ms = 0;
  playback_state->next_run.reset();
  playback_state->streams_run.reset();
  playback_state->screen_frames.reset();
  playback_state->screen_catch_up.reset();
  playback_state->screen_due.reset();
  playback_state->camera_frames.reset();
  playback_state->screen_next.reset();
  playback_state->camera_next.reset();
  playback_state->screen_stream_size.reset();
  playback_state->next_frame_due.reset();
  playback_state->screen_shown_at.reset();
}

void EditorView::start_preview(bool play, Cx& cx) {
  // Play takes what was kept ready for it (play_ready.cpp), each stream that
  // was made for the request it makes now. A still leaves it waiting while
  // it is still what Play would start (the still deferred after a drag's
  // last move comes after the release kept it ready); any other start lets it go.
  std::optional<ReadyPlay> ready = std::exchange(playback_state->ready, std::nullopt);
  if (ready && !play && !ready->fits(ready_keys())) ready.reset();
  kill_preview();
  if (ready) {
    // Its streams' frames are the preview's from Play on.
    if (play && ready->generation != 0) preview_generation = ready->generation;
    playback_state->ready = std::move(ready);
  }
  playback_state->preview_started_at = now();
  playback_state->preview_restart_pending = playback_state->scrub_picture_pending = false;
  const std::uint64_t source = source_position_ms();
  const float rate = effective_rate();
  if (play && project) {
    // As the tick finds the clip playing (advance_playback), which compares it.
    const Clips& clips = project->edit.clips;
    if (auto i = clip_at(clips, playhead_ms)) {
      if (clips[*i].gap) {
        // A gap plays black and silent on the wall clock: nothing to open.
        ensure_ticker(cx);
        return;
      }
      playback_state->streams_run = played_run(clips, project->edit.transitions, *i);
    }
  }
  start_screen_stream(play, play ? source : still_position_ms(), cx);
  start_camera_preview(play, cx);
  stage::refresh_blend_feed(*this, play, cx);
  if (play) {
    start_preview_audio(source, rate, cx);
    playback_state->ready.reset();  // what Play did not take
  }
  ensure_ticker(cx);
}

void EditorView::start_screen_stream(bool play, std::uint64_t start_ms, Cx& cx) {
  const auto screen = track_path(project, TrackKind::screen);
  if (!screen || playback_state->preview_size.first == 0) return;
  diag::log(fmt::format("start_preview: streaming={} size=({}, {}) t={}ms src={}ms rate={}", play, playback_state->preview_size.first,
                        playback_state->preview_size.second, playhead_ms, start_ms, effective_rate()));
  preview::VideoRequest request = video_preview_request(*screen, start_ms, playback_state->preview_size, play, timeline.screen);
  // Played, the frames come at the size the stage draws them, following its zoom.
  playback_state->screen_stream_size.reset();
  playback_state->screen_due.reset();
  playback_state->screen_stream_from_ms = request.start_ms;
  if (play) {
    const auto [w, h] = played_screen_size(stage_state().screen_drawn, playback_state->preview_size);
    ReadyPlay* ready = playback_state->ready ? &*playback_state->ready : nullptr;
    if (ready && ready->screen && ready->screen_key == preview::played_key(request)) {
      diag::log(fmt::format("start_preview: the screen plays on from the stream kept ready, at {}x{}", w, h));
      ready->screen_size->set(w, h);
      playback_state->screen_stream_size = std::move(ready->screen_size);
      playback_state->screen_due = std::move(ready->screen_due);
      playback_state->screen_frames = std::exchange(ready->screen, std::nullopt);
      return;
    }
    request.size = playback_state->screen_stream_size = std::make_shared<preview::StreamSize>(w, h);
    request.due_ms = playback_state->screen_due = std::make_shared<std::atomic<std::uint64_t>>(0);
    diag::log(fmt::format("start_preview: the screen plays at {}x{}", w, h));
  }
  playback_state->screen_frames.emplace(preview::start_video(request, request.one_frame ? show_still_when_decoded(cx) : nullptr),
                        "screen");
}

std::optional<preview::VideoRequest> EditorView::played_screen_request(std::uint64_t head_ms) const {
  const auto screen = track_path(project, TrackKind::screen);
  if (!screen || playback_state->preview_size.first == 0) return std::nullopt;
  return video_preview_request(*screen, base::add_sat(head_ms, media_epoch_ms()), playback_state->preview_size, true,
                               timeline.screen, head_ms);
}

std::optional<preview::VideoRequest> EditorView::played_camera_request(std::uint64_t head_ms) const {
  const auto camera = camera_track(*this);
  if (!camera) return std::nullopt;
  return video_preview_request(*camera, base::add_sat(head_ms, media_epoch_ms()), camera_preview_target_size(head_ms),
                               true, timeline.camera, head_ms);
}

void EditorView::keep_screen_up(std::uint64_t frame_ms, Cx&) {
  const std::uint64_t at = source_position_ms();
  if (!playing || frame_ms >= at || playback_state->screen_catch_up) return;
  const double rate = preview::usable_rate(effective_rate());
  const std::uint64_t behind = at - frame_ms;
  if (static_cast<double>(behind) / rate <= static_cast<double>(kFallenBehind.count())) return;
  const auto lead = std::min<std::uint64_t>(behind, static_cast<std::uint64_t>(static_cast<double>(kMostSeekAhead.count()) * rate));
  const auto rest = remaining_clip_ms(*this, playing);
  if (rest && *rest <= lead) return;  // the clip ends first, and the next one starts anew
  const auto screen = track_path(project, TrackKind::screen);
  if (!screen || !playback_state->screen_stream_size || !playback_state->screen_due) return;
  diag::log(fmt::format("start_preview: the screen fell {} ms behind, opened again from {} ms", behind, at + lead));
  ++playback_state->screen_seeks_ahead;
  // The stream behind plays on, passing over what it can no longer show in
  // time, until the one opened ahead has its first frame due: no still.
  preview::VideoRequest request = video_preview_request(*screen, at + lead, playback_state->preview_size, true, timeline.screen);
  request.size = playback_state->screen_stream_size;
  request.due_ms = playback_state->screen_due;
  playback_state->screen_catch_up.emplace(preview::start_video(request), "screen");
}

bool EditorView::drop_next_run() {
  if (!playback_state->next_run) return true;
  const bool queued = playback_state->next_run->sound_queued;
  playback_state->next_run.reset();
  return !queued || !playback_state->audio_preview || preview::unqueue_audio(*playback_state->audio_preview);
}

bool EditorView::open_next_run(std::size_t index, std::uint64_t cut_ms, Cx&) {
  if (!project || index >= project->edit.clips.size()) return true;
  const Clips& clips = project->edit.clips;
  const project::TimelineClip& clip = clips[index];
  const PlayedRun plays = played_run(clips, project->edit.transitions, index);
  // Keyed by what it plays, not by the clip's place in the list: an edit
  // (a clip deleted, trimmed or split) may put another clip there.
  if (playback_state->next_run && playback_state->next_run->start_ms == clip.start_ms && playback_state->next_run->plays == plays && playback_state->next_run->cut_ms == cut_ms)
    return true;
  if (playback_state->next_run) diag::log("start_preview: an edit changed the clip after the cut");
  if (!drop_next_run()) return false;
  NextRun run;
  run.clip = index;
  run.start_ms = clip.start_ms;
  run.plays = plays;
  run.cut_ms = cut_ms;
  run.generation = preview_generation + 1;
  const std::uint64_t source = base::add_sat(clip.start_ms, media_epoch_ms());
  const auto screen = track_path(project, TrackKind::screen);
  if (screen && playback_state->screen_frames && playback_state->preview_size.first != 0) {
    preview::VideoRequest request =
        video_preview_request(*screen, source, playback_state->preview_size, true, timeline.screen, clip.start_ms);
    request.generation = run.generation;
    const auto [w, h] = playback_state->screen_stream_size ? playback_state->screen_stream_size->get() : played_screen_size(stage_state().screen_drawn, playback_state->preview_size);
    request.size = run.screen_size = std::make_shared<preview::StreamSize>(w, h);
    request.due_ms = run.screen_due = std::make_shared<std::atomic<std::uint64_t>>(0);
    run.screen.emplace(preview::start_video(request), "screen");
  }
  const auto camera = project->edit.camera_enabled ? track_path(project, TrackKind::camera) : std::nullopt;
  if (camera && playback_state->camera_frames && playback_state->camera_preview_size) {
    preview::VideoRequest request =
        video_preview_request(*camera, source, *playback_state->camera_preview_size, true, timeline.camera, clip.start_ms);
    request.generation = run.generation;
    run.camera.emplace(preview::start_video(request), "camera");
    run.camera_size = playback_state->camera_preview_size;
  }
  if (playback_state->audio_preview) {
    if (auto request = preview_audio_request(source, effective_rate_at(clip.start_ms), clip.start_ms)) {
      if (auto queued = preview::queue_audio(*playback_state->audio_preview, *request)) run.sound_queued = true;
      else diag::log("start_preview: the next clip's sound: " + queued.error());
    }
  }
  diag::log(fmt::format("start_preview: the clip after the cut opened ahead, from {} ms", clip.start_ms));
  playback_state->next_run = std::move(run);
  return true;
}

bool EditorView::enter_next_run(std::size_t index, std::uint64_t cut_ms, Cx&) {
  if (!playback_state->next_run || playback_state->next_run->generation != preview_generation + 1 || !project || index >= project->edit.clips.size())
    return false;
  const Clips& clips = project->edit.clips;
  if (playback_state->next_run->start_ms != clips[index].start_ms || playback_state->next_run->cut_ms != cut_ms ||
      playback_state->next_run->plays != played_run(clips, project->edit.transitions, index))
    return false;
  // A sound that plays would stop at the cut: all of it starts again there.
  // So does one that ended before the cut (nothing could be queued behind it).
  if ((playback_state->audio_clock || playback_state->audio_preview) && !playback_state->next_run->sound_queued) return false;
  NextRun run = std::move(*playback_state->next_run);
  playback_state->next_run.reset();
  // The clock runs on from the moment the cut is reached: what was played
  // up to it (of output, at the clips' rate) is where the next clip starts.
  const double rate = static_cast<double>(effective_rate_at(play_start_ms));
  const double run_ms = static_cast<double>(cut_ms > play_start_ms ? cut_ms - play_start_ms : 0) / rate;
  playback_state->anchor_sound_ms += run_ms;
  if (play_started_at) *play_started_at += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(run_ms));
  play_start_ms = run.start_ms;
  playhead_ms = run.start_ms;
  preview_generation = run.generation;
  playback_state->streams_run = run.plays;
  playback_state->preview_started_at = now();
  playback_state->preview_restart_pending = false;
  // Their first frames show at once, their pictures made (and the screen's composed) ahead.
  playback_state->screen_next = std::move(run.screen_first);
  playback_state->camera_next = std::move(run.camera_first);
  playback_state->next_frame_due.reset();
  // A stream not opened ahead (none played before the cut) has nothing to go on with.
  playback_state->screen_frames = std::move(run.screen);
  playback_state->screen_catch_up.reset();
  playback_state->screen_stream_size = std::move(run.screen_size);
  playback_state->screen_due = std::move(run.screen_due);
  if (playback_state->camera_frames || run.camera) {
    playback_state->camera_frames = std::move(run.camera);
    playback_state->camera_preview_size = run.camera_size;
  }
  diag::log(fmt::format("start_preview: on across the cut at {} ms to {} ms", cut_ms, run.start_ms));
  return true;
}

namespace {

// What the sound's mix is given, made for the playhead at `at_ms`; as Play
// gives it when `played`, while paused too.
std::optional<preview::AudioRequest> audio_request(const EditorView& v, std::uint64_t source_ms, float rate,
                                                   std::optional<std::uint64_t> at_ms, bool played) {
  const std::uint64_t head = at_ms.value_or(v.playhead_ms);
  const std::vector<AudioSource> sources = v.audio_sources(head);
  if (sources.empty()) return std::nullopt;
  preview::AudioRequest request;
  for (const AudioSource& s : sources) {
    request.inputs.push_back({s.path, s.start_ns, s.gain, s.duck, static_cast<preview::AudioInputKind>(s.role)});
  }
  request.start_ms = source_ms;
  request.rate = rate;
  if (v.project) {
    const project::AudioMix& mix = v.project->edit.audio;
    if (mix.fade_in_ms != 0 || mix.fade_out_ms != 0) {
      const Clips& clips = v.project->edit.clips;
      const std::uint64_t total = clips.empty() ? 1 : std::max<std::uint64_t>(timeline_length(clips), 1);
      const std::uint64_t most = std::min<std::uint64_t>(total, 5000);
      request.fade = preview::AudioFade{clips.empty() ? head : kept_position(clips, head), total,
                                        std::min(mix.fade_in_ms, most), std::min(mix.fade_out_ms, most)};
    }
  }
  if (auto remaining = remaining_clip_ms(v, played, head)) {
    request.clip_limited = true;
    request.clip_remaining_ms = *remaining;
  }
  return request;
}

}  // namespace

std::optional<preview::AudioRequest> EditorView::preview_audio_request(std::uint64_t source_ms, float rate,
                                                                      std::optional<std::uint64_t> at_ms) const {
  return audio_request(*this, source_ms, rate, at_ms, playing);
}

std::optional<preview::AudioRequest> EditorView::played_audio_request(std::uint64_t head_ms) const {
  return audio_request(*this, base::add_sat(head_ms, media_epoch_ms()), effective_rate_at(head_ms), head_ms, true);
}

void EditorView::start_preview_audio(std::uint64_t source_ms, float rate, Cx&, bool catching_up) {
  playback_state->sound_kept_ready = false;
  playback_state->sound_again_at.reset();
  // What it is mixed with: the tick mixes it again when the project's mix changes while it plays.
  if (project) playback_state->sound_mixed_with = project->edit.audio;
  playback_state->sound_mixed_at = now();
  auto request = preview_audio_request(source_ms, rate);
  if (!request) {
    diag::log("start_preview: no audio inputs");
    return;
  }
  request->catching_up = catching_up;
  auto spawned = [&]() -> std::expected<preview::AudioPreview, std::string> {
    // The sound kept ready plays at once, its stream open and filled, where
    // its mix is the one asked for now and it has not failed meanwhile.
    ReadyPlay* ready = playback_state->ready ? &*playback_state->ready : nullptr;
    const auto args = preview::audio_args(*request);
    if (!ready || !ready->sound.audio || !args || *args != ready->sound_args || ready->sound.audio->clock->read().ended)
      return preview::spawn_audio(*request);
    diag::log("start_preview: the sound plays from the mix kept ready");
    preview::AudioPreview kept = std::move(*std::exchange(ready->sound.audio, std::nullopt));
    // A mix still starting (Play soon after a seek) is waited for no more than a fresh one.
    playback_state->sound_kept_ready = preview::play_audio(kept);
    return kept;
  }();
  if (!spawned) {
    diag::log("start_preview: audio " + spawned.error());
    show_toast_text(spawned.error(), true);
    return;
  }
  preview::kill_audio(playback_state->audio_preview);
  playback_state->audio_preview = std::move(*spawned);
  // The sound's clock starts from nothing here: the playback clock's anchor with it.
  playback_state->audio_clock = playback_state->audio_preview->clock;
  playback_state->anchor_sound_ms = 0;
  playback_state->sound_overdue = false;
  if (playing) {
    play_started_at = now();
    play_start_ms = playhead_ms;
  }
}

std::vector<AudioSource> EditorView::audio_sources(std::optional<std::uint64_t> at_ms) const {
  std::vector<AudioSource> out;
  if (!project || !project->bundle_dir) return out;
  const fs::path& dir = *project->bundle_dir;
  const project::AudioMix& mix = project->edit.audio;
  float clip_volume = 1;
  if (auto i = clip_at(project->edit.clips, at_ms.value_or(playhead_ms))) {
    const float v = project->edit.clips[*i].volume;
    clip_volume = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
  }
  const auto usable = [](const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) > 64 && !ec;
  };
  for (const project::Track& t : project->manifest.tracks) {
    const bool mic = t.kind == TrackKind::mic_audio;
    if (!mic && t.kind != TrackKind::system_audio) continue;
    // The manifest's names stay inside the bundle before they reach ffmpeg.
    const auto file = base::confined_file(dir, t.file);
    if (!file || !usable(*file)) continue;
    const auto& chunks = mic ? timeline.mic : timeline.sys;
    out.push_back({*file, chunks.empty() ? 0 : chunks.front().t_ns, (mic ? mix.mic_volume : mix.sys_volume) * clip_volume,
                   false, mic ? kVoiceRole : kSystemRole});
  }
  if (out.empty()) {
    if (auto screen = track_path(project, TrackKind::screen); screen && screen_has_audio) {
      out.push_back({*screen, 0, mix.sys_volume * clip_volume, false, kSystemRole});
    }
  }
  if (mix.background_music) {
    // A file that is not there was told when the project opened.
    if (auto music = asset::stored_file(dir, *mix.background_music))
      out.push_back({std::move(*music), 0, mix.music_volume, mix.voice_ducking, kMusicRole});
  }
  return out;
}

std::pair<std::uint32_t, std::uint32_t> EditorView::camera_preview_target_size(std::optional<std::uint64_t> at_ms) const {
  const auto [sw, sh] = playback_state->camera_source_size.value_or(std::pair<std::uint32_t, std::uint32_t>{1280, 720});
  const float share = project ? camera_layout::camera_mix_at_with(project->edit.camera_layouts, at_ms.value_or(playhead_ms),
                                                                  project->edit.camera_stage)
                              : 0.0f;
  const auto even = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::max<std::uint64_t>(v, 2) & ~1ull); };
  if (share > 0.35f) {
    const std::uint32_t q = preview_quality == project::PreviewQuality::high     ? 960
                            : preview_quality == project::PreviewQuality::medium ? 576
                                                                                 : 336;
    if (sw == 0 || sh == 0) return {q, even(9ull * q / 16)};
    const std::uint32_t w = even(std::min(sw, q));
    return {w, even(static_cast<std::uint64_t>(w) * sh / sw)};
  }
  if (sw == 0 || sh == 0) return {320, 180};
  const std::uint32_t w = even(std::min<std::uint32_t>(std::max<std::uint32_t>(sw, 2), 320));
  return {w, even(static_cast<std::uint64_t>(w) * sh / sw)};
}

void EditorView::start_camera_preview(bool play, Cx&) {
  playback_state->camera_frames.reset();
  playback_state->camera_next.reset();
  playback_state->camera_preview_size.reset();
  const auto camera = camera_track(*this);
  if (!camera) {
    playback_state->camera_frame.reset();
    return;
  }
  const auto [w, h] = camera_preview_target_size();
  const preview::VideoRequest request =
      video_preview_request(*camera, source_position_ms(), {w, h}, play, timeline.camera);
  diag::log(fmt::format("start_preview: camera {}x{} streaming={}", w, h, play));
  playback_state->camera_preview_size = std::pair{w, h};
  ReadyPlay* ready = play && playback_state->ready ? &*playback_state->ready : nullptr;
  if (ready && ready->camera && ready->camera_key == preview::played_key(request)) {
    playback_state->camera_frames = std::exchange(ready->camera, std::nullopt);
    return;
  }
  playback_state->camera_frames.emplace(preview::start_video(request), "camera");
}

void EditorView::tell_camera_preview_failure() {
  const auto camera = camera_track(*this);
  if (!camera) return;
  // A stream also ends empty when it starts past the camera's last frame (a
  // camera that stopped before the screen): only a movie that does not open,
  // or has no picture that decodes, is a preview that cannot start.
  std::string why;
  if (auto movie = media::FrameSeeker::open(*camera, 1); !movie) {
    why = movie.error().message();
  } else {
    std::array<std::uint8_t, 2 * 2 * 4> pixels{};
    if (movie->frame_at(0, 2, 2, pixels)) return;
    why = manager::t("error-asset-no-picture-stream");
  }
  diag::log(fmt::format("start_preview: camera {}", why));
  show_toast_text(manager::t_with_error("editor-camera-preview-failed", why), true);
}

// ---------------------------------------------------------------- camera and trims

void EditorView::set_pip_appearance(std::uint8_t appearance, Cx& cx) {
  if (project) {
    project->edit.camera_pip.appearance = static_cast<project::PipAppearance>(appearance);
    project->edit.camera_pip.round = project->edit.camera_pip.appearance == project::PipAppearance::circle;
  }
  save_edit();
  start_preview(playing, cx);
}

void EditorView::toggle_camera(Cx& cx) {
  if (project) project->edit.camera_enabled = !project->edit.camera_enabled;
  save_edit();
  start_camera_preview(playing, cx);
  ensure_ticker(cx);
  cx.notify();
}

namespace {
void pause_on_cut(EditorView& v, Cx& cx) {
  v.playing = false;
  v.playhead_ms = std::min(v.playhead_ms, v.duration_ms);
  v.play_started_at.reset();
  v.start_preview(false, cx);
}
}  // namespace

void EditorView::trim_after_and_pause(Cx& cx) {
  trim_after_playhead();
  pause_on_cut(*this, cx);
}

void EditorView::trim_before_and_pause(Cx& cx) {
  trim_before_playhead();
  pause_on_cut(*this, cx);
}

}  // namespace pivra::editor
