// Scrubbing: following a dragged playhead with its still frame and a short
// stretch of sound, and the scrub record the tick drains.

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/diag.h"
#include "gui/task.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/playback_state.h"

namespace pivra::editor {

namespace fs = std::filesystem;

namespace {

gui::Task<void> scrub_picture_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async,
                                   std::chrono::milliseconds delay) {
  auto wait = gui::sleep_for(delay);
  co_await wait;
  (void)async.update(self, [](EditorView& v, Cx& cx) {
    // Played meanwhile, or another start showed the playhead's frame.
    if (v.playing || !v.playback_state->scrub_picture_pending) return;
    v.start_scrub_picture(v.now(), cx);
    cx.notify();
  });
}

}  // namespace

ScrubMotion scrub_motion(std::optional<Instant> last_at, std::uint64_t last_ms, Instant now, std::uint64_t t) {
  if (!last_at || now < *last_at || now - *last_at >= kScrubRest) return {};
  const double dt = std::max(std::chrono::duration<double>(now - *last_at).count(), 0.008);
  const std::int64_t d = static_cast<std::int64_t>(t) - static_cast<std::int64_t>(last_ms);
  const auto moved = static_cast<std::uint64_t>(std::llabs(d));
  const double speed = static_cast<double>(std::max<std::uint64_t>(moved, 1)) / (dt * 1000.0);
  return {static_cast<float>(std::clamp(speed, 0.35, 4.0)), std::clamp<std::uint64_t>(moved, 50, 280), d < 0};
}

void EditorView::scrub_to(std::uint64_t ms, Cx& cx) {
  hint_hidden() = true;
  const std::uint64_t t = std::min(ms, duration_ms);
  playback_state->ready.reset();  // of the place the scrub leaves
  if (playing) {
    playing = false;
    play_started_at.reset();
    // Every stream of the playback goes, those opened ahead of a cut too.
    kill_preview();
  }
  const Instant at = now();
  const ScrubMotion motion = scrub_motion(playback_state->last_scrub_at, playback_state->last_scrub_ms, at, t);
  playhead_ms = t;
  play_start_ms = t;
  playback_state->last_scrub_at = at;
  playback_state->last_scrub_ms = t;

  // The picture: a paused one-frame decode at the new place, restarted at
  // most every 45 ms. A step that comes sooner has its picture once the 45
  // ms are over, so that the last step of a drag shows its frame.
  const auto due = [at](const std::optional<Instant>& last, Clock::duration every) {
    return !last || at < *last || at - *last >= every;
  };
  if (due(playback_state->last_scrub_video_at, kScrubPictureEvery)) {
    start_scrub_picture(at, cx);
  } else if (!std::exchange(playback_state->scrub_picture_pending, true)) {
    const auto delay =
        std::chrono::ceil<std::chrono::milliseconds>(kScrubPictureEvery - (at - *playback_state->last_scrub_video_at));
    cx.spawn([delay](gui::WeakEntity<EditorView> self, gui::AsyncApp async) {
        return scrub_picture_task(std::move(self), std::move(async), delay);
      }).detach();
  }

  // The sound: a short excerpt at the pointer's speed and direction, at
  // most every 55 ms, without fades or a clip limit.
  if (due(playback_state->last_scrub_audio_at, kScrubSoundEvery)) {
    playback_state->last_scrub_audio_at = at;
    preview::kill_audio(playback_state->audio_preview);
    if (auto request = preview_audio_request(source_position_ms(), motion.speed)) {
      request->scrub_ms = motion.excerpt_ms;
      request->reverse = motion.reverse;
      request->fade.reset();
      request->clip_limited = false;
      request->clip_remaining_ms = 0;
      auto spawned = preview::spawn_audio(*request);
      if (!spawned) diag::log("scrub audio: " + spawned.error());
      else playback_state->audio_preview = std::move(*spawned);
    }
  }
  cx.notify();
}

void EditorView::start_scrub_picture(Instant at, Cx& cx) {
  playback_state->scrub_picture_pending = false;
  playback_state->last_scrub_video_at = at;
  const std::optional<fs::path> screen =
      project && project->bundle_dir
          ? store::session::resolve_track_path(*project->bundle_dir, project->manifest.tracks, project::TrackKind::screen)
          : std::nullopt;
  if (screen && playback_state->preview_size.first != 0) {
    playback_state->screen_frames.reset();
    playback_state->camera_frames.reset();
    playback_state->screen_next.reset();
    playback_state->camera_next.reset();
    // The new generation makes the old process's frames worthless to the tick.
    preview_generation = fresh_generation();
    preview::VideoRequest request;
    request.media = *screen;
    request.start_ms = still_position_ms();
    request.width = playback_state->preview_size.first;
    request.height = playback_state->preview_size.second;
    request.one_frame = true;
    request.generation = preview_generation;
    if (!timeline.screen.empty()) request.frame_times_ns = timeline.screen;
    request.rate = 1;
    playback_state->screen_stream_from_ms = request.start_ms;
    playback_state->screen_frames.emplace(preview::start_video(request, show_still_when_decoded(cx)), "screen");
    playback_state->preview_started_at = at;
    playback_state->preview_restart_pending = false;
    start_camera_preview(false, cx);
    ensure_ticker(cx);
  }
}

void EditorView::stop_scrub() {
  auto s = std::exchange(playback_state->scrub, std::nullopt);
  if (!s) return;
  preview::kill_audio(s->audio);
  if (s->image) playback_state->retired_screen_frames.push_back(std::move(*s->image));
}

bool EditorView::drain_scrub() {
  if (!playback_state->scrub) return false;
  bool changed = false;
  if (playback_state->scrub->frames) {
    auto taken = preview::take_frame(*playback_state->scrub->frames, false, 0);
    if (auto* f = std::get_if<preview::PreviewFrame>(&taken)) {
      changed = true;
      if (f->pixels.size() >= static_cast<std::size_t>(f->width) * f->height * 4) {
        if (playback_state->scrub->image) playback_state->retired_screen_frames.push_back(std::move(*playback_state->scrub->image));
        playback_state->scrub->image = gui::RenderImage::from_bgra(static_cast<int>(f->width), static_cast<int>(f->height),
                                                  f->pixels.data());
      }
    } else if (std::holds_alternative<preview::StreamEnded>(taken)) {
      playback_state->scrub->frames.reset();
      playback_state->scrub->active = false;
      changed = true;
    }
  }
  if (playback_state->scrub->audio && playback_state->scrub->audio->child) {
    if (!playback_state->scrub->audio_status) {
      if (auto st = playback_state->scrub->audio->child->try_wait(); st && *st) playback_state->scrub->audio_status = **st;
    }
    if (playback_state->scrub->audio_status) {
      preview::kill_audio(playback_state->scrub->audio);
      playback_state->scrub->active = false;
      changed = true;
    }
  }
  if (!playback_state->scrub->active && !playback_state->scrub->frames && !playback_state->scrub->audio && !playback_state->scrub->image) {
    playback_state->scrub.reset();
    changed = true;
  }
  return changed;
}

float EditorView::timeline_fraction_at(float window_x) const {
  TimelineBounds b;
  {
    std::lock_guard lock(*geometry_lock);
    b = *timeline_bounds;
  }
  return std::clamp((window_x - b.start) / std::max(b.width, 1.0f), 0.0f, 1.0f);
}

}  // namespace pivra::editor
