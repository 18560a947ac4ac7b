// Paused, the playback kept ready for Play: after a move or an edit the
// played streams' decoding processes start from where Play would start and
// decode their first frames into their rings, and the sound's mix starts
// with its stream open and filled but held. A seek or an edit that comes
// after the playhead has stood still for kPlayReadySettle starts them at
// once, so that a Play soon after it finds them under way; a move that
// follows another sooner (a drag, held arrow keys, a scrub) waits until the
// playhead has stood still that long. Play (start_preview) takes each part
// whose request it still makes; an edit or a move meanwhile makes the next
// look start the parts it changed again. At rest each part waits on a pipe
// or a full buffer and wakes for nothing.

#include <fmt/format.h>

#include "base/diag.h"
#include "gui/task.h"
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

void EditorView::keep_play_ready(Cx& cx) {
  PlaybackState& p = *playback_state;
  const std::pair looked{preview_generation, p.edits_saved};
  if (playing || !project || duration_ms == 0 || p.ready_looked == looked) return;
  const Instant at = now();
  const bool stood_still = !p.ready_looked_at || at - *p.ready_looked_at >= kPlayReadySettle;
  p.ready_looked = looked;
  p.ready_looked_at = at;
  if (stood_still && !(p.scrub && p.scrub->active)) {
    make_play_ready(cx);
    return;
  }
  cx.spawn([looked](gui::WeakEntity<EditorView> s, gui::AsyncApp a) { return settle_task(std::move(s), std::move(a), looked); })
      .detach();
}

void EditorView::make_play_ready(Cx&) {
  if (playing || !project) return;
  PlaybackState& p = *playback_state;
  const std::uint64_t head = play_from_ms();
  std::optional<preview::VideoRequest> screen = played_screen_request(head);
  std::optional<preview::VideoRequest> camera = played_camera_request(head);
  const std::optional<preview::AudioRequest> sound = played_audio_request(head);
  std::vector<std::string> sound_args;
  if (sound)
    if (auto args = preview::audio_args(*sound)) sound_args = std::move(*args);
  const auto screen_key = screen ? std::optional(preview::played_key(*screen)) : std::nullopt;
  const auto camera_key = camera ? std::optional(preview::played_key(*camera)) : std::nullopt;
  // Kept where it is still what Play would start; its frames stay of the
  // generation after the one now, which Play's start makes the preview's.
  const std::uint64_t generation = preview_generation + 1;
  if (p.ready && p.ready->generation == generation && p.ready->screen_key == screen_key &&
      p.ready->camera_key == camera_key && p.ready->sound_args == sound_args)
    return;
  p.ready.reset();
  ReadyPlay ready;
  ready.generation = generation;
  if (screen) {
    screen->generation = generation;
    const auto [w, h] = played_screen_size(stage_state().screen_drawn, p.preview_size);
    screen->size = ready.screen_size = std::make_shared<preview::StreamSize>(w, h);
    screen->due_ms = ready.screen_due = std::make_shared<std::atomic<std::uint64_t>>(0);
    ready.screen.emplace(preview::start_video(*screen), "screen");
    ready.screen_key = screen_key;
  }
  if (camera) {
    camera->generation = generation;
    ready.camera.emplace(preview::start_video(*camera), "camera");
    ready.camera_key = camera_key;
  }
  if (!sound_args.empty()) {
    if (auto held = preview::spawn_audio(*sound, true)) {
      ready.sound.audio = std::move(*held);
      ready.sound_args = std::move(sound_args);
    } else {
      diag::log("play ready: the sound: " + held.error());
    }
  }
  diag::log(fmt::format("play ready: from {} ms ({}{}{})", head, ready.screen ? "screen" : "no screen",
                        ready.camera ? ", camera" : "", ready.sound.audio ? ", sound" : ""));
  p.ready = std::move(ready);
}

}  // namespace pivra::editor
