// Clip editing: the editor's runner of the project's edit commands (the
// same commands the assistant's tools send), the split and the two trims
// at the playhead built on it, and the camera placement of one clip.

#include <algorithm>

#include "base/diag.h"
#include "i18n/manager.h"
#include "model/commands/apply.h"
#include "model/project/clip_ops.h"
#include "ui/editor/editor_view.h"

namespace pivra::editor {

namespace {

// A recording without clips yet is one clip over the whole media.
void add_whole_media_clip(EditorView& v) {
  if (!v.project || !v.project->edit.clips.empty() || v.duration_ms == 0) return;
  v.project->edit.clips.push_back(project::TimelineClip{1, 0, v.duration_ms, 1.0f, 1.0f, {}, {}, false});
}

// The clip at the playhead after a cut: the one holding it, else the last
// one ending at or before it (walking back), else the first.
std::optional<std::size_t> clip_at_after_cut(const project::Clips& clips, std::uint64_t t) {
  for (std::size_t i = 0; i < clips.size(); ++i)
    if (clips[i].start_ms <= t && t < clips[i].end_ms) return i;
  for (std::size_t i = clips.size(); i-- > 0;)
    if (clips[i].start_ms < t || clips[i].end_ms <= t) return i;
  if (!clips.empty()) return 0;
  return std::nullopt;
}

// The playhead edits: one command at the playhead, a toast either way.
struct PlayheadCut {
  command::Command (*command)(command::TimeMs);
  const char* done;
  const char* need;
};
constexpr PlayheadCut kSplit{&command::Command::timeline_split, "editor-clip-split", "editor-split-need-playhead"};
constexpr PlayheadCut kTrimAfter{&command::Command::timeline_trim_after, "editor-clip-trim-after", "editor-trim-after-need"};
constexpr PlayheadCut kTrimBefore{&command::Command::timeline_trim_before, "editor-clip-trim-before",
                                  "editor-trim-before-need"};

void cut_at_playhead(EditorView& v, const PlayheadCut& cut) {
  if (!v.project) return;
  add_whole_media_clip(v);
  if (v.run_command(cut.command(command::TimeMs{v.playhead_ms, command::TimeClock::source}))) {
    const project::Clips& clips = v.project->edit.clips;
    v.selected_clip = clip_at_after_cut(clips, v.playhead_ms);
    // A selected cut stays one that exists.
    if (v.selected_cut && *v.selected_cut + 1 >= clips.size())
      v.selected_cut = clips.size() >= 2 ? std::optional<std::size_t>(clips.size() - 2) : std::nullopt;
    v.show_toast_text(manager::t(cut.done), false);
  } else {
    // Replaces the error toast the runner may have shown: one slot.
    v.show_toast_text(manager::t(cut.need), false);
  }
  v.clip_menu.reset();
  v.clip_menu_state = 2;
}

}  // namespace

bool EditorView::run_command(const command::Command& command) {
  const bool view_only = command.is_view_only();
  if (!view_only) snapshot_for_undo();
  if (!project) {
    if (!view_only) commit_undo_snapshot();
    return false;
  }
  auto outcome = command::apply(*project, &assets, command);
  if (!outcome) {
    if (!view_only) commit_undo_snapshot();
    show_toast_text(outcome.error().message(), true);
    return false;
  }
  if (outcome->view_changed) {
    playhead_ms = std::min(duration_ms, project->edit.view.playhead_ms);
    (void)project->save_edit();
    return true;
  }
  if (outcome->changed) {
    if (outcome->split_clip && selected_cut && *selected_cut >= *outcome->split_clip) ++*selected_cut;
    if (outcome->split_clip) transition_frames.clear();
    diag::log("op: " + command.op);
    save_edit();
    return true;
  }
  if (!view_only) commit_undo_snapshot();
  return false;
}

void EditorView::split_at_playhead() { cut_at_playhead(*this, kSplit); }
void EditorView::trim_after_playhead() { cut_at_playhead(*this, kTrimAfter); }
void EditorView::trim_before_playhead() { cut_at_playhead(*this, kTrimBefore); }

void EditorView::set_clip_camera_placement(const project::PipPlacement& placement) {
  if (!project) return;
  add_whole_media_clip(*this);
  const project::Clips& clips = project->edit.clips;
  std::optional<std::size_t> target;
  if (selected_clip && *selected_clip < clips.size()) {
    target = selected_clip;
  } else {
    for (std::size_t i = 0; i < clips.size() && !target; ++i)
      if (clips[i].start_ms <= playhead_ms && playhead_ms < clips[i].end_ms) target = i;
    selected_clip = target;
  }
  if (target) {
    project::TimelineClip& clip = project->edit.clips.edit(*target);
    clip.camera_placement = placement;
    clip.camera_corner.reset();
  } else {
    project->edit.camera_pip.placement = placement;
  }
}

void EditorView::set_clip_value(const project::PipPlacement& placement) { set_clip_camera_placement(placement); }

void EditorView::drop_merged_transition(std::size_t clip) { forget_clip_index(clip); }

void EditorView::cut(Cut kind) {
  switch (kind) {
    case Cut::AtPlayhead: split_at_playhead(); break;
    case Cut::BeforePlayhead: trim_before_playhead(); break;
    case Cut::AfterPlayhead: trim_after_playhead(); break;
  }
}

}  // namespace pivra::editor
