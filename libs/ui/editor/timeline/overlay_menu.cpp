// The overlay chip's menu: jump to the overlay, switch it off or on, bring
// it to the front or send it to the back, group or ungroup the selected
// overlays, remove them. Every entry closes the menu; those that edit take
// one undo step, and one that would change nothing takes none.

#include <limits>

#include "base/saturating.h"
#include "i18n/manager.h"
#include "ui/editor/timeline/segment_chips.h"

namespace pivra::editor {

namespace {

std::optional<std::size_t> overlay_index(const EditorView& v, std::uint64_t id) {
  if (!v.project) return std::nullopt;
  const auto& list = v.project->edit.overlays;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return i;
  return std::nullopt;
}

// The overlay's z moved one past the far end of the stack (`front`: the
// top), unless it alone is there already.
void restack(EditorView& v, std::uint64_t id, bool front) {
  const auto at = overlay_index(v, id);
  if (!at) return;
  auto& list = v.project->edit.overlays;
  const std::int32_t own = list[*at].z;
  std::int32_t far = own;
  std::size_t sharing = 0;
  for (const auto& o : list) far = front ? std::max(far, o.z) : std::min(far, o.z);
  for (const auto& o : list) sharing += o.z == far;
  if (own == far && sharing == 1) return;
  v.snapshot_for_undo();
  constexpr auto kTop = std::numeric_limits<std::int32_t>::max(), kBottom = std::numeric_limits<std::int32_t>::min();
  list.edit(*at).z = front ? (far == kTop ? kTop : far + 1) : (far == kBottom ? kBottom : far - 1);
  v.save_edit();
}


}  // namespace

bool selection_is_one_group(const EditorView& v) {
  if (!v.project || v.selected_overlays.size() < 2) return false;
  const auto& list = v.project->edit.overlays;
  std::optional<std::uint64_t> group;
  for (std::size_t i : v.selected_overlays) {
    if (i >= list.size() || !list[i].group) return false;
    if (group && *group != *list[i].group) return false;
    group = list[i].group;
  }
  return true;
}

void overlay_jump_to_start(EditorView& v, std::uint64_t id, Cx& cx) {
  v.clear_interaction();
  const auto at = overlay_index(v, id);
  if (!at) return;
  v.playing = false;
  v.playhead_ms = std::min(v.project->edit.overlays[*at].start_ms, v.duration_ms);
  v.play_started_at.reset();
  v.start_preview(false, cx);
}

void overlay_toggle_enabled(EditorView& v, std::uint64_t id) {
  v.snapshot_for_undo();
  if (const auto at = overlay_index(v, id)) {
    overlay::OverlayLayer& layer = v.project->edit.overlays.edit(*at).active();
    layer.enabled = !layer.enabled;
  }
  v.save_edit();
}

void overlay_bring_to_front(EditorView& v, std::uint64_t id) { restack(v, id, true); }
void overlay_send_to_back(EditorView& v, std::uint64_t id) { restack(v, id, false); }

void overlay_group_selection(EditorView& v) {
  if (!v.project || v.selected_overlays.size() < 2) return;
  v.snapshot_for_undo();
  auto& list = v.project->edit.overlays;
  std::uint64_t most = 0;
  for (const auto& o : list)
    if (o.group) most = std::max(most, *o.group);
  const std::uint64_t group = base::add_sat(most, 1);
  for (std::size_t i : v.selected_overlays)
    if (i < list.size()) list.edit(i).group = group;
  if (v.selected_overlay && *v.selected_overlay < list.size()) v.select_overlay(*v.selected_overlay, false);
  v.save_edit();
}

void overlay_ungroup_selection(EditorView& v) {
  if (!v.project) return;
  auto& list = v.project->edit.overlays;
  std::set<std::uint64_t> groups;
  for (std::size_t i : v.selected_overlays)
    if (i < list.size() && list[i].group) groups.insert(*list[i].group);
  if (groups.empty()) return;
  v.snapshot_for_undo();
  // The whole group comes apart, also its members that were not selected.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].group && groups.contains(*list[i].group)) list.edit(i).group.reset();
  v.save_edit();
}

void overlay_remove(EditorView& v, std::uint64_t id) {
  const auto at = overlay_index(v, id);
  if (!at) return;
  if (!v.selected_overlays.contains(*at)) v.select_overlay(*at, false);
  v.delete_selected_mask();
}

std::optional<gui::Menu> overlay_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self) {
  if (!v.project || index >= v.project->edit.overlays.size()) return std::nullopt;
  const overlay::OverlaySegment& o = v.project->edit.overlays[index];
  const std::uint64_t id = o.id;
  const bool one_group = selection_is_one_group(v);
  const bool show_group = v.selected_overlays.size() >= 2 && !one_group;
  const bool show_ungroup = one_group || o.group.has_value();
  gui::Menu menu{"overlay-menu", {}};
  auto& items = menu.items;
  items.push_back(menu_entry("editor-jump-to-start", self, [id](EditorView& view, Cx& cx) { overlay_jump_to_start(view, id, cx); }));
  items.push_back(menu_entry(o.active().enabled ? "editor-disable-keep" : "editor-enable-segment", self,
                        [id](EditorView& view, Cx&) { overlay_toggle_enabled(view, id); }));
  items.push_back(gui::MenuItem::separator());
  items.push_back(menu_entry("editor-bring-to-front", self, [id](EditorView& view, Cx&) { overlay_bring_to_front(view, id); }));
  items.push_back(menu_entry("editor-send-to-back", self, [id](EditorView& view, Cx&) { overlay_send_to_back(view, id); }));
  if (show_group || show_ungroup) {
    items.push_back(gui::MenuItem::separator());
    if (show_group)
      items.push_back(menu_entry("editor-annotate-group", self, [](EditorView& view, Cx&) { overlay_group_selection(view); }));
    if (show_ungroup)
      items.push_back(
          menu_entry("editor-annotate-ungroup", self, [](EditorView& view, Cx&) { overlay_ungroup_selection(view); }));
  }
  items.push_back(gui::MenuItem::separator());
  items.push_back(menu_entry("common-remove", self, [id](EditorView& view, Cx&) { overlay_remove(view, id); }));
  return menu;
}

}  // namespace pivra::editor
