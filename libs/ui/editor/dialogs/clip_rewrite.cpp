// The one undoable rewrite of the clip list that the cutting tools share,
// and the texts of their results.

#include <fmt/format.h>

#include "ui/editor/dialogs/cutting.h"
#include "ui/editor/timeline_math.h"

namespace pivra::editor {

std::uint64_t playable_playhead(const Clips& clips, std::uint64_t playhead_ms) {
  if (auto i = clip_at(clips, playhead_ms)) return clips[*i].gap ? clips[*i].end_ms : playhead_ms;
  return next_clip_start(clips, playhead_ms).value_or(playhead_ms);
}

std::optional<std::size_t> rewrite_clips(EditorView& v, const ClipRewrite& how,
                                         const std::function<std::size_t(Clips&)>& rewrite) {
  v.snapshot_for_undo();
  if (!v.project) return std::nullopt;
  Clips& clips = v.project->edit.clips;
  if (clips.empty() && how.whole_ms) {
    clips.push_back(project::TimelineClip{1, 0, std::max<std::uint64_t>(*how.whole_ms, 1), 1.0f, 1.0f, {}, {}, false});
  }
  const std::size_t changed = rewrite(clips);
  if (changed == 0) {
    v.commit_undo_snapshot();  // dropped unless the whole-recording clip went in
    return changed;
  }
  v.selected_clip.reset();
  if (how.keep_playhead_playable) v.playhead_ms = playable_playhead(clips, v.playhead_ms);
  v.save_edit();
  return changed;
}

std::string length_text(std::uint64_t ms) {
  if (ms < 10'000) return fmt::format("{:.1f}s", static_cast<double>(ms) / 1000.0);
  return fmt::format("{}:{:02}", ms / 60'000, ms / 1000 % 60);
}

}  // namespace pivra::editor
