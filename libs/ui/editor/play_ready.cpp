// Paused, the playback kept ready for Play: after a move or an edit the
// played streams' decoding processes start from where Play would start and
// decode their first frames into their rings, and the sound's mix starts
// with its stream open and filled but held. A seek or an edit that comes
// after the playhead has stood still for kPlayReadySettle starts them at
// once, so that a Play soon after it finds them under way; a move that
// follows another sooner (a drag's steps, a held key's repeats) waits until
// the playhead has stood still that long, or until the drag or the key that
// moves it is let go, which says no more steps come. Play (start_preview)
// takes each part whose request it still makes; an edit or a move meanwhile
// makes the next look start the parts it changed again, and a still started
// while it fits (the one a drag's last step deferred) leaves it be. At rest
// each part waits on a pipe or a full buffer and wakes for nothing.

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/task.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/playback_state.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor {

namespace {

gui::Task<void> settle_task(gui::WeakEntity<EditorView> self, gui::AsyncApp async,
                            std::pair<std::uint64_t, std::uint64_t> looked) {
  auto wait = gui::sleep_for(kPlayReadySettle);
  co_await wait;
  (void)async.update(self, [looked](EditorView& v, Cx& cx) {
    // Moved or edited again meanwhile: the look that asked for it comes later.
    if (v.playing || v.playback_state->ready_looked != looked) return;
    v.make_play_ready(cx);
  });
}

}  // namespace

void EditorView::let_play_ready_go() {
  playback_state->ready.reset();
  playback_state->ready_looked.reset();  // looked at again once the export is done
}

void EditorView::keep_play_ready(Cx& cx) {
  PlaybackState& p = *playback_state;
  // The export's memory is the process's with the editor's: the frames held
  // for a Play that cannot come meanwhile took its peak past 400 MB at 1080p.
  if (export_state->exporting || export_state->export_size_sampling) {
    if (p.ready) let_play_ready_go();
    return;
  }
  const std::pair looked{preview_generation, p.edits_saved};
  if (playing || !project || duration_ms == 0 || p.ready_looked == looked) return;
  const Instant at = now();
  // The first step of a drag comes after the playhead stood still, and more follow.
  const bool dragged = p.playhead_dragged_at && at - *p.playhead_dragged_at < kPlayReadySettle;
  const bool stood_still = !dragged && (!p.ready_looked_at || at - *p.ready_looked_at >= kPlayReadySettle);
  p.ready_looked = looked;
  p.ready_looked_at = at;
  if (stood_still && !(p.scrub && p.scrub->active)) {
    make_play_ready(cx);
    return;
  }
  cx.spawn([looked](gui::WeakEntity<EditorView> s, gui::AsyncApp a) { return settle_task(std::move(s), std::move(a), looked); })
      .detach();
}

namespace {

// What Play from the playhead as it stands would ask of each part.
struct PlayedNow {
  std::optional<preview::VideoRequest> screen, camera;
  std::optional<preview::AudioRequest> sound;
  ReadyKeys keys;
};

PlayedNow played_now(const EditorView& v) {
  PlayedNow out;
  const std::uint64_t head = v.play_from_ms();
  out.screen = v.played_screen_request(head);
  out.camera = v.played_camera_request(head);
  out.sound = v.played_audio_request(head);
  if (out.sound)
    if (auto args = preview::audio_args(*out.sound)) out.keys.sound_args = std::move(*args);
  if (out.screen) out.keys.screen = preview::played_key(*out.screen);
  if (out.camera) out.keys.camera = preview::played_key(*out.camera);
  return out;
}

}  // namespace

ReadyKeys EditorView::ready_keys() const { return played_now(*this).keys; }

void EditorView::playhead_dragged() { playback_state->playhead_dragged_at = now(); }

void EditorView::playhead_key_stepped(const std::string& key, bool repeat) {
  playback_state->step_key = key;
  if (repeat) playhead_dragged();
}

void EditorView::key_let_go(const std::string& key, Cx& cx) {
  if (playback_state->step_key != key) return;
  playback_state->step_key.reset();
  playhead_let_go(cx);
}

void EditorView::playhead_let_go(Cx& cx) {
  PlaybackState& p = *playback_state;
  p.playhead_dragged_at.reset();
  if (playing || !project || duration_ms == 0 || (p.scrub && p.scrub->active)) return;
  // Looked at now: the settle after the drag's last moves finds it done.
  p.ready_looked = std::pair{preview_generation, p.edits_saved};
  p.ready_looked_at = now();
  make_play_ready(cx);
}

void EditorView::make_play_ready(Cx&) {
  if (playing || !project || export_state->exporting || export_state->export_size_sampling) return;
  PlaybackState& p = *playback_state;
  PlayedNow played = played_now(*this);
  // Kept where it is still what Play would start.
  if (p.ready && p.ready->fits(played.keys)) return;
  p.ready.reset();
  ReadyPlay ready;
  // The sound's mix first: its first samples, which Play's picture waits
  // for, come last of all (ffmpeg's own start takes most of the time).
  if (!played.keys.sound_args.empty()) {
    if (auto held = preview::spawn_audio(*played.sound, true)) {
      ready.sound.audio = std::move(*held);
      ready.sound_args = std::move(played.keys.sound_args);
    } else {
      diag::log("play ready: the sound: " + held.error());
    }
  }
  // Its streams' frames are of a generation of their own, which Play makes
  // the preview's: a still started meanwhile takes one past it.
  if (played.screen || played.camera) ready.generation = p.generation_ahead = fresh_generation();
  if (played.screen) {
    preview::VideoRequest& screen = *played.screen;
    screen.generation = ready.generation;
    const auto [w, h] = played_screen_size(stage_state().screen_drawn, p.preview_size);
    screen.size = ready.screen_size = std::make_shared<preview::StreamSize>(w, h);
    screen.due_ms = ready.screen_due = std::make_shared<std::atomic<std::uint64_t>>(0);
    ready.screen.emplace(preview::start_video(screen), "screen");
    ready.screen_key = played.keys.screen;
  }
  if (played.camera) {
    played.camera->generation = ready.generation;
    ready.camera.emplace(preview::start_video(*played.camera), "camera");
    ready.camera_key = played.keys.camera;
  }
  diag::log(fmt::format("play ready: from {} ms ({}{}{})", play_from_ms(), ready.screen ? "screen" : "no screen",
                        ready.camera ? ", camera" : "", ready.sound.audio ? ", sound" : ""));
  p.ready = std::move(ready);
}

}  // namespace pivra::editor
