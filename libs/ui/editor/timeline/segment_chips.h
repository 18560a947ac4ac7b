#pragma once
// The zoom and overlay rows of the timeline: one chip per segment at its
// place on the kept timeline, with a resize handle at each end, and the
// context menu of a chip. The chip's shape is shared (segment_chip.cpp);
// each row fills in its looks and handlers (zoom_track.cpp,
// overlay_track.cpp), each menu its entries (zoom_menu.cpp,
// overlay_menu.cpp), described as data and drawn in the window's overlay
// layer at the pointer of the chip's right press.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/chunked_keys.h"
#include "gui/menu.h"
#include "i18n/manager.h"
#include "ui/editor/timeline/timeline.h"

namespace pivra::editor {

// ---------------------------------------------------------------- placement

// A chip's left edge and width as fractions of its lane: from the kept
// position of its start to just past that of its last millisecond, at least
// `min_width` wide (2 % on the zoom and overlay rows, 1.2 % on the 3D and
// camera-layout rows, 0.8 % on the caption row); none when the range is empty.
struct ChipPlace {
  float left = 0, width = 0;
  bool operator==(const ChipPlace&) const = default;
};
inline constexpr float kWideChipMin = 0.02f, kSlimChipMin = 0.012f, kCueChipMin = 0.008f;
std::optional<ChipPlace> chip_place(const Clips& clips, std::uint64_t total, std::uint64_t start_ms,
                                    std::uint64_t end_ms, float min_width = kWideChipMin);
// The same for a row of chips over the same clips.
std::optional<ChipPlace> chip_place(const KeptPositions& kept, std::uint64_t total, std::uint64_t start_ms,
                                    std::uint64_t end_ms, float min_width = kWideChipMin);

// The part of the lane the scroller shows, with a quarter of the view's
// width either side (fractions of the lane). Before the first layout the
// scroller has no width and nothing is in view: the frame that lays it out
// asks for another (the bounds probe), which builds what it shows. Taken as
// the whole lane, that first frame built every chip with its label.
struct LaneWindow {
  float from = 0, to = 1;
  bool shows(const ChipPlace& p) const { return p.left <= to && p.left + p.width >= from; }
  // Holding no place of the lane.
  static LaneWindow none() { return {1, -1}; }
};
LaneWindow lane_window(const EditorView& v);

// The places of a lane's chips, worked out again only when its list or the
// clips change (told by their versions, the same while unchanged), and
// then only for the items whose times changed, read from the chunks of the
// list that changed: a frame looks at where each chip lies, not at the
// times of every item, and builds the looks of those in view only.
struct PlacedChip {
  std::size_t index = 0;
  ChipPlace place;
  bool operator==(const PlacedChip&) const = default;
};
// How a frame takes a lane's chips from its places.
struct ChipsInView {
  LaneWindow window;
  // The lane's width in px, for a lane of one row whose chips each hide
  // what they cover (0: none of this): of the chips that start within one
  // pixel column, the last alone is kept. Each one before it shows less
  // than that pixel under the next, and a lane of 350,000 captions holds
  // tens of thousands in view at the closest zoom.
  float thin_to_px = 0;
  // A chip kept whatever covers it (the selected one, drawn in the accent).
  std::optional<std::size_t> keep;
};
class ChipPlaces {
 public:
  // The chips of `items` in `window`, in list order.
  template <class List>
  std::vector<PlacedChip> in_view(const List& items, const project::EditItems<project::TimelineClip>& clips,
                                  float min_width, const LaneWindow& window) {
    return in_view(items, clips, min_width, ChipsInView{window, 0, std::nullopt});
  }
  template <class List>
  std::vector<PlacedChip> in_view(const List& items, const project::EditItems<project::TimelineClip>& clips,
                                  float min_width, const ChipsInView& view) {
    if (!valid_ || items_ != items.version() || clips_ != clips.version() || min_width_ != min_width) {
      // The items' times read again where the list's chunks changed: a
      // change that moved no time (an overlay switched off) places nothing
      // again, one that moved some places the chips between them.
      const auto moved = times_.update(items, item_times<typename List::value_type>);
      if (!valid_ || clips_ != clips.version() || min_width_ != min_width ||
          (moved && moved->to - moved->from == items.size())) {
        place_all(items, clips, min_width);
      } else if (moved) {
        place_range(items, clips, *moved);
      }
      items_ = items.version();
    }
    return take(view);
  }
  // A plain vector of clips would become a new list, of a new version, at each call.
  template <class List, class Window>
  std::vector<PlacedChip> in_view(const List&, const std::vector<project::TimelineClip>&, float, const Window&) = delete;
  // Whether the places are those of the list version `version`.
  bool holds(std::uint64_t version) const { return valid_ && version != 0 && items_ == version; }
  // Item `index` alone of `items` changed since the version the places
  // hold (a drag's step, the list's count and order kept): that one chip
  // placed again and the list's version taken, rather than every chip at
  // the next frame. Nothing when the places are of another version.
  template <class List>
  void moved(const List& items, std::uint64_t from, std::size_t index,
             const project::EditItems<project::TimelineClip>& clips) {
    if (!holds(from) || clips_ != clips.version() || index >= items.size()) return;
    times_.changed_at(items, index, item_times<typename List::value_type>);
    place_range(items, clips, {index, index + 1});
    items_ = items.version();
  }
  // The chips placed since it was made, and the items whose times were
  // read (for the tests).
  std::size_t placements() const { return placements_; }
  std::size_t times_read() const { return times_.reads(); }

 private:
  using Times = std::pair<std::uint64_t, std::uint64_t>;
  template <class Item>
  static Times item_times(const Item& item) {
    return {item.start_ms, item.end_ms};
  }
  template <class List>
  void place_all(const List& items, const project::EditItems<project::TimelineClip>& clips, float min_width) {
    const KeptPositions kept(clips);
    const std::uint64_t total = timeline_total(clips);
    placed_.clear();
    placed_.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
      if (const auto place = chip_place(kept, total, items[i].start_ms, items[i].end_ms, min_width))
        placed_.push_back({i, *place});
    placements_ += items.size();
    valid_ = true;
    clips_ = clips.version();
    min_width_ = min_width;
    in_order_ = std::nullopt;
  }
  // The chips of items [range.from, range.to) placed again, the others kept.
  template <class List>
  void place_range(const List& items, const project::EditItems<project::TimelineClip>& clips, base::ItemRange range) {
    const KeptPositions kept(clips);
    const std::uint64_t total = timeline_total(clips);
    std::vector<PlacedChip> fresh;
    for (std::size_t i = range.from; i < range.to; ++i)
      if (const auto place = chip_place(kept, total, items[i].start_ms, items[i].end_ms, min_width_))
        fresh.push_back({i, *place});
    placements_ += range.to - range.from;
    const auto by_index = [](const PlacedChip& c, std::size_t i) { return c.index < i; };
    const auto first = std::lower_bound(placed_.begin(), placed_.end(), range.from, by_index);
    const auto last = std::lower_bound(first, placed_.end(), range.to, by_index);
    if (std::equal(first, last, fresh.begin(), fresh.end())) return;
    if (last - first == static_cast<std::ptrdiff_t>(fresh.size())) {
      std::copy(fresh.begin(), fresh.end(), first);
    } else {
      const auto at = placed_.erase(first, last);
      placed_.insert(at, fresh.begin(), fresh.end());
    }
    in_order_ = std::nullopt;
  }
  // The chips in view of the places held (chip_strip.cpp).
  std::vector<PlacedChip> take(const ChipsInView& view);

  std::size_t placements_ = 0;
  bool valid_ = false;
  std::uint64_t items_ = 0, clips_ = 0;
  float min_width_ = 0;
  base::ChunkedKeys<Times> times_;  // the items' times the places were made from
  std::vector<PlacedChip> placed_;
  // Whether the places' left and right edges both rise in list order (a
  // list sorted by time on clips in the source's order): then the chips in
  // view are found by a search rather than by a look at each. Worked out at
  // the first frame after a change.
  std::optional<bool> in_order_;
};
// The view's places of the lane `lane` (its chips' id prefix), made on first use.
ChipPlaces& chip_places(EditorView& v, std::string_view lane);
// The lane whose places are those of the list version `version`; none.
ChipPlaces* chip_places_of(EditorView& v, std::uint64_t version);

// Overlapping overlays stack: each takes the lowest lane (of 4) that no
// overlay overlapping it and starting before it holds, so that no two that
// overlap share one short of the last. So do overlapping b-roll bars.
// The lanes of the list's items; good until the next call.
const std::vector<std::size_t>& overlay_stack_lanes(const overlay::OverlayList& overlays);
const std::vector<std::size_t>& broll_stack_lanes(const project::EditItems<broll::BrollSegment>& brolls);
// A chip's top and height in px in a lane `lane_height` tall.
struct ChipRow {
  float top = 0, height = 0;
  bool operator==(const ChipRow&) const = default;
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

// How a row's chips are drawn. The defaults are the zoom and overlay rows'
// tall chips (icon, title and a detail line); the 3D, camera-layout and
// caption rows draw slim bars with a label alone.
struct ChipShape {
  float radius = 8;
  float pad = 10;          // left and right
  float grip_inset = 10;   // the handles' grips from the chip's top and bottom
  float title_size = 11;
  int title_weight = 600;  // 400: regular
  bool handles = true;     // the resize handles and the drag; without them a press stops there
  gui::CursorStyle cursor = gui::CursorStyle::Arrow;
  // The texts in the chip's top band rather than its middle: in a stacked
  // lane the chip of the next row covers all but that band.
  bool texts_on_top = false;
};
inline constexpr ChipShape kSlimChip{6, 6, 8, 10, 600, true, gui::CursorStyle::Arrow};
// The 3D and camera-layout bars: 4 px from the lane's top, 28 high.
inline constexpr ChipRow kSlimChipRow{4, 28};
// A stacked slim bar (the b-roll's) of lane k: 14 px lower for each lane
// before it, so that it covers the lower half of a bar it overlaps and
// leaves the upper half to see and press; the lane grows by as much.
inline constexpr float kSlimLaneStep = 14;
ChipRow slim_chip_row(std::size_t lane);
// A stacked lane's height: `first`, and `step` more for each lane the
// deepest of `lanes` (each chip's) reaches, at most `most`.
float stacked_lane_height(const std::vector<std::size_t>& lanes, float first, float step,
                          float most = std::numeric_limits<float>::infinity());
// 36, and 14 more for each lane the deepest stack reaches (at most 3).
float broll_lane_height(const project::EditItems<broll::BrollSegment>& brolls);

// What a row gives the shared chip builder.
struct SegmentChip {
  std::string id;  // "zchip-3": the handles add "-l" and "-r"
  ChipPlace place;
  std::optional<ChipRow> row;  // none: the lane's full height
  gui::Rgba fill, border;
  gui::Rgba ink;  // the icons and texts
  std::optional<toolkit::Icon> icon;
  std::string title;
  std::optional<gui::Element> detail;
  std::string tip;
  ChipShape shape{};
  float lane_px = 0;  // the lane's laid-out width (1 or less: not laid out yet)
};
// The handlers a chip calls: a left press on the body (Move) or a handle
// (Start, End), and a right press on the body (none: the press goes on to
// the lane, and no menu).
// A left press cannot stop there (the drag would not start), so the chip
// notes it in `pressed` and the handle's press, the body's and the lane's
// (which adds a segment) each act only when none before them did.
struct ChipHandlers {
  void (*press)(EditorView&, std::size_t index, DragEdge edge, float window_x, Cx&);
  void (*right_press)(EditorView&, std::size_t index, gui::Point at, Cx&);
  std::optional<Press> ChipPresses::*pressed;
};
template <class Marker>
gui::Element segment_chip(SegmentChip chip, std::size_t index, ChipHandlers handlers, const EditorTheme& theme,
                          Cx& cx);

// ---------------------------------------------------------------- the rows

// A chip's ink: `preferred` where it reads on `fill` (3:1 at least), else
// whichever of white and near-black reads better there.
gui::Rgba chip_ink(gui::Rgba fill, gui::Rgba preferred);

// The framework drags of the rows, told apart by their type (the caption
// row's chips start none).
struct ZoomSegmentDrag {};
struct OverlaySegmentDrag {};
struct Transform3dSegmentDrag {};
struct CameraLayoutSegmentDrag {};
struct BrollSegmentDrag {};
struct CaptionChipDrag {};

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

// A row's chip before the row knows whether it gets an element of its own
// (room for its texts where the later chips leave it uncovered) or is
// painted with its neighbours (chip_strip.h).
struct RowChip {
  std::size_t index = 0;
  ChipPlace place;
  std::optional<ChipRow> row;  // none: the lane's full height
  gui::Rgba fill, border, ink;
};
// A stacked lane's chips (each of its segment's `lanes` row) put in the
// order they are drawn, top row first, each over the one above it, and
// `shape` with the texts on top where any row is below the first: the top
// band is what the next row leaves of a chip to see.
ChipShape stacked_rows(std::vector<RowChip>& chips, const std::vector<std::size_t>& lanes, ChipShape shape);
// The tooltip of a row's chip as the view stands (none for an index that went).
using ChipTip = std::function<std::optional<std::string>(const EditorView&, std::size_t index)>;
// Adds a row's chips (in list order) to its lane: those in view, each as an
// element made by `make` (ids "<prefix>-<index>") or painted in a strip
// ("<prefix>-strip-<first index>") that answers its presses alike.
template <class Marker>
void add_row_chips(gui::Element& lane, const std::vector<RowChip>& chips, const ChipShape& shape, const char* prefix,
                   ChipHandlers handlers, ChipTip tip, const EditorView& v, const EditorTheme& theme, Cx& cx,
                   const std::function<SegmentChip(const RowChip&)>& make);

// A slim row (the 3D moves, the camera layouts): a labelled bar per
// segment in its own fill, its edge colour or the accent when selected,
// the lane following the row's drag with `step`.
// A slim row's bar: its label's message, fill and edge colour.
struct SlimLook {
  const char* label;
  std::uint32_t fill, edge;
};
// A row whose bars name more than the look's label (the b-roll's media)
// gives `title`; one whose bars stack (the b-roll's) their `lanes`.
template <class Marker, class Segment>
gui::Element with_slim_chips(gui::Element lane, EditorView& v, project::EditItems<Segment> project::EditDecision::*list,
                             std::optional<std::size_t> selected, const char* id_prefix, SlimLook (*look)(const Segment&),
                             std::type_identity_t<std::function<std::string(const Segment&)>> tip,
                             ChipHandlers handlers, void (EditorView::*step)(float), const EditorTheme& theme, Cx& cx,
                             std::type_identity_t<std::function<std::string(const Segment&)>> title = nullptr,
                             const std::vector<std::size_t>* lanes = nullptr) {
  follow_drag<Marker>(lane, step, cx);
  if (!v.project) return lane;
  const project::EditItems<Segment>& segments = v.project->edit.*list;
  std::vector<RowChip> chips;
  for (const PlacedChip& c : chip_places(v, id_prefix).in_view(segments, v.project->edit.clips, kSlimChipMin, lane_window(v))) {
    const std::size_t i = c.index;
    const Segment& s = segments[i];
    const SlimLook l = look(s);
    const ChipRow row = lanes && i < lanes->size() ? slim_chip_row((*lanes)[i]) : kSlimChipRow;
    chips.push_back({i, c.place, row, gui::rgb(l.fill), selected == i ? theme.accent : gui::rgb(l.edge),
                     gui::rgb(0xFFFFFF)});
  }
  const ChipTip tip_of = [list, tip](const EditorView& view, std::size_t i) -> std::optional<std::string> {
    if (!view.project || i >= (view.project->edit.*list).size()) return std::nullopt;
    return tip((view.project->edit.*list)[i]);
  };
  const ChipShape shape = lanes ? stacked_rows(chips, *lanes, kSlimChip) : kSlimChip;
  add_row_chips<Marker>(lane, chips, shape, id_prefix, handlers, tip_of, v, theme, cx, [&](const RowChip& c) {
    const Segment& s = segments[c.index];
    return SegmentChip{fmt::format("{}-{}", id_prefix, c.index), c.place, c.row, c.fill, c.border, c.ink, std::nullopt,
                       title ? title(s) : manager::t(look(s).label), std::nullopt, tip(s), shape, lane_px(v)};
  });
  return lane;
}

// The lane with its chips, and the one move handler that steps a drag of its row.
gui::Element with_zoom_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element with_overlay_chips(gui::Element lane, EditorView& v, float lane_height, const EditorTheme& theme, Cx& cx);
gui::Element with_transform3d_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element with_camera_layout_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx);
// The b-roll lane's bars, or the hint of how to fill an empty lane.
gui::Element with_broll_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx);
gui::Element with_caption_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx);

// How a 3D move's chip looks: its action's label and fill.
struct ActionLook {
  const char* label;
  std::uint32_t fill;
};
const ActionLook& transform3d_look(transform3d::Transform3dAction action);
// "Dolly in · Breathe · 00:01.00–00:04.00".
std::string transform3d_chip_tip(const transform3d::Transform3dSegment& s);
// How a camera layout's chip looks: its stage's label, fill and edge.
const SlimLook& camera_stage_look(camera_layout::CameraStage stage);
// "Split screen · 00:01.50–01:04.25".
std::string camera_layout_chip_tip(const camera_layout::CameraLayoutSegment& s);
// A caption cue's chip colours from its style (none: the plain grey chip).
struct CueLook {
  gui::Rgba fill, text;
  bool bold = false;
};
CueLook cue_look(const captions::CueStyle* style);
// "00:03.20–00:05.75 · Hello world".
std::string caption_chip_tip(const captions::CaptionCue& cue);

// The chips' presses.
void on_zoom_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx);
// Selects the zoom and records its menu; the caller opens it.
void on_zoom_chip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx& cx);
void on_overlay_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx);
void on_overlay_chip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx& cx);
void on_transform3d_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx);
void on_camera_layout_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx);
// A b-roll selected (the B-roll tab shown), paused at its start, grabbed
// to move or, by a handle, trimmed.
void on_broll_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx);
// "clip.mov · 00:01.50–00:04.25" (the asset's id when it is not in the
// library), the times on the timeline of `clips` (the recording's without clips).
std::string broll_chip_tip(const asset::AssetLibrary& assets, const broll::BrollSegment& b, const Clips& clips);
// A cue selected (the captions tab shown), paused at its start; the right
// press also opens the caption menu.
void on_caption_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx);
void on_caption_chip_right_press(EditorView& v, std::size_t index, gui::Point at, Cx& cx);

// ---------------------------------------------------------------- the transitions

// The shortest transition the editor writes, and a new one's length when
// its neighbours leave room for it.
inline constexpr std::uint64_t kShortestTransitionMs = 120, kNewTransitionMs = 400;
inline constexpr std::size_t kTransitionKindCount = 13;
// The duration menu's presets, in its order.
inline constexpr std::uint64_t kTransitionPresetsMs[] = {200, 300, 400, 500, 800, 1000};
// How a kind shows: its label, icon and the code its element ids carry.
struct TransitionKindLook {
  const char* label;
  toolkit::Icon icon;
  std::uint8_t code;
};
const TransitionKindLook& transition_kind_look(project::TransitionKind kind);
std::string transition_kind_label(project::TransitionKind kind);
// The first transition at `cut`, if any.
const project::ClipTransition* transition_at(const project::EditDecision& edit, std::size_t cut);
project::ClipTransition* transition_at(project::EditDecision& edit, std::size_t cut);
// The longest transition `cut` allows, as the export bounds it, but at least
// the shortest one; and a wanted length held between the two.
std::uint64_t transition_ceiling(const project::EditDecision& edit, std::size_t cut);
std::uint64_t clamp_transition_ms(const project::EditDecision& edit, std::size_t cut, std::uint64_t wanted);
// A transition chip's place: centred on its cut, as wide as the transition
// (at least 0.5 %), never before the lane's start; none for a cut that has
// no clip after it.
std::optional<ChipPlace> transition_chip_place(const std::vector<ClipSpan>& spans, std::uint64_t total,
                                               const project::ClipTransition& t);
// A kind picked at `cut`: the transition there gets it, or a new one of
// 400 ms (less where the neighbours are short) is added and selected; a
// cut without room says so in a toast. The picker closes.
void choose_transition_kind(EditorView& v, std::size_t cut, project::TransitionKind kind, Cx& cx);
// A duration chosen for `cut` (the duration menu's presets), held to the room there.
void set_transition_duration(EditorView& v, std::size_t cut, std::uint64_t ms);
// The video lane's transition chips.
void add_transition_items(gui::Element& lane, EditorView& v, const std::vector<ClipSpan>& spans, std::uint64_t total,
                          const EditorTheme& theme, Cx& cx);
// The "+" of each cut without a transition (while the pointer is over the
// video lane) and the open picker: a layer over the video lane, laid over
// the playhead by the timeline.
gui::Element render_transition_adds(EditorView& v, const std::vector<ClipSpan>& spans, std::uint64_t total,
                                    const EditorTheme& theme, Cx& cx);
// A kind as the picker and the Transition tab show it: its icon and name in
// `color`, `height` high.
gui::Element transition_kind_face(project::TransitionKind kind, gui::Rgba color, float height);
// The 13 kinds in their order, two to a row, each the tile `tile` builds.
std::vector<gui::Element> transition_kind_grid(const std::function<gui::Element(project::TransitionKind)>& tile);

// ---------------------------------------------------------------- the menus

// The entries of a chip's menu as the view stands; none for an index that
// names no segment. Each entry acts on the segment by its id, so a list
// that changed meanwhile never turns it onto another segment.
std::optional<gui::Menu> zoom_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self);
std::optional<gui::Menu> overlay_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self);
// A transition chip's menu (by its cut) and a caption cue chip's.
std::optional<gui::Menu> transition_menu_for(const EditorView& v, std::size_t cut, gui::WeakEntity<EditorView> self);
std::optional<gui::Menu> caption_menu_for(const EditorView& v, std::size_t index, gui::WeakEntity<EditorView> self);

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
