// The chip shape the zoom and overlay rows share: a rounded box at the
// segment's place with a title row, a detail row and a resize handle at
// each end, and where the rows' chips sit and what their texts say.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <optional>

#include <fmt/format.h>

#include "base/saturating.h"
#include "i18n/manager.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/chip_strip.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/services/value_texts.h"
#include "ui/toolkit/contrast.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

using toolkit::Icon;

std::optional<ChipPlace> chip_place(const KeptPositions& kept, std::uint64_t total, std::uint64_t start_ms,
                                    std::uint64_t end_ms, float min_width) {
  const std::uint64_t start_k = kept(start_ms);
  const std::uint64_t last = end_ms == 0 ? 0 : end_ms - 1;
  const std::uint64_t last_k = kept(last);
  // A segment wholly before every clip or after them all (what the trims at
  // the playhead drop) shows nowhere, not as a sliver at the timeline's
  // start or end; undoing the trim shows it again. One wholly in a cut
  // between clips stays at the cut, where it can still be found.
  if (last > start_ms && last_k == start_k && kept.outside(start_ms) && kept.outside(last)) return std::nullopt;
  const std::uint64_t end_k = base::add_sat(last_k, 1);
  if (end_k <= start_k) return std::nullopt;
  const float t = static_cast<float>(std::max<std::uint64_t>(total, 1));
  return ChipPlace{static_cast<float>(start_k) / t, std::max(static_cast<float>(end_k - start_k) / t, min_width)};
}

std::optional<ChipPlace> chip_place(const Clips& clips, std::uint64_t total, std::uint64_t start_ms,
                                    std::uint64_t end_ms, float min_width) {
  return chip_place(KeptPositions(clips), total, start_ms, end_ms, min_width);
}

struct TimelinePlaces {
  std::map<std::string, ChipPlaces, std::less<>> lanes;
};

ChipPlaces& chip_places(EditorView& v, std::string_view lane) {
  if (!v.timeline_state->timeline_places) v.timeline_state->timeline_places = std::make_shared<TimelinePlaces>();
  auto& lanes = v.timeline_state->timeline_places->lanes;
  auto it = lanes.find(lane);
  if (it == lanes.end()) it = lanes.emplace(std::string(lane), ChipPlaces{}).first;
  return it->second;
}

ChipPlaces* chip_places_of(EditorView& v, std::uint64_t version) {
  if (!v.timeline_state->timeline_places) return nullptr;
  for (auto& [lane, places] : v.timeline_state->timeline_places->lanes)
    if (places.holds(version)) return &places;
  return nullptr;
}

float lane_px(const EditorView& v) {
  std::lock_guard lock(*v.geometry_lock);
  return v.timeline_bounds->width;
}

bool chip_has_room(float fraction, float lane, float pad) {
  // An icon's width between the paddings; the two 8-px handles fit in that.
  constexpr float kContentPx = 12;
  return lane <= 1 || fraction * lane >= 2 * pad + kContentPx;
}

namespace {

template <class List>
std::vector<std::size_t> stack_lanes(const List& segments) {
  // Each segment in the lowest row free at its start, taken by start time:
  // a row is free once the segment last put in it has ended. Two segments
  // that overlap never share a row (counting the earlier ones a segment
  // overlaps put two overlapping ones in one row when the first of three
  // ended before the third began), up to the last row, which takes the
  // rest. n log n: a hundred thousand overlays are laid out in a few ms. A
  // segment whose end is not after its start covers no time: it stays in
  // the first row and takes none.
  constexpr std::size_t kRows = 4;
  std::vector<std::size_t> order;
  order.reserve(segments.size());
  for (std::size_t k = 0; k < segments.size(); ++k)
    if (segments[k].end_ms > segments[k].start_ms) order.push_back(k);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return segments[a].start_ms < segments[b].start_ms; });
  std::vector<std::size_t> lanes(segments.size(), 0);
  std::array<std::uint64_t, kRows> free_from{};  // when each row's last segment ends
  for (const std::size_t k : order) {
    const auto& o = segments[k];
    std::size_t row = 0;
    while (row + 1 < kRows && free_from[row] > o.start_ms) ++row;
    lanes[k] = row;
    free_from[row] = std::max(free_from[row], o.end_ms);
  }
  return lanes;
}

// Asked for twice a frame (the lane's height, its chips) of a list that
// seldom changes: counted again only when a time changed. Most edits of a
// long list leave every segment where it was (an overlay switched off or
// restyled), and the times are read again only in the chunks of the list
// that changed (at 10^5 overlays the count was a sixth of such an edit's
// frame, and reading every time again most of the rest).
template <class List>
const std::vector<std::size_t>& cached_stack_lanes(const List& segments) {
  using Seg = typename List::value_type;
  using Span = std::pair<std::uint64_t, std::uint64_t>;
  static thread_local struct {
    std::uint64_t version = 0;
    base::ChunkedKeys<Span> times;
    std::vector<std::size_t> lanes;
    bool valid = false;
  } last;
  if (last.valid && last.version == segments.version()) return last.lanes;
  const auto moved = last.times.update(segments, [](const Seg& s) { return Span{s.start_ms, s.end_ms}; });
  if (moved || !last.valid) last.lanes = stack_lanes(segments);
  last.version = segments.version();
  last.valid = true;
  return last.lanes;
}

}  // namespace

const std::vector<std::size_t>& overlay_stack_lanes(const overlay::OverlayList& overlays) {
  return cached_stack_lanes(overlays);
}

const std::vector<std::size_t>& broll_stack_lanes(const project::EditItems<broll::BrollSegment>& brolls) {
  return cached_stack_lanes(brolls);
}

ChipShape stacked_rows(std::vector<RowChip>& chips, const std::vector<std::size_t>& lanes, ChipShape shape) {
  const auto row = [&](const RowChip& c) { return c.index < lanes.size() ? lanes[c.index] : 0; };
  std::stable_sort(chips.begin(), chips.end(), [&](const RowChip& a, const RowChip& b) { return row(a) < row(b); });
  shape.texts_on_top = std::any_of(lanes.begin(), lanes.end(), [](std::size_t k) { return k > 0; });
  return shape;
}

ChipRow slim_chip_row(std::size_t lane) {
  return {kSlimChipRow.top + kSlimLaneStep * static_cast<float>(std::min<std::size_t>(lane, 3)), kSlimChipRow.height};
}

float stacked_lane_height(const std::vector<std::size_t>& lanes, float first, float step, float most) {
  const std::size_t deepest = lanes.empty() ? 0 : *std::max_element(lanes.begin(), lanes.end());
  return std::min(first + step * static_cast<float>(deepest), most);
}

float broll_lane_height(const project::EditItems<broll::BrollSegment>& brolls) {
  return stacked_lane_height(broll_stack_lanes(brolls), 36.0f, kSlimLaneStep);
}

ChipRow overlay_chip_row(std::size_t lane, float lane_height) {
  const float room = lane_height - 4;
  const float k = static_cast<float>(std::min<std::size_t>(lane, 3));
  const float h = lane == 0 ? std::min(std::max(room, 28.0f), 44.0f) : std::min(std::max(room / (k + 1), 18.0f), 40.0f);
  return {2 + k * std::min(0.55f * h, 14.0f), h};
}

std::string zoom_scale_label(double scale) {
  const double s = std::round(scale * 10) / 10;
  if (std::fabs(s - 1) < 0.05 || std::fabs(s - 2) < 0.05) return fmt::format("{:.0f}x", s);
  return fmt::format("{:.1f}x", s);
}

namespace {
std::string range_tip(std::size_t index, std::uint64_t start_ms, std::uint64_t end_ms) {
  return fmt::format("#{} · {}–{} · ", index + 1, value_text::clock(start_ms), value_text::clock(end_ms));
}
}  // namespace

std::string zoom_chip_tip(std::size_t index, const project::ZoomSegment& z) {
  std::string tip = range_tip(index, z.start_ms, z.end_ms) + fmt::format("{:.1f}x", z.scale);
  if (z.manual) tip += manager::t("editor-manual-suffix");
  return tip;
}

std::string overlay_chip_tip(std::size_t index, const overlay::OverlaySegment& o) {
  return range_tip(index, o.start_ms, o.end_ms) + manager::t(overlay_mode_look(o.mode).label);
}

const OverlayModeLook& overlay_mode_look(overlay::OverlayMode mode) {
  // In OverlayMode's order.
  static constexpr OverlayModeLook kLooks[] = {
      {"overlay-mode-mask", Icon::CircleHalf, 0xF59E0B, 0xFBBF24},
      {"overlay-mode-highlight", Icon::Crosshair, 0x6366F1, 0x818CF8},
      {"overlay-mode-arrow", Icon::ArrowUpRight, 0x10B981, 0x34D399},
      {"overlay-mode-box", Icon::Square, 0x10B981, 0x34D399},
      {"overlay-mode-outline", Icon::BoundingBox, 0x10B981, 0x34D399},
      {"overlay-mode-circle", Icon::Circle, 0x10B981, 0x34D399},
      {"overlay-mode-text", Icon::TextT, 0x10B981, 0x34D399},
      {"overlay-mode-mosaic", Icon::SquaresFour, 0x64748B, 0x94A3B8},
      {"overlay-mode-highlighter", Icon::Highlighter, 0xEAB308, 0xFACC15},
      {"overlay-mode-step", Icon::NumberCircleOne, 0xF97316, 0xFB923C},
      {"overlay-mode-blur", Icon::Blur, 0x64748B, 0x94A3B8},
      {"overlay-mode-pen", Icon::PencilSimple, 0x10B981, 0x34D399},
      {"overlay-mode-magnifier", Icon::MagnifyingGlass, 0x10B981, 0x34D399},
  };
  const auto i = static_cast<std::size_t>(mode);
  return kLooks[i < std::size(kLooks) ? i : 0];
}

gui::Rgba chip_ink(gui::Rgba fill, gui::Rgba preferred) {
  // Asked for every chip of a lane on every frame (hundreds of thousands of
  // caption cues), nearly always with the same colours: the last answer is
  // kept, since a contrast ratio costs four powers.
  struct Answer {
    gui::Rgba fill, preferred, ink;
  };
  thread_local std::optional<Answer> last;
  if (last && last->fill == fill && last->preferred == preferred) return last->ink;
  using toolkit::contrast::ratio;
  const gui::Rgba light = gui::rgb(0xFFFFFF), dark = gui::rgb(0x08080B);
  const gui::Rgba ink = ratio(preferred, fill) >= toolkit::contrast::kMinimumRatio ? preferred
                        : ratio(light, fill) >= ratio(dark, fill)                 ? light
                                                                                   : dark;
  last = Answer{fill, preferred, ink};
  return ink;
}

namespace {

// A left press on a chip or one of its handles: only the first of them in
// this press acts (the handle's comes before the body's).
// A chip without handles starts no drag, so its press stops there.
void chip_left_press(const ChipHandlers& h, std::size_t index, DragEdge edge, bool stops, EditorView& v,
                     const gui::MouseDownEvent& e, gui::Window& w, Cx& c) {
  if (stops) w.stop_propagation();
  else if ((*v.chip_presses).*h.pressed) return;
  h.press(v, index, edge, e.position.x, c);
  // A press that stopped here reaches nothing after it: nothing to tell.
  if (!stops) (*v.chip_presses).*h.pressed = Press{index, e.position};
  c.notify();
}

// A right press on a chip: its menu, drawn in the window's overlay layer while its field is set.
void chip_right_press(const ChipHandlers& h, std::size_t index, EditorView& v, const gui::MouseDownEvent& e,
                      gui::Window& w, Cx& c) {
  w.stop_propagation();
  h.right_press(v, index, e.position, c);
  c.notify();
}

gui::Listener<gui::MouseDownEvent> left_press(ChipHandlers h, std::size_t index, DragEdge edge, bool stops, Cx& cx) {
  return cx.listener<gui::MouseDownEvent>([h, index, edge, stops](EditorView& v, const gui::MouseDownEvent& e,
                                                                  gui::Window& w, Cx& c) {
    chip_left_press(h, index, edge, stops, v, e, w, c);
  });
}

gui::Element edge_handle(const std::string& chip_id, bool is_start, gui::Rgba ink, float grip_inset,
                         const EditorTheme& theme) {
  gui::Element grip = gui::div().absolute().top(grip_inset).bottom(grip_inset).w(2).rounded(9999).bg(ink);
  if (is_start) grip.left(3);
  else grip.right(3);
  gui::Element handle = gui::div()
                            .id(chip_id + (is_start ? "-l" : "-r"))
                            .absolute()
                            .top(0)
                            .w(8)
                            .h_full()
                            .cursor(gui::CursorStyle::ResizeLeftRight)
                            .hover([c = theme.divider](gui::StyleRefinement& s) { s.bg(c); })
                            .child(std::move(grip));
  if (is_start) handle.left(0);
  else handle.right(0);
  return handle;
}

}  // namespace

template <class Marker>
gui::Element segment_chip(SegmentChip c, std::size_t index, ChipHandlers h, const EditorTheme& theme, Cx& cx) {
  const ChipShape& shape = c.shape;
  gui::Element chip = gui::div()
                          .id(c.id)
                          .absolute()
                          .left(gui::Length::percent(c.place.left * 100))
                          .w(gui::Length::percent(c.place.width * 100))
                          .rounded(shape.radius)
                          .border(1)
                          .border_color(c.border)
                          .bg(c.fill)
                          .overflow_hidden()
                          .cursor(shape.cursor);
  if (c.row) chip.top(c.row->top).h(c.row->height);
  else chip.top(0).h_full();
  // The chip itself is the text column (the handles, absolute, stay out of its flow).
  gui::Element title = gui::text(std::move(c.title))
                           .text_size(shape.title_size)
                           .font_weight(shape.title_weight)
                           .text_color(c.ink)
                           .whitespace_nowrap();
  chip.px(shape.pad).flex_col().gap(1);
  // On top, the title's line is held to the band the next row leaves (14 px).
  if (shape.texts_on_top) {
    chip.justify_start();
    title.line_height(shape.title_size + 2);
  } else {
    chip.justify_center();
  }
  const bool room = chip_has_room(c.place.width, c.lane_px, shape.pad);
  // A label alone (the slim rows) needs no row around it: long timelines carry a thousand of them.
  if (!room) {
    // Only the colour shows: no texts, no handles (a press moves or selects it).
  } else if (c.icon) {
    chip.child(gui::div().flex_row().items_center().gap(6).child(toolkit::icon(*c.icon, c.ink, 11)).child(std::move(title)));
  } else {
    chip.child(std::move(title));
  }
  if (c.detail && room) chip.child(std::move(*c.detail));
  if (shape.handles && room) {
    gui::Element start = edge_handle(c.id, true, c.ink, shape.grip_inset, theme),
                 end = edge_handle(c.id, false, c.ink, shape.grip_inset, theme);
    start.on_mouse_down(gui::MouseButton::Left, left_press(h, index, DragEdge::Start, false, cx))
        .template on_drag<Marker>(Marker{}, {});
    end.on_mouse_down(gui::MouseButton::Left, left_press(h, index, DragEdge::End, false, cx))
        .template on_drag<Marker>(Marker{}, {});
    chip.child(std::move(start)).child(std::move(end));
  }
  if (shape.handles) chip.template on_drag<Marker>(Marker{}, {});
  chip.tooltip(toolkit::widgets::text_tip(std::move(c.tip), theme.tip_colors()))
      .on_mouse_down(gui::MouseButton::Left, left_press(h, index, DragEdge::Move, !shape.handles, cx));
  if (h.right_press) {
    chip.on_mouse_down(gui::MouseButton::Right,
                       cx.listener<gui::MouseDownEvent>([h, index](EditorView& v, const gui::MouseDownEvent& e,
                                                                   gui::Window& w, Cx& ctx) {
                         chip_right_press(h, index, v, e, w, ctx);
                       }));
  }
  return chip;
}

template <class Marker>
void add_row_chips(gui::Element& lane, const std::vector<RowChip>& chips, const ChipShape& shape, const char* prefix,
                   ChipHandlers h, ChipTip tip, const EditorView& v, const EditorTheme& theme, Cx& cx,
                   const std::function<SegmentChip(const RowChip&)>& make) {
  const float px = lane_px(v);
  // Only the chips in the lane's window are drawn, and one outside it covers
  // nothing of what shows in it: a lane of hundreds of thousands of chips
  // works on the few it shows.
  const LaneWindow window = lane_window(v);
  std::vector<const RowChip*> in_view;
  for (const RowChip& c : chips) {
    if (window.shows(c.place)) in_view.push_back(&c);
  }
  // What of each chip the later ones leave to see (rows told apart by their place).
  std::vector<std::optional<ChipRow>> rows;
  std::vector<ChipCover> covers;
  covers.reserve(in_view.size());
  for (const RowChip* c : in_view) {
    const auto at = std::find(rows.begin(), rows.end(), c->row);
    const int row = static_cast<int>(at - rows.begin());
    if (at == rows.end()) rows.push_back(c->row);
    covers.push_back({c->place.left, c->place.left + c->place.width, row, c->fill.a >= 1 && c->border.a >= 1,
                      px > 1 ? shape.radius / px : 0});
  }
  const std::vector<Uncovered> shown = uncovered(covers);
  auto actions = std::make_shared<StripActions>();
  const bool stops = !shape.handles;
  actions->left = [h, stops](EditorView& view, const PaintedChip& c, DragEdge edge, const gui::MouseDownEvent& e,
                             gui::Window& w, Cx& ctx) { chip_left_press(h, c.index, edge, stops, view, e, w, ctx); };
  if (h.right_press) {
    actions->right = [h](EditorView& view, const PaintedChip& c, const gui::MouseDownEvent& e, gui::Window& w,
                         Cx& ctx) { chip_right_press(h, c.index, view, e, w, ctx); };
  }
  actions->tip = std::move(tip);
  if (shape.handles) actions->drag = [](gui::Element& strip) { strip.on_drag<Marker>(Marker{}, {}); };
  LaneChips out(lane, fmt::format("{}-strip", prefix), StripLook{shape.radius, shape.grip_inset, shape.cursor},
                std::move(actions), theme, cx, 0, px);
  for (std::size_t k = 0; k < in_view.size(); ++k) {
    const RowChip& c = *in_view[k];
    if (px > 1 && shown[k].hidden) continue;
    if (chip_has_room(shown[k].prefix, px, shape.pad)) {
      out.element(segment_chip<Marker>(make(c), c.index, h, theme, cx));
      continue;
    }
    // Its handles, where it has them, keep answering at its ends.
    const bool handles = shape.handles && chip_has_room(c.place.width, px, shape.pad);
    out.paint({c.index, painted_place(c.place, shown[k], px), c.row, c.fill, c.border,
               handles ? std::optional(c.ink) : std::nullopt, {}});
  }
}

#define PIVRA_SEGMENT_ROW(Marker)                                                                                  \
  template gui::Element segment_chip<Marker>(SegmentChip, std::size_t, ChipHandlers, const EditorTheme&, Cx&);    \
  template void add_row_chips<Marker>(gui::Element&, const std::vector<RowChip>&, const ChipShape&, const char*, \
                                      ChipHandlers, ChipTip, const EditorView&, const EditorTheme&, Cx&,          \
                                      const std::function<SegmentChip(const RowChip&)>&);
PIVRA_SEGMENT_ROW(ZoomSegmentDrag)
PIVRA_SEGMENT_ROW(OverlaySegmentDrag)
PIVRA_SEGMENT_ROW(Transform3dSegmentDrag)
PIVRA_SEGMENT_ROW(CameraLayoutSegmentDrag)
PIVRA_SEGMENT_ROW(BrollSegmentDrag)
PIVRA_SEGMENT_ROW(CaptionChipDrag)
#undef PIVRA_SEGMENT_ROW

}  // namespace pivra::editor
