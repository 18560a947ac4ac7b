// The zoom row: a chip per zoom ("Zoom", its scale, manual or automatic),
// dimmed while switched off. A press selects the zoom, shows its first
// frame and grabs it to move; a handle trims that end; a right press opens
// the zoom's menu. Any drag makes the zoom manual, which re-deriving the
// automatic zooms keeps.

#include "i18n/manager.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/segment_chips.h"

namespace pivra::editor {

using toolkit::Icon;

namespace {

// The press's common part: the zoom selected, paused at its start.
void select_and_seek(EditorView& v, std::size_t index, Cx& cx) {
  v.clear_interaction();
  if (!v.project || index >= v.project->edit.zooms.size()) return;
  const std::uint64_t start = v.project->edit.zooms[index].start_ms;
  v.commit_inline_edit();
  v.clear_item_selections();
  v.selected_zoom = index;
  v.inspector_tab = InspectorTab::AutoZoom;
  v.playing = false;
  v.playhead_ms = std::min(start, v.duration_ms);
  v.play_started_at.reset();
  v.start_preview(false, cx);
}

constexpr ChipHandlers kZoomHandlers{&on_zoom_chip_press, &on_zoom_chip_right_press, &ChipPresses::zoom_press};

}  // namespace

void on_zoom_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx) {
  if (edge == DragEdge::Move) select_and_seek(v, index, cx);
  else v.clear_interaction();
  v.begin_zoom_drag(index, edge, window_x);
}

void on_zoom_chip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx& cx) {
  select_and_seek(v, index, cx);
  v.zoom_menu = MenuAt{index, at};
}

gui::Element with_zoom_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx) {
  follow_drag<ZoomSegmentDrag>(lane, &EditorView::drag_zoom_edge, cx);
  if (!v.project) return lane;
  const auto& zooms = v.project->edit.zooms;
  const std::string title = manager::t("editor-track-zoom");
  const std::string manual = manager::t("common-manual"), automatic = manager::t("editor-auto-derived");
  std::vector<RowChip> chips;
  for (const PlacedChip& c : chip_places(v, "zchip").in_view(zooms, v.project->edit.clips, kWideChipMin, lane_window(v))) {
    const std::size_t i = c.index;
    const project::ZoomSegment& z = zooms[i];
    // Switched off: grey, its label still readable.
    const gui::Rgba fill = z.enabled ? gui::rgb(0x6A5ACD) : theme.control_bg;
    chips.push_back({i, c.place, std::nullopt, fill, v.selected_zoom == i ? theme.text : gui::rgb(0x8A7BE0),
                     chip_ink(fill, theme.on_accent)});
  }
  const ChipTip tip = [](const EditorView& view, std::size_t i) -> std::optional<std::string> {
    if (!view.project || i >= view.project->edit.zooms.size()) return std::nullopt;
    return zoom_chip_tip(i, view.on_timeline(view.project->edit.zooms[i]));
  };
  add_row_chips<ZoomSegmentDrag>(lane, chips, {}, "zchip", kZoomHandlers, tip, v, theme, cx, [&](const RowChip& c) {
    const project::ZoomSegment& z = zooms[c.index];
    gui::Element detail = gui::div()
                              .flex_row()
                              .items_center()
                              .gap(8)
                              .child(toolkit::icon(Icon::MagnifyingGlass, c.ink, 10))
                              .child(gui::text(zoom_scale_label(z.scale)).text_size(10).text_color(c.ink))
                              .child(toolkit::icon(Icon::Cursor, c.ink, 10))
                              .child(gui::text(z.manual ? manual : automatic).text_size(10).text_color(c.ink));
    return SegmentChip{fmt::format("zchip-{}", c.index), c.place, std::nullopt, c.fill, c.border, c.ink,
                       Icon::Lightning, title, std::move(detail), zoom_chip_tip(c.index, v.on_timeline(z)), {}, lane_px(v)};
  });
  return lane;
}

}  // namespace pivra::editor
