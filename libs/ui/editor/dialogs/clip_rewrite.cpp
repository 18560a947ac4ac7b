// The one undoable rewrite of the clip list that the cutting tools share,
// the cut of source ranges through it, and the dialogs' buttons and texts.

#include <algorithm>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "model/project/clip_ops.h"
#include "ui/editor/dialogs/cutting.h"
#include "ui/editor/overlay_layer.h"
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
  Clips& clips = v.project->edit.clips.edit();  // after the undo step, which shares the list as it was
  if (clips.empty() && how.whole_ms) {
    clips.push_back(project::TimelineClip{1, 0, std::max<std::uint64_t>(*how.whole_ms, 1), 1.0f, 1.0f, {}, {}, false});
  }
  const Clips before = clips;
  const std::size_t changed = rewrite(clips);
  if (changed == 0) {
    v.commit_undo_snapshot();  // dropped unless the whole-recording clip went in
    return changed;
  }
  if (!v.project->edit.transitions.empty())
    project::carry_transitions(before, clips, v.project->edit.transitions.edit());
  v.selected_clip.reset();
  if (how.keep_playhead_playable) v.playhead_ms = playable_playhead(clips, v.playhead_ms);
  v.save_edit();
  return changed;
}

std::optional<std::size_t> cut_from_timeline(EditorView& v, const ClipRewrite& how, std::span<const ClipRange> ranges) {
  const auto cut = rewrite_clips(v, how, [&](Clips& clips) {
    std::size_t made = 0;
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r)
      if (project::cut_clip_range(clips, r->first, r->second)) ++made;
    return made;
  });
  if (cut && *cut == 0) v.show_toast(manager::t("editor-keep-one-clip"));
  return cut;
}

gui::Element dialog_button(const char* id, std::string label, float padding_x, gui::Rgba fill, gui::Rgba text,
                           gui::Listener<gui::ClickEvent> click) {
  return gui::div()
      .id(id)
      .h(32)
      .px(padding_x)
      .rounded(8)
      .flex()
      .items_center()
      .justify_center()
      .bg(fill)
      .cursor(gui::CursorStyle::PointingHand)
      .child(gui::text(std::move(label)).text_size(12).font_weight(500).text_color(text))
      .on_click(std::move(click));
}

gui::Element cutting_dialog_panel(const EditorView& v, const CuttingDialog& d, float window_height, gui::Element body,
                                  gui::Element actions, const EditorTheme& theme, Cx& cx) {
  const gui::Point offset = v.dialog_offsets[d.slot];
  const float top = v.menu_height + offset.y + 72;
  // The buttons stay in the window: below them 8 px are left free.
  constexpr float kTallest = 640, kBelow = 8, kShortest = 160;
  const float tallest = std::clamp(window_height - top - kBelow, kShortest, kTallest);
  return floating_panel(d.id, d.radius, theme)
      .absolute()
      .left(std::max(offset.x + 24, 8.0f))
      .top(top)
      .w(d.width)
      .max_h(tallest)
      .child(gui::div().flex_none().px(16).pt(12).pb(8).child(
          dialog_title_row(d.title_row_id, manager::t(d.title_id), d.close_id, d.close, d.slot, theme, cx)))
      .child(gui::div()
                 .id(std::string(d.id) + "-body")
                 .flex_1()
                 .min_h(0)
                 .flex_col()
                 .overflow_y_scroll()
                 .child(std::move(body).flex_none()))
      .child(std::move(actions).flex_none().px(16).pt(12).pb(16));
}

std::string length_text(std::uint64_t ms) {
  if (ms < 10'000) return fmt::format("{:.1f}s", static_cast<double>(ms) / 1000.0);
  return fmt::format("{}:{:02}", ms / 60'000, ms / 1000 % 60);
}

}  // namespace pivra::editor
