// The overlay row: a chip per annotation or mask in its mode's colours,
// overlapping ones stacked in up to four lanes, dimmed while switched off.
// A press selects the overlay with its group, shows its first frame and
// grabs it to move; a handle trims that end; a right press opens the
// overlay's menu.

#include "i18n/manager.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/segment_chips.h"

namespace pivra::editor {

namespace {
constexpr ChipHandlers kOverlayHandlers{&on_overlay_chip_press, &on_overlay_chip_right_press,
                                        &ChipPresses::overlay_press};
}  // namespace

void on_overlay_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx) {
  if (edge == DragEdge::Move) {
    on_overlay_segment_press(v, index, window_x, cx);
    return;
  }
  v.clear_interaction();
  v.begin_overlay_drag(index, edge, window_x);
}

void on_overlay_chip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx&) {
  v.clear_interaction();
  // A right press inside a multi-selection keeps it (its menu may group it).
  if (v.selected_overlays.contains(index)) v.selected_overlay = index;
  else v.select_overlay(index, false);
  v.playing = false;
  v.overlay_menu = MenuAt{index, at};
  v.overlay_panel_annotate = true;
  v.overlay_editing = true;
  v.show_overlays = true;
}

gui::Element with_overlay_chips(gui::Element lane, EditorView& v, float lane_height, const EditorTheme& theme, Cx& cx) {
  follow_drag<OverlaySegmentDrag>(lane, &EditorView::drag_overlay_segment, cx);
  if (!v.project) return lane;
  const auto& overlays = v.project->edit.overlays;
  const std::vector<std::size_t>& lanes = overlay_stack_lanes(overlays);
  std::vector<RowChip> chips;
  for (const PlacedChip& c : chip_places(v, "ochip").in_view(overlays, v.project->edit.clips, kWideChipMin, lane_window(v))) {
    const std::size_t i = c.index;
    const overlay::OverlaySegment& o = overlays[i];
    const OverlayModeLook& look = overlay_mode_look(o.mode);
    // Switched off: grey, its label still readable (also over a chip it covers).
    const gui::Rgba fill = o.active().enabled ? gui::rgb(look.fill) : theme.control_bg;
    chips.push_back({i, c.place, overlay_chip_row(lanes[i], lane_height), fill,
                     v.selected_overlay == i ? theme.text : gui::rgb(look.edge), chip_ink(fill, theme.on_accent)});
  }
  const ChipTip tip = [](const EditorView& view, std::size_t i) -> std::optional<std::string> {
    if (!view.project || i >= view.project->edit.overlays.size()) return std::nullopt;
    return overlay_chip_tip(i, view.on_timeline(view.project->edit.overlays[i]));
  };
  const ChipShape shape = stacked_rows(chips, lanes, {});
  add_row_chips<OverlaySegmentDrag>(lane, chips, shape, "ochip", kOverlayHandlers, tip, v, theme, cx, [&](const RowChip& c) {
    const overlay::OverlaySegment& o = overlays[c.index];
    return SegmentChip{fmt::format("ochip-{}", c.index), c.place, c.row, c.fill, c.border, c.ink,
                       overlay_mode_look(o.mode).icon, manager::t(overlay_mode_look(o.mode).label),
                       gui::text(o.chip_meta()).text_size(10).text_color(c.ink).whitespace_nowrap(),
                       overlay_chip_tip(c.index, v.on_timeline(o)), shape, lane_px(v)};
  });
  return lane;
}

}  // namespace pivra::editor
