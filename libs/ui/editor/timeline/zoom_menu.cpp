// The zoom chip's menu: jump to the zoom, switch it off or on, lock or
// unlock it as manual, split it at the playhead, delete it. Every entry
// closes the menu; those that edit take one undo step.

#include "analysis/zoom_edit.h"
#include "base/saturating.h"
#include "i18n/manager.h"
#include "ui/editor/segments.h"
#include "ui/editor/timeline/segment_chips.h"

namespace pivra::editor {

namespace {

const project::ZoomSegment* zoom_by_id(const EditorView& v, std::uint64_t id) {
  if (!v.project) return nullptr;
  for (const auto& z : v.project->edit.zooms)
    if (z.id == id) return &z;
  return nullptr;
}
// The same to change (after the undo step, which shares the list as it was).
project::ZoomSegment* zoom_to_change(EditorView& v, std::uint64_t id) {
  const project::ZoomSegment* z = zoom_by_id(v, id);
  return z ? &v.project->edit.zooms.edit(static_cast<std::size_t>(z - v.project->edit.zooms.data())) : nullptr;
}

// Both halves of a split are longer than 400 ms.
bool can_split(const project::ZoomSegment& z, std::uint64_t playhead) {
  return base::add_sat(z.start_ms, kZoomMinMs) < playhead && base::add_sat(playhead, kZoomMinMs) < z.end_ms;
}


}  // namespace

void zoom_jump_to_start(EditorView& v, std::uint64_t id, Cx& cx) {
  v.clear_interaction();
  const project::ZoomSegment* z = zoom_by_id(v, id);
  if (!z) return;
  v.playing = false;
  v.playhead_ms = std::min(z->start_ms, v.duration_ms);
  v.play_started_at.reset();
  v.start_preview(false, cx);
}

void zoom_toggle_enabled(EditorView& v, std::uint64_t id) {
  v.snapshot_for_undo();
  if (project::ZoomSegment* z = zoom_to_change(v, id)) {
    // A zoom switched off by hand stays as the user left it when zooms are derived again.
    if (z->enabled) z->manual = true;
    z->enabled = !z->enabled;
  }
  v.save_edit();
}

void zoom_set_manual(EditorView& v, std::uint64_t id, bool manual) {
  v.snapshot_for_undo();
  if (project::ZoomSegment* z = zoom_to_change(v, id)) z->manual = manual;
  v.save_edit();
}

void zoom_split_at_playhead(EditorView& v, std::uint64_t id) {
  const project::ZoomSegment* z = zoom_by_id(v, id);
  if (!z) return;
  const std::uint64_t p = v.playhead_ms;
  if (!can_split(*z, p)) {
    v.show_toast_text(manager::t("editor-split-zoom-need-playhead"), false);
    return;
  }
  v.snapshot_for_undo();
  auto& zooms = v.project->edit.zooms;
  project::ZoomSegment* first = zoom_to_change(v, id);  // the snapshot left the list as it was, but look again
  std::uint64_t most = 0;
  for (const auto& other : zooms) most = std::max(most, other.id);
  project::ZoomSegment second = *first;
  second.id = base::add_sat(most, 1);
  second.start_ms = p;
  second.manual = true;
  first->end_ms = p;
  first->manual = true;
  zooms.push_back(second);
  zoom::sort_zooms(zooms);
  for (std::size_t i = 0; i < zooms.size(); ++i)
    if (zooms[i].id == second.id) v.selected_zoom = i;
  v.inspector_tab = InspectorTab::AutoZoom;
  v.save_edit();
}

std::optional<gui::Menu> zoom_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self) {
  if (!v.project || index >= v.project->edit.zooms.size()) return std::nullopt;
  const project::ZoomSegment& z = v.project->edit.zooms[index];
  const std::uint64_t id = z.id;
  const bool manual = z.manual;
  gui::Menu menu{"zoom-menu", {}};
  auto& items = menu.items;
  // Jump closes the menu first: its preview starts with nothing else open.
  items.push_back(menu_entry("editor-jump-to-start", self, [id](EditorView& view, Cx& cx) { zoom_jump_to_start(view, id, cx); }));
  items.push_back(menu_entry(z.enabled ? "editor-disable-keep" : "editor-enable-segment", self,
                        [id](EditorView& view, Cx&) { zoom_toggle_enabled(view, id); }));
  // The entry does what its label said when the menu opened.
  items.push_back(menu_entry(manual ? "editor-unlock-manual" : "editor-manual-lock", self,
                        [id, manual](EditorView& view, Cx&) { zoom_set_manual(view, id, !manual); }));
  gui::MenuItem split =
      menu_entry("editor-split-at-playhead", self, [id](EditorView& view, Cx&) { zoom_split_at_playhead(view, id); });
  items.push_back(can_split(z, v.playhead_ms) ? std::move(split) : std::move(split).disabled());
  items.push_back(gui::MenuItem::separator());
  items.push_back(menu_entry("editor-delete-segment", self, [id](EditorView& view, Cx&) { delete_zoom_by_id(view, id); }));
  return menu;
}

}  // namespace pivra::editor
