// The clip menu: its rows and their enabled states, its placement at the
// pointer, the speed and volume submenus, and the row actions (delete,
// reset trim, the merges; the cuts go through the editor's commands).

#include "ui/editor/panels.h"
#include "ui/editor/timeline/clip_menu.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/diag.h"
#include "i18n/manager.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/toolbar.h"
#include "ui/state/app_state.h"
#include "ui/toolkit/widgets.h"

namespace pivra::editor {

namespace {

using Shortcut = std::string settings::EditingShortcuts::*;

// The rows, top to bottom.
struct Row {
  ClipMenuItem item;
  const char* label_id;
  Shortcut shortcut;  // null: no shortcut hint
  bool submenu;
  bool separator_before;
};
constexpr Row kRows[] = {
    {ClipMenuItem::SetSpeed, "editor-set-speed", nullptr, true, false},
    {ClipMenuItem::SetVolume, "editor-set-volume", nullptr, true, false},
    {ClipMenuItem::Delete, "editor-delete-clip", nullptr, false, true},
    {ClipMenuItem::DropBefore, "common-split-before", &settings::EditingShortcuts::split_before, false, true},
    {ClipMenuItem::Split, "editor-split-clip", &settings::EditingShortcuts::split, false, false},
    {ClipMenuItem::DropAfter, "common-split-after", &settings::EditingShortcuts::split_after, false, false},
    {ClipMenuItem::ResetTrim, "editor-reset-trim", nullptr, false, false},
    {ClipMenuItem::MergeNext, "editor-merge-next", nullptr, false, true},
    {ClipMenuItem::MergePrev, "editor-merge-prev", nullptr, false, false},
};

bool enabled(ClipMenuItem item, const ClipMenuInputs& in) {
  switch (item) {
    case ClipMenuItem::Delete: return in.clip_count >= 2;
    case ClipMenuItem::ResetTrim: return in.resettable;
    case ClipMenuItem::MergeNext: return in.index + 1 < in.clip_count;
    case ClipMenuItem::MergePrev: return in.index > 0;
    case ClipMenuItem::SetSpeed:
    case ClipMenuItem::SetVolume:
    case ClipMenuItem::DropBefore:
    case ClipMenuItem::Split:
    case ClipMenuItem::DropAfter: break;
  }
  return true;
}

void close_menu(EditorView& v) {
  v.clip_menu.reset();
  v.clip_menu_state = 2;
}

// A cut `index` between clips that no longer neighbour: its transition goes.
void drop_transitions_at(project::EditDecision& e, std::size_t index, bool removed) {
  base::erase_if(e.transitions, [index](const project::ClipTransition& t) {
    return t.boundary == index || (index > 0 && t.boundary == index - 1);
  });
  if (removed)
    for (auto& t : e.transitions.edit())
      if (t.boundary > index) --t.boundary;
}

}  // namespace

std::vector<ClipMenuEntry> clip_menu_entries(const ClipMenuInputs& in) {
  std::vector<ClipMenuEntry> out;
  for (const Row& row : kRows) {
    ClipMenuEntry e{row.item, manager::t(row.label_id), {}, enabled(row.item, in), row.separator_before};
    if (row.submenu) e.hint = "›";
    else if (row.shortcut) e.hint = toolkit::widgets::shortcut_label(in.shortcuts.*row.shortcut);
    out.push_back(std::move(e));
  }
  return out;
}

gui::Point clip_menu_origin(gui::Point anchor, gui::Size window, bool submenu_open) {
  return menu_origin(anchor, window, {submenu_open ? kClipMenuWithSubmenuWidth : kClipMenuWidth, kClipMenuHeight});
}

bool clip_resettable(const Clips& clips, std::size_t index, std::uint64_t duration_ms) {
  if (index >= clips.size()) return false;
  const std::uint64_t lo = index == 0 ? 0 : clips[index - 1].end_ms;
  const std::uint64_t hi = index + 1 < clips.size() ? clips[index + 1].start_ms : duration_ms;
  return clips[index].start_ms > lo || clips[index].end_ms < hi;
}

std::vector<ClipValueRow> clip_speed_rows(float current) {
  std::vector<ClipValueRow> out;
  for (float s : {0.5f, 1.0f, 1.5f, 2.0f}) {
    const std::string label = fmt::format("{}x", s);
    out.push_back({s, label, "clip-spd-" + label.substr(0, label.size() - 1), std::fabs(s - current) < 0.01f});
  }
  return out;
}

std::vector<ClipValueRow> clip_volume_rows(float current) {
  std::vector<ClipValueRow> out;
  for (float g : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
    const std::string label = fmt::format("{}%", std::lround(g * 100));
    out.push_back({g, label, "clip-vol-" + label, std::fabs(g - current) < 0.02f});
  }
  return out;
}

// ---------------------------------------------------------------- the actions

void delete_clip(EditorView& v, std::size_t i) {
  v.commit_undo_snapshot();
  if (!v.project) return;
  v.snapshot_for_undo();
  project::EditDecision& e = v.project->edit;
  const std::size_t n = e.clips.size();
  bool removed = false, done = false;
  if (i < n) {
    if (e.ripple || e.clips[i].gap) {
      if (n >= 2) removed = done = true;
    } else {
      const auto kept = std::count_if(e.clips.begin(), e.clips.end(), [](const auto& c) { return !c.gap; });
      done = kept > 1;
    }
  }
  if (!done) {
    v.show_toast_text(manager::t("editor-keep-one-clip"), false);
    v.commit_undo_snapshot();
  } else {
    if (removed) {
      e.clips.erase(e.clips.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // Without ripple the clip keeps its slot as silence.
      project::TimelineClip& c = e.clips.edit(i);
      c.gap = true;
      c.speed = 1.0f;
      c.volume = 0.0f;
    }
    v.selected_clip.reset();
    drop_transitions_at(e, i, removed);
    v.selected_cut.reset();
    v.transition_frames.clear();
    diag::log(fmt::format("op: delete clip {}", i));
    v.show_toast_text(manager::t("editor-clip-deleted-joined"), false);
    v.save_edit();
  }
  close_menu(v);
}

void reset_clip_trim(EditorView& v, std::size_t i) {
  if (v.project && clip_resettable(v.project->edit.clips, i, v.duration_ms)) {
    v.snapshot_for_undo();
    Clips& clips = v.project->edit.clips.edit();
    const std::uint64_t lo = i == 0 ? 0 : clips[i - 1].end_ms;
    const std::uint64_t hi = i + 1 < clips.size() ? clips[i + 1].start_ms : v.duration_ms;
    clips[i].start_ms = lo;
    clips[i].end_ms = std::max(lo + 80, hi);
    v.show_toast_text(manager::t("editor-trim-reset"), false);
    v.save_edit();
  }
  close_menu(v);
}

void merge_clips(EditorView& v, std::size_t index, bool with_next) {
  const std::size_t n = v.project ? v.project->edit.clips.size() : 0;
  const bool possible = with_next ? index + 1 < n : index > 0 && index < n;
  if (possible) {
    // The kept clip is the earlier of the pair; it spans both.
    const std::size_t keep = with_next ? index : index - 1;
    v.snapshot_for_undo();
    Clips& clips = v.project->edit.clips.edit();
    clips[keep].start_ms = std::min(clips[keep].start_ms, clips[keep + 1].start_ms);
    clips[keep].end_ms = std::max(clips[keep].end_ms, clips[keep + 1].end_ms);
    clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(keep + 1));
    v.selected_clip = keep;
    v.drop_merged_transition(keep);
    v.show_toast_text(manager::t(with_next ? "editor-merged-next" : "editor-merged-prev"), false);
    v.save_edit();
  }
  v.clear_interaction();
}

void run_clip_menu_item(EditorView& v, ClipMenuItem item, std::size_t index, Cx& cx) {
  switch (item) {
    case ClipMenuItem::SetSpeed:
    case ClipMenuItem::SetVolume:
      v.clip_menu =
          MenuAt{index, v.clip_menu ? v.clip_menu->at : gui::Point{}};
      v.clip_menu_state = item == ClipMenuItem::SetSpeed ? 0 : 1;
      break;
    case ClipMenuItem::Delete: delete_clip(v, index); break;
    case ClipMenuItem::DropBefore:
      v.trim_before_playhead();
      stop_at_playhead(v, cx);
      break;
    case ClipMenuItem::Split:
      v.split_at_playhead();
      stop_at_playhead(v, cx);
      break;
    case ClipMenuItem::DropAfter:
      v.trim_after_playhead();
      stop_at_playhead(v, cx);
      break;
    case ClipMenuItem::ResetTrim: reset_clip_trim(v, index); break;
    case ClipMenuItem::MergeNext: merge_clips(v, index, true); break;
    case ClipMenuItem::MergePrev: merge_clips(v, index, false); break;
  }
  cx.notify();
}

// ---------------------------------------------------------------- the element

namespace {

gui::Element submenu_panel(EditorView& v, const ClipMenuInputs& in, const EditorTheme& theme, Cx& cx) {
  const bool speed = in.submenu == 0;
  gui::Element panel = menu_panel(speed ? "clip-menu-speed" : "clip-menu-volume", 88, theme);
  const std::size_t index = in.index;
  for (ClipValueRow& r : speed ? clip_speed_rows(in.speed) : clip_volume_rows(in.volume)) {
    const float value = r.value;
    panel.child(menu_row(r.id, theme, true, r.current)
                    .child(menu_label(r.label, theme, true))
                    .on_click(cx.listener<gui::ClickEvent>([index, value, speed](EditorView& view, const gui::ClickEvent&,
                                                                                   gui::Window&, Cx& c) {
                      if (speed) choose_clip_speed(view, index, value, c);
                      else choose_clip_volume(view, index, value, c);
                    })));
  }
  (void)v;
  return panel;
}

}  // namespace

gui::Element render_clip_menu(EditorView& v, const ClipMenuInputs& in, const EditorTheme& theme, Cx& cx) {
  gui::Element main = menu_panel("clip-menu-main", kClipMenuWidth, theme);
  const std::size_t index = in.index;
  for (ClipMenuEntry& e : clip_menu_entries(in)) {
    if (e.separator_before) main.child(menu_separator(theme));
    gui::Element row = menu_row(e.label, theme, e.enabled);
    row.justify_between().child(menu_label(e.label, theme, e.enabled));
    if (!e.hint.empty()) row.child(menu_hint(e.hint, theme));
    if (e.enabled) {
      const ClipMenuItem item = e.item;
      row.on_click(cx.listener<gui::ClickEvent>([item, index](EditorView& view, const gui::ClickEvent&, gui::Window&,
                                                             Cx& c) { run_clip_menu_item(view, item, index, c); }));
    }
    main.child(std::move(row));
  }

  const gui::Point at = clip_menu_origin(in.anchor, in.window, in.submenu < 2);
  gui::Element menu = gui::div()
                          .id("clip-menu")
                          .absolute()
                          .left(at.x)
                          .top(at.y - v.menu_height)
                          .flex_row()
                          .items_start()
                          .gap(4)
                          .child(std::move(main));
  if (in.submenu < 2) menu.child(submenu_panel(v, in, theme, cx));
  return popover(std::move(menu), kContextMenuLayer);
}

}  // namespace pivra::editor
