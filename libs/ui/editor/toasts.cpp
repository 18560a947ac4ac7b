// The small routines almost every editor operation calls: the status toast,
// the reset of transient pointer and dialog state that each pointer handler
// performs first, select-all in the active text input, the camera
// placement in effect, the clean-up after a clip disappears, and the
// frame-step seek.

#include <algorithm>

#include "base/utf8.h"
#include "ui/editor/dialogs/export_state.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/editor_view.h"
#include "ui/editor/markers.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline_math.h"
#include "ui/editor/toast_state.h"
#include "ui/toolkit/reading_time.h"

namespace pivra::editor {

void EditorView::show_toast_text(std::string text, bool is_error) {
  if (auto& told = toast_state->save_notice_at) {
    if (!is_error && now() - *told < kSaveNoticeHold) return;
    told.reset();
  }
  toast_state->toast_text = std::move(text);
  toast_state->toast_is_error = is_error;
  toast_state->toast_shown_at = now();
  // A long one (the keys an opened edit brought into range) stays to be read.
  toast_state->toast_duration =
      toolkit::reading_time(*toast_state->toast_text, is_error ? std::chrono::milliseconds(kErrorToast)
                                                                : std::chrono::milliseconds(kToast));
  toast_state->toast_hovered = false;
  toast_state->toast_copied = false;
  toast_state->toast_action.reset();
}

void EditorView::show_save_notice(std::string text) {
  show_toast_text(std::move(text), true);
  toast_state->save_notice_at = now();
}

std::optional<std::string>& EditorView::toast_text() { return toast_state->toast_text; }
const std::optional<std::string>& EditorView::toast_text() const { return toast_state->toast_text; }
bool EditorView::toast_is_error() const { return toast_state->toast_is_error; }

void EditorView::clear_interaction() {
  for (auto* press : {&chip_presses->zoom_press, &chip_presses->overlay_press, &chip_presses->cue_press,
                      &chip_presses->broll_press, &chip_presses->cut_press,
                      &chip_presses->transform3d_press, &chip_presses->camera_layout_press})
    press->reset();
  for (auto* menu : {&clip_menu, &cut_menu, &zoom_menu,
                     &overlay_menu, &caption_menu, &marker_menu})
    menu->reset();
  clip_menu_state = 2;
  for (auto* at : {&sys_track_menu, &mic_track_menu})
    at->reset();
  set_inspector_focus(std::nullopt);
  marked_range.reset();
  inline_edit.reset();
  hex_color_input.reset();
  // Text typed into an overlay is kept, not lost to the click that ends the typing.
  if (overlay_text_input) edit_overlay_text_key("enter", false);
  let_go_of_inspector();
  // A label typed into the Markers tab is kept, not lost to the click that ends the typing.
  if (!marker_ui->marker_dialog) commit_marker_text(*this);
  ai_input_active = false;
  palette_open = false;
  export_state->export_dialog_open = false;
  export_state->export_res_menu_open = export_state->export_fps_menu_open = export_state->export_fmt_menu_open =
      export_state->export_quality_menu_open = false;
  export_state->export_name_editing = false;
  file_menu_open = rate_menu_open = quality_menu_open = tracks_popover_open = layers_menu_open = false;
  aspect_menu_open() = scale_menu_open() = annotate_emoji_open() = false;
  transition_duration_menu_open = false;
  transition_popover.reset();
  marker_ui->marker_kind_menu_open = false;
  toast_state->toast_hovered = false;
}

void EditorView::clear_item_selections() {
  for (auto* one : {&selected_zoom, &selected_overlay, &selected_marker, &selected_broll, &selected_camera_layout,
                    &selected_transform3d, &selected_clip})
    one->reset();
  selected_overlays.clear();
}

void EditorView::select_all_text() {
  const std::string* text = active_text_input();
  if (!text) return;
  const std::uint64_t n = base::utf8_char_count(*text);
  // The hex field's "#" stays out of the selection.
  text_selection = hex_color_input && text == &*hex_color_input
                       ? TextSelection{1, std::max<std::uint64_t>(n, 1)}
                       : TextSelection{0, n};
}

project::PipPlacement EditorView::current_camera_placement() const {
  const auto corner_anchor = [](project::PipCorner c) {
    switch (c) {
      case project::PipCorner::top_left: return project::PipAnchor::top_left;
      case project::PipCorner::top_right: return project::PipAnchor::top_right;
      case project::PipCorner::bottom_left: return project::PipAnchor::bottom_left;
      case project::PipCorner::bottom_right: break;
    }
    return project::PipAnchor::bottom_right;
  };
  if (!project) return project::PipPlacement{};
  const project::EditDecision& e = project->edit;
  if (auto i = current_clip()) {
    const project::TimelineClip& clip = e.clips[*i];
    if (clip.camera_placement) return *clip.camera_placement;
    if (clip.camera_corner) return project::PipPlacement{corner_anchor(*clip.camera_corner), std::nullopt};
  }
  if (e.camera_pip.placement) return *e.camera_pip.placement;
  return project::PipPlacement{corner_anchor(e.camera_pip.corner), std::nullopt};
}

void EditorView::forget_clip_index(std::size_t index) {
  if (project) {
    auto& transitions = project->edit.transitions;
    base::erase_if(transitions, [index](const project::ClipTransition& t) { return t.boundary == index; });
    for (auto& t : transitions.edit())
      if (t.boundary > index) --t.boundary;
  }
  if (selected_cut == index) selected_cut.reset();
  transition_frames.clear();
}

void EditorView::step_to(std::uint64_t ms, Cx& cx) {
  playhead_ms = std::min(ms, duration_ms);
  if (playing) {
    play_started_at = now();
    play_start_ms = playhead_ms;
  } else {
    play_started_at.reset();
  }
  start_preview(playing, cx);
}

}  // namespace pivra::editor
