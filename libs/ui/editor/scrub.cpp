// Scrubbing: following a dragged playhead with its still frame and a short
// stretch of sound, and the scrub record the tick drains.

#include <algorithm>

#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::scrub_to(std::uint64_t ms, Cx& cx) { set_playhead(ms, cx); }

void EditorView::stop_scrub() {
  auto s = std::exchange(scrub, std::nullopt);
  if (!s) return;
  preview::kill(s->video);
  preview::kill_audio(s->audio);
  if (s->image) retired_screen_frames.push_back(std::move(*s->image));
}

bool EditorView::drain_scrub() {
  if (!scrub) return false;
  bool changed = false;
  if (scrub->frames) {
    auto taken = preview::take_frame(*scrub->frames, false, 0);
    if (auto* f = std::get_if<preview::PreviewFrame>(&taken)) {
      changed = true;
      if (f->pixels.size() >= static_cast<std::size_t>(f->width) * f->height * 4) {
        if (scrub->image) retired_screen_frames.push_back(std::move(*scrub->image));
        scrub->image = gui::RenderImage::from_bgra(static_cast<int>(f->width), static_cast<int>(f->height),
                                                  f->pixels.data());
      }
    } else if (std::holds_alternative<preview::StreamEnded>(taken)) {
      scrub->frames.reset();
      scrub->active = false;
      preview::kill(scrub->video);
      changed = true;
    }
  }
  if (scrub->audio && scrub->audio->child) {
    if (!scrub->audio_status) {
      if (auto st = scrub->audio->child->try_wait(); st && *st) scrub->audio_status = **st;
    }
    if (scrub->audio_status) {
      preview::kill_audio(scrub->audio);
      scrub->active = false;
      changed = true;
    }
  }
  if (!scrub->active && !scrub->frames && !scrub->audio && !scrub->image) {
    scrub.reset();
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
