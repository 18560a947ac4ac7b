// The view's narrow accessors of playback's state: what the sources that
// do not include playback_state.h read and set of it.

#include "ui/editor/playback_state.h"

#include "ui/editor/editor_view.h"

namespace pivra::editor {

std::optional<Image>& EditorView::screen_frame() { return playback_state->screen_frame; }
const std::optional<Image>& EditorView::screen_frame() const { return playback_state->screen_frame; }
std::optional<Image>& EditorView::camera_frame() { return playback_state->camera_frame; }
const std::optional<Image>& EditorView::camera_frame() const { return playback_state->camera_frame; }
std::pair<std::uint32_t, std::uint32_t>& EditorView::preview_size() { return playback_state->preview_size; }
const std::pair<std::uint32_t, std::uint32_t>& EditorView::preview_size() const { return playback_state->preview_size; }
std::optional<Instant>& EditorView::last_scrub_at() { return playback_state->last_scrub_at; }
const std::optional<Instant>& EditorView::last_scrub_at() const { return playback_state->last_scrub_at; }
std::uint64_t EditorView::screen_frames_shown() const { return playback_state->screen_frames_shown; }
const std::optional<std::uint64_t>& EditorView::screen_frame_ms() const { return playback_state->screen_frame_ms; }
bool EditorView::preview_restart_pending() const { return playback_state->preview_restart_pending; }
const std::optional<preview::FrameStream>& EditorView::screen_frames() const { return playback_state->screen_frames; }
const std::shared_ptr<preview::StreamSize>& EditorView::screen_stream_size() const { return playback_state->screen_stream_size; }

}  // namespace pivra::editor
