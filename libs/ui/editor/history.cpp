// Saving the edit, and the edit history around it: every change of the edit
// decision is an undo snapshot, the change, then save_edit. Also the
// automatic zooms derived again from the recorded events.

#include "base/diag.h"
#include "analysis/auto_zoom.h"
#include "i18n/manager.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor {

void EditorView::save_edit() {
  if (project) {
    project::ViewState& vs = project->edit.view;
    vs.playhead_ms = playhead_ms;
    vs.loop_enabled = loop_enabled;
    vs.qorm_enabled = qorm_enabled;
    vs.playback_rate = playback_rate;
    vs.preview_quality = preview_quality;
    vs.timeline_zoom = static_cast<double>(timeline_zoom);
    vs.show_overlays = show_overlays;
    vs.show_brolls = show_brolls;
    vs.show_markers = show_markers;
    vs.timeline_well_h = timeline_well_h;
    if (auto saved = project->save_edit(); !saved) show_toast_text(saved.error(), true);
  }
  // A gesture that saves at every step makes one undo entry, settled at the
  // first save after it ends.
  const bool gesture = zoom_drag || overlay_segment_drag || layer_drag || pip_drag || canvas_pan || transition_drag ||
                       clip_drag || segment_drag_b || segment_drag_c;
  if (!gesture) commit_undo_snapshot();
}

zoom::Rederived derive_zooms(const project::Project& project, const std::vector<store::CaptureEvent>& interactions,
                             const std::vector<store::CursorPoint>& cursor_path, std::uint64_t epoch_ms,
                             std::uint64_t duration_ms) {
  std::vector<store::CaptureEvent> events = interactions;
  events.reserve(events.size() + cursor_path.size());
  for (const store::CursorPoint& p : cursor_path) events.push_back(store::CaptureEvent::cursor_move(p.t_ms, p.x, p.y));
  std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.t_ms < b.t_ms; });
  std::erase_if(events, [epoch_ms](const store::CaptureEvent& e) { return e.t_ms < epoch_ms; });
  for (auto& e : events) e.t_ms -= epoch_ms;
  const project::EditDecision& edit = project.edit;
  return zoom::rederive_with(events, project.manifest.capture_rect, duration_ms,
                             zoom::ZoomTuning::from_style(edit.auto_zoom_style), edit.zooms);
}

void EditorView::rederive_auto_zooms(bool report) {
  if (!project) return;
  zoom::Rederived fresh = derive_zooms(*project, interactions, cursor_path, media_epoch_ms(), duration_ms);
  project->edit.zooms = std::move(fresh.segments);
  if (report) {
    show_toast_text(manager::translate("editor-zoom-updated", {{"updated", manager::number(fresh.auto_count)},
                                                               {"kept", manager::number(fresh.manual_count)}}),
                    false);
  }
  save_edit();
}

// ---- the edit history

namespace {
// Whether two edits differ in what undo restores: the view record (the
// playhead, the zoom of the timeline, the switches) moves without making
// an undo step.
bool same_content(const project::EditDecision& a, const project::EditDecision& b) {
  project::EditDecision b_as_a = b;
  b_as_a.view = a.view;
  return a == b_as_a;
}
}  // namespace

void EditorView::snapshot_for_undo() {
  commit_undo_snapshot();
  if (!project) return;
  undo_stack.push_back(project->edit);
  undo_pending = true;
}

void EditorView::commit_undo_snapshot() {
  if (!std::exchange(undo_pending, false) || undo_stack.empty()) return;
  if (!project || same_content(undo_stack.back(), project->edit)) {
    undo_stack.pop_back();  // nothing changed: no undo step
    return;
  }
  redo_stack.clear();
  if (undo_stack.size() > kUndoLimit) undo_stack.erase(undo_stack.begin(), undo_stack.end() - kUndoLimit);
  save_history();
}

// Filled in with the undo and redo commands.
void EditorView::save_history() {}
void EditorView::undo() { diag::log("op: undo"); }
void EditorView::redo() { diag::log("op: redo"); }
void EditorView::rederive_zooms_undoable() {}
void EditorView::transition_handles(Cx&) {}

}  // namespace pivra::editor
