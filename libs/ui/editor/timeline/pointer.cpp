// The timeline's pointer handlers: presses on the ruler, the lanes and the
// clip chips, the clip slide, the transition stretch, the resize handle,
// the press that gives the keyboard back to the editor, and files dropped
// on the lanes. Every handler changes the view, then asks it to redraw.
//
// A drag is one undo step: its press takes the snapshot, its moves change
// the edit without settling it, its release saves (which settles it).

#include <algorithm>
#include <cmath>

#include "base/diag.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "gui/task.h"
#include "i18n/manager.h"
#include "model/project/clip_ops.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/import.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/timeline_state.h"

namespace pivra::editor {

namespace fs = std::filesystem;

namespace {

const Clips& clips_of(const EditorView& v) {
  static const project::EditItems<project::TimelineClip> none;
  return v.project ? v.project->edit.clips : none;
}

// A drag's release: its state gone and the edit saved, which settles the
// drag's one undo step; a release without a drag saves nothing.
template <class Drag>
void end_drag(EditorView& v, std::optional<Drag>& drag, Cx& cx) {
  if (drag) {
    drag.reset();
    v.save_edit();
  }
  cx.notify();
}

std::uint64_t nearest_of(float f, std::uint64_t total) {
  const float x = std::clamp(f, 0.0f, 1.0f) * static_cast<float>(total);
  return static_cast<std::uint64_t>(std::lround(x));
}

// The blade: the clip under t split there, playback paused on the cut.
void split_at(EditorView& v, std::uint64_t t, Cx& cx) {
  v.playhead_ms = std::min(t, v.duration_ms);
  v.split_at_playhead();
  v.playing = false;
  v.playhead_ms = std::min(t, v.duration_ms);
  v.play_started_at.reset();
  v.start_preview(false, cx);
}

}  // namespace

std::uint64_t source_time_at(const EditorView& v, float window_x) {
  return source_time_at_fraction(clips_of(v), v.timeline_fraction_at(window_x), v.duration_ms);
}

void seek_playing(EditorView& v, std::uint64_t t, Cx& cx) {
  v.hint_hidden() = true;
  v.playhead_ms = std::min(t, v.duration_ms);
  if (v.playing) {
    v.play_started_at = v.now();
    v.play_start_ms = v.playhead_ms;
  } else {
    v.play_started_at.reset();
  }
  v.start_preview(v.playing, cx);
}

void scrub_at_pointer(EditorView& v, float window_x, Cx& cx) {
  v.clear_interaction();
  v.playhead_dragged();
  const std::uint64_t t = source_time_at(v, window_x);
  if (v.timeline_state->scrub_tool)
    v.scrub_to(t, cx);
  else v.set_playhead(t, cx);
  cx.notify();
}

void on_ruler_press(EditorView& v, float window_x, Cx& cx) {
  v.clear_interaction();
  const std::uint64_t t = source_time_at(v, window_x);
  if (v.timeline_state->blade_tool)
    split_at(v, t, cx);
  else if (v.timeline_state->scrub_tool)
    v.scrub_to(t, cx);
  else seek_playing(v, t, cx);
  cx.notify();
}

// ---------------------------------------------------------------- clips

void on_clip_press(EditorView& v, std::size_t index, float window_x, gui::Window& window, Cx& cx) {
  window.focus(v.focus_handle);
  v.timeline_state->timeline_has_focus = true;
  v.clear_interaction();
  v.tracks_popover_open = false;
  v.clear_item_selections();
  v.selected_clip = index;
  const std::uint64_t t = source_time_at(v, window_x);
  if (v.timeline_state->blade_tool) {
    split_at(v, t, cx);
  } else {
    v.clip_menu.reset();
    v.clip_menu_state = 2;
    if (v.timeline_state->scrub_tool) {
      v.scrub_to(t, cx);
    } else {
      const Clips& clips = clips_of(v);
      if (v.project && clips.size() >= 2 && index < clips.size()) {
        // A slide starts paused, from copies of what it moves.
        const std::uint64_t total = timeline_total(clips);
        v.pointer_state->clip_drag = ClipDrag{clips, v.project->edit.transitions, clips[index].id,
                               nearest_of(v.timeline_fraction_at(window_x), total), total};
        v.selected_clip = index;
        v.playing = false;
        v.snapshot_for_undo();
      }
      seek_playing(v, t, cx);
    }
  }
  cx.notify();
}

void on_clip_slide_move(EditorView& v, float window_x, Cx& cx) {
  if (!v.pointer_state->clip_drag) return;
  const ClipDrag& drag = *v.pointer_state->clip_drag;
  v.playhead_dragged();
  const std::int64_t delta = static_cast<std::int64_t>(nearest_of(v.timeline_fraction_at(window_x), drag.total_ms)) -
                             static_cast<std::int64_t>(drag.grab_ms);
  if (v.project) {
    project::EditDecision& e = v.project->edit;
    e.clips = drag.clips;
    e.transitions = drag.transitions;
    (void)project::slide_clip_overwrite(e.clips.edit(), e.transitions.edit(), drag.clip_id, delta);
    std::optional<std::uint64_t> target;
    for (std::size_t i = 0; i < e.clips.size(); ++i) {
      if (e.clips[i].id != drag.clip_id) continue;
      v.selected_clip = i;
      if (delta < 0) target = e.clips[i].start_ms;
      else if (delta > 0) target = e.clips[i].end_ms > 0 ? e.clips[i].end_ms - 1 : 0;
      break;
    }
    if (v.selected_cut && *v.selected_cut + 1 >= e.clips.size()) v.selected_cut.reset();
    if (target) v.set_playhead(std::min(*target, v.duration_ms), cx);
  }
  cx.notify();
}

void on_clip_release(EditorView& v, Cx& cx) {
  const bool slid = v.pointer_state->clip_drag.has_value();
  end_drag(v, v.pointer_state->clip_drag, cx);
  // The slide moved the playhead with the clip: it stands there now.
  if (slid) v.playhead_let_go(cx);
}

void on_clip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx& cx) {
  v.clear_interaction();
  v.timeline_state->blade_tool = false;
  v.timeline_state->scrub_tool = false;
  v.last_scrub_at().reset();
  v.clear_item_selections();
  v.selected_clip = index;
  v.clip_menu = MenuAt{index, at};
  seek_playing(v, source_time_at(v, at.x), cx);
  cx.notify();
}

// ---------------------------------------------------------------- transitions

void on_transition_press(EditorView& v, std::size_t boundary, Cx& cx) {
  v.selected_cut = boundary;
  v.inspector_tab = InspectorTab::Transition;
  v.transition_popover.reset();
  cx.notify();
}

void on_transition_right_press(EditorView& v, std::size_t boundary, gui::Point at, Cx& cx) {
  v.clear_interaction();
  v.selected_cut = boundary;
  v.inspector_tab = InspectorTab::Transition;
  v.transition_popover.reset();
  v.cut_menu = MenuAt{boundary, at};
  cx.notify();
}

void on_transition_click(EditorView& v, std::size_t boundary, Cx& cx) {
  v.transition_popover = boundary;
  cx.notify();
}

namespace {
project::ClipTransition* transition_at(EditorView& v, std::size_t boundary) {
  return v.project ? editor::transition_at(v.project->edit, boundary) : nullptr;
}
// Where the pointer is on the output timeline (the clips end to end in
// play order), in ms: a stretch measures its travel there, so that it
// follows the pointer over clips played out of source order.
std::uint64_t output_ms_at(const EditorView& v, float window_x) {
  return nearest_of(v.timeline_fraction_at(window_x), timeline_total(clips_of(v)));
}
}  // namespace

void on_transition_edge_press(EditorView& v, std::size_t boundary, bool right_edge, float window_x, Cx& cx) {
  if (const project::ClipTransition* t = transition_at(v, boundary)) {
    v.pointer_state->transition_drag = TransitionDrag{boundary, t->duration_ms, output_ms_at(v, window_x), right_edge};
    v.selected_cut = boundary;
    v.inspector_tab = InspectorTab::Transition;
    v.transition_popover.reset();
    v.snapshot_for_undo();
  }
  cx.notify();
}

void on_transition_edge_move(EditorView& v, float window_x, Cx& cx) {
  if (!v.pointer_state->transition_drag || !v.project) return;
  const TransitionDrag& drag = *v.pointer_state->transition_drag;
  // The transition sits across its cut: an edge pulled outwards lengthens it twice the pointer's travel.
  std::int64_t d = 2 * (static_cast<std::int64_t>(output_ms_at(v, window_x)) - static_cast<std::int64_t>(drag.grab_ms));
  if (!drag.right_edge) d = -d;
  const std::int64_t wanted = static_cast<std::int64_t>(drag.duration_at_press) + d;
  if (wanted < 1) return;
  if (project::ClipTransition* t = transition_at(v, drag.boundary)) {
    t->duration_ms = clamp_transition_ms(v.project->edit, drag.boundary, static_cast<std::uint64_t>(wanted));
  }
  v.save_edit();
  cx.notify();
}

void on_transition_edge_release(EditorView& v, Cx& cx) {
  // Every left release in the lane comes here: only one that ends a stretch settles anything.
  if (!v.pointer_state->transition_drag) return;
  v.pointer_state->transition_drag.reset();
  v.commit_undo_snapshot();
  cx.notify();
}

// ---------------------------------------------------------------- the segment lanes

// A press a chip of the lane took (it cannot stop the press without
// losing its drag) adds nothing.
void on_zoom_lane_press(EditorView& v, float window_x, Cx& cx) {
  if (std::exchange(v.chip_presses->zoom_press, std::nullopt)) return;
  v.clear_interaction();
  v.add_zoom_at(source_time_at(v, window_x));
  cx.notify();
}

void on_overlay_lane_press(EditorView& v, float window_x, Cx& cx) {
  if (std::exchange(v.chip_presses->overlay_press, std::nullopt)) return;
  v.clear_interaction();
  const std::uint64_t t = source_time_at(v, window_x);
  using M = overlay::OverlayMode;
  const M mode = v.overlay_tool == M::mask || v.overlay_tool == M::mosaic || v.overlay_tool == M::blur ? v.overlay_tool
                                                                                                       : M::blur;
  v.add_overlay_at(t, mode, std::nullopt, cx);
  cx.notify();
}

void on_transform3d_lane_press(EditorView& v, float window_x, Cx& cx) {
  if (std::exchange(v.chip_presses->transform3d_press, std::nullopt)) return;
  v.clear_interaction();
  v.add_transform3d_at(source_time_at(v, window_x), cx);
  cx.notify();
}

void on_camera_lane_press(EditorView& v, float window_x, Cx& cx) {
  if (std::exchange(v.chip_presses->camera_layout_press, std::nullopt)) return;
  v.clear_interaction();
  v.add_camera_layout_at(source_time_at(v, window_x), cx);
  cx.notify();
}

void on_camera_lane_right_press(EditorView& v, Cx& cx) {
  v.clear_interaction();
  v.toggle_camera(cx);
}

// ---------------------------------------------------------------- the segment chips

void on_overlay_segment_press(EditorView& v, std::size_t index, float window_x, Cx& cx) {
  v.clear_interaction();
  v.playing = false;
  v.begin_overlay_drag(index, DragEdge::Move, window_x);
  if (v.project && index < v.project->edit.overlays.size()) seek_playing(v, v.project->edit.overlays[index].start_ms, cx);
  cx.notify();
}

std::uint64_t camera_layout_steady_middle(const camera_layout::CameraLayoutSegment& s) {
  const std::uint64_t e = std::max(base::add_sat(s.start_ms, 1), s.end_ms);
  const std::uint64_t lo = std::min(e - 1, base::add_sat(s.start_ms, s.transition_in_ms));
  const std::uint64_t hi = std::max(lo, e > s.transition_out_ms ? e - s.transition_out_ms : 0);
  return lo + (hi - lo) / 2;
}

// A press on a camera layout or a 3D segment keeps playback running from
// the segment, though starting the drag stops it: the user watches the
// segment's effect play.
void on_camera_layout_segment_press(EditorView& v, std::size_t index, float window_x, Cx& cx) {
  v.clear_interaction();
  const bool was_playing = v.playing;
  v.begin_camera_layout_drag(index, DragEdge::Move, window_x);
  v.playing = was_playing;
  if (v.project && index < v.project->edit.camera_layouts.size()) {
    seek_playing(v, camera_layout_steady_middle(v.project->edit.camera_layouts[index]), cx);
  }
  cx.notify();
}

void on_transform3d_segment_press(EditorView& v, std::size_t index, float window_x, Cx& cx) {
  v.clear_interaction();
  const bool was_playing = v.playing;
  v.begin_segment_drag(index, DragEdge::Move, window_x);
  v.playing = was_playing;
  if (v.project && index < v.project->edit.transform3d.size()) {
    const auto& s = v.project->edit.transform3d[index];
    seek_playing(v, s.start_ms + (std::max(s.end_ms, base::add_sat(s.start_ms, 1)) - s.start_ms) / 2, cx);
  }
  cx.notify();
}

void skip_back(EditorView& v, Cx& cx) {
  v.clear_interaction();
  seek_playing(v, v.playhead_ms > 3000 ? v.playhead_ms - 3000 : 0, cx);
  cx.notify();
}

void skip_forward(EditorView& v, Cx& cx) {
  v.clear_interaction();
  seek_playing(v, std::min(base::add_sat(v.playhead_ms, 3000), v.duration_ms), cx);
  cx.notify();
}

namespace {
// A clip menu choice: the value set, saved; playback (when running) picks
// the change up from where it is.
void choose_clip_value(EditorView& v, std::size_t index, float project::TimelineClip::*field, float value, Cx& cx) {
  if (v.project) {
    v.snapshot_for_undo();  // one undo step
    if (index < v.project->edit.clips.size()) v.project->edit.clips.edit(index).*field = value;
    v.save_edit();
  }
  v.clear_interaction();
  if (v.playing) {
    v.play_started_at = v.now();
    v.play_start_ms = v.playhead_ms;
    v.start_preview(true, cx);
  }
  cx.notify();
}
}  // namespace

void choose_clip_speed(EditorView& v, std::size_t index, float speed, Cx& cx) {
  choose_clip_value(v, index, &project::TimelineClip::speed, speed, cx);
}
void choose_clip_volume(EditorView& v, std::size_t index, float volume, Cx& cx) {
  choose_clip_value(v, index, &project::TimelineClip::volume, volume, cx);
}

void end_segment_drag(EditorView& v, std::optional<SegmentDrag>& drag, Cx& cx) { end_drag(v, drag, cx); }

// ---------------------------------------------------------------- the resize handle

// The height the handle sets is the one an edit may hold.
static_assert(kMaxTimelineHeight == float(project::edit_range::kTimelineWellHeight.max));

void on_resize_press(EditorView& v, float window_y, float viewport_height, Cx& cx) {
  v.clear_interaction();
  v.timeline_state->timeline_resize_drag =
      AnchoredDrag{{0, window_y}, lanes_height(viewport_height, v.timeline_well_h), {}};
  cx.notify();
}

void on_resize_move(EditorView& v, float window_y, float viewport_height, Cx& cx) {
  if (!v.timeline_state->timeline_resize_drag) return;
  // Up makes the lanes taller; the height is held as the lanes are drawn
  // (in whole points, within their clamp for this window).
  const AnchoredDrag& drag = *v.timeline_state->timeline_resize_drag;
  v.timeline_well_h = lanes_height(viewport_height, std::max(drag.start + drag.pointer.y - window_y, kMinTimelineHeight));
  cx.notify();
}

void on_resize_release(EditorView& v, Cx& cx) { end_drag(v, v.timeline_state->timeline_resize_drag, cx); }

// ---------------------------------------------------------------- the panel

void on_timeline_panel_press(EditorView& v, gui::Window& window, Cx& cx) {
  v.commit_inline_edit();
  if (auto typed = std::exchange(v.hex_color_input, std::nullopt);
      typed && v.hex_color_target) {
    v.set_target_color(*v.hex_color_target, *typed);
  }
  v.set_inspector_focus(std::nullopt);
  v.marked_range.reset();
  v.canvas_zoom_active() = false;
  window.focus(v.focus_handle);
  cx.notify();
}

void on_files_dropped(EditorView& v, const std::vector<fs::path>& paths, Cx& cx) {
  import_paths(v, paths, ImportMode::Drop, cx);
}

}  // namespace pivra::editor
