#pragma once
// The zoom and overlay rows of the timeline: one chip per segment at its
// place on the kept timeline, with a resize handle at each end, and the
// context menu of a chip. The chip's shape is shared (segment_chip.cpp);
// each row fills in its looks and handlers (zoom_track.cpp,
// overlay_track.cpp), each menu its entries (zoom_menu.cpp,
// overlay_menu.cpp), described as data and drawn in the window's overlay
// layer at the pointer of the chip's right press.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/menu.h"
#include "i18n/manager.h"
#include "ui/editor/timeline/timeline.h"

namespace pivra::editor {

// ---------------------------------------------------------------- placement

// A chip's left edge and width as fractions of its lane: from the kept
// position of its start to just past that of its last millisecond, at least
// 2 % wide; none when the range is empty.
struct ChipPlace {
  float left = 0, width = 0;
  bool operator==(const ChipPlace&) const = default;
};
std::optional<ChipPlace> chip_place(const Clips& clips, std::uint64_t total, std::uint64_t start_ms,
                                    std::uint64_t end_ms);

// Overlapping overlays stack: each takes the lane of how many earlier ones
// (in list order) overlap it, at most 3.
std::vector<std::size_t> overlay_stack_lanes(const std::vector<overlay::OverlaySegment>& overlays);
// A chip's top and height in px in a lane `lane_height` tall.
struct ChipRow {
  float top = 0, height = 0;
};
ChipRow overlay_chip_row(std::size_t lane, float lane_height);

// ---------------------------------------------------------------- texts

// "1.5x", "2x", "3.0x".
std::string zoom_scale_label(double scale);
// "#2 · 00:01.50–00:04.25 · 1.5x · Manual".
std::string zoom_chip_tip(std::size_t index, const project::ZoomSegment& zoom);
// "#1 · 00:01.50–00:04.25 · Arrow".
std::string overlay_chip_tip(std::size_t index, const overlay::OverlaySegment& overlay);

// How a mode's chip looks: its label's message, icon and colours.
struct OverlayModeLook {
  const char* label;
  toolkit::Icon icon;
  std::uint32_t fill, edge;
};
const OverlayModeLook& overlay_mode_look(overlay::OverlayMode mode);

// ---------------------------------------------------------------- the chip

// What a row gives the shared chip builder.
struct SegmentChip {
  std::string id;  // "zchip-3": the handles add "-l" and "-r"
  ChipPlace place;
  std::optional<ChipRow> row;  // none: the lane's full height
  gui::Rgba fill, border;
  gui::Rgba ink;  // the icons and texts
  toolkit::Icon icon;
  std::string title;
  gui::Element detail;
  std::string tip;
};
// The handlers a chip calls: a left press on the body (Move) or a handle
// (Start, End), and a right press on the body.
// A left press cannot stop there (the drag would not start), so the chip
// notes it in `pressed` and the handle's press, the body's and the lane's
// (which adds a segment) each act only when none before them did.
struct ChipHandlers {
  void (*press)(EditorView&, std::size_t index, DragEdge edge, float window_x, Cx&);
  void (*right_press)(EditorView&, std::size_t index, gui::Point at, Cx&);
  std::optional<Press> EditorView::*pressed;
};
template <class Marker>
gui::Element segment_chip(SegmentChip chip, std::size_t index, ChipHandlers handlers, const EditorTheme& theme,
                          Cx& cx);

// ---------------------------------------------------------------- the rows

// A chip's ink: `preferred` where it reads on `fill` (3:1 at least), else
// whichever of white and near-black reads better there.
gui::Rgba chip_ink(gui::Rgba fill, gui::Rgba preferred);

// The framework drags of the two rows, told apart by their type.
struct ZoomSegmentDrag {};
struct OverlaySegmentDrag {};

// The lane's one handler of the pointer moves of its row's drag: `step`
// runs with the pointer's x (once per move, not once per chip).
template <class Marker>
void follow_drag(gui::Element& lane, void (EditorView::*step)(float), Cx& cx) {
  lane.on_drag_move<Marker>([self = cx.weak_entity(), step](const gui::DragMoveEvent<Marker>& e, gui::Window&,
                                                            gui::App& app) {
    (void)self.update(app, [&](EditorView& view, Cx& c) {
      (view.*step)(e.position.x);
      c.notify();
    });
  });
}

// The lane with its chips, and the one move handler that steps a drag of its row.
gui::Element with_zoom_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element with_overlay_chips(gui::Element lane, EditorView& v, float lane_height, const EditorTheme& theme, Cx& cx);

// The chips' presses.
void on_zoom_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx);
// Selects the zoom and records its menu; the caller opens it.
void on_zoom_chip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx& cx);
void on_overlay_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx);
void on_overlay_chip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx& cx);

// ---------------------------------------------------------------- the menus

// The entries of a chip's menu as the view stands; none for an index that
// names no segment. Each entry acts on the segment by its id, so a list
// that changed meanwhile never turns it onto another segment.
std::optional<gui::Menu> zoom_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self);
std::optional<gui::Menu> overlay_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self);

// A menu entry that runs `act` on the view, then closes the menu.
template <class F>
gui::MenuItem menu_entry(const char* label, gui::WeakEntity<EditorView> self, F act) {
  return gui::MenuItem::run_item(manager::t(label), [self, act](gui::App& app) {
    (void)self.update(app, [&](EditorView& v, Cx& cx) {
      act(v, cx);
      v.clear_interaction();
      cx.notify();
    });
  }, "");
}

// The menus' actions (the entries run them).
void zoom_jump_to_start(EditorView& v, std::uint64_t id, Cx& cx);
void zoom_toggle_enabled(EditorView& v, std::uint64_t id);
void zoom_set_manual(EditorView& v, std::uint64_t id, bool manual);
void zoom_split_at_playhead(EditorView& v, std::uint64_t id);
void overlay_jump_to_start(EditorView& v, std::uint64_t id, Cx& cx);
void overlay_toggle_enabled(EditorView& v, std::uint64_t id);
void overlay_bring_to_front(EditorView& v, std::uint64_t id);
void overlay_send_to_back(EditorView& v, std::uint64_t id);
void overlay_group_selection(EditorView& v);
void overlay_ungroup_selection(EditorView& v);
void overlay_remove(EditorView& v, std::uint64_t id);
// Every selected overlay in one group (at least two of them).
bool selection_is_one_group(const EditorView& v);

}  // namespace pivra::editor
