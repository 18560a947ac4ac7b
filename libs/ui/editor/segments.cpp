// Placing and deleting timed segments, and the timeline drags of zooms,
// overlays, 3D moves, camera layouts and b-roll. Every change is one undo step: the
// copy is taken first (a drag takes it at the press) and settled by the
// save after the change (a drag's by the save at its release).

#include "ui/editor/segments.h"

#include <algorithm>
#include <limits>

#include "analysis/zoom_edit.h"
#include "base/saturating.h"
#include "i18n/manager.h"
#include "model/commands/apply.h"
#include "model/project/step_label.h"
#include "model/project/timeline_order.h"
#include "ui/editor/inspector/keystrokes.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/state/app_state.h"

namespace pivra::editor {

namespace {

using overlay::OverlayMode;
using project::sort_by_start_then_id;

// t lies in a segment when start <= t < max(start + 1, end): an empty one still covers its start.
template <class Seg>
bool covers(const Seg& s, std::uint64_t t) {
  return s.start_ms <= t && t < std::max(base::add_sat(s.start_ms, 1), s.end_ms);
}

template <class List>
std::uint64_t next_id(const List& list) {
  std::uint64_t most = 0;
  for (const auto& s : list) most = std::max(most, s.id);
  return base::add_sat(most, 1);
}

template <class List>
std::optional<std::size_t> index_of_id(const List& list, std::uint64_t id) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == id) return i;
  return std::nullopt;
}

// The playhead put at `ms` after a placement: paused, the still frame there.
void park_playhead(EditorView& v, std::uint64_t ms) {
  v.playing = false;
  v.playhead_ms = std::min(v.duration_ms, ms);
  v.play_started_at.reset();
  v.start_preview(false);
}

bool is_mask_kind(OverlayMode m) { return m == OverlayMode::mask || m == OverlayMode::mosaic || m == OverlayMode::blur; }

// ---------------------------------------------------------------- placing on the exclusive tracks

// How one of the three tracks whose segments never overlap takes a new one.
template <class Seg>
struct Track {
  project::EditItems<Seg> project::EditDecision::*list;
  std::optional<std::size_t> EditorView::*selected;
  InspectorTab tab;
  const char* no_room;   // toast when there is no gap
  const char* added;     // toast after adding; none for zooms
  std::uint64_t (*target)(const Seg&);  // where the playhead goes
};

// `place` finds the free range, `make` builds the segment in it.
template <class Seg, class Place, class Make>
void place_on(EditorView& v, const Track<Seg>& track, std::uint64_t t, Place place, Make make) {
  if (!v.project) {
    v.show_toast_text(manager::t(track.no_room), false);
    return;
  }
  const project::EditItems<Seg>& list = v.project->edit.*track.list;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!covers(list[i], t)) continue;
    v.*track.selected = i;
    v.inspector_tab = track.tab;
    park_playhead(v, track.target(list[i]));
    return;
  }
  const std::uint64_t duration = std::max<std::uint64_t>(v.duration_ms, 1);
  const std::optional<std::pair<std::uint64_t, std::uint64_t>> range = place(list, t, duration);
  if (!range) {
    v.show_toast_text(manager::t(track.no_room), false);
    return;
  }
  v.snapshot_for_undo();
  const std::uint64_t id = next_id(list);
  // Changed after the undo step is taken, which shares the list as it was.
  std::vector<Seg>& items = (v.project->edit.*track.list).edit();
  items.push_back(make(id, range->first, range->second));
  sort_by_start_then_id(items);
  const std::size_t at = *index_of_id(list, id);
  v.*track.selected = at;
  v.inspector_tab = track.tab;
  v.save_edit();
  park_playhead(v, track.target(list[at]));
  if (track.added) v.show_toast_text(manager::t(track.added), false);
}

std::uint64_t start_of(const project::ZoomSegment& z) { return z.start_ms; }
std::uint64_t middle_of(const transform3d::Transform3dSegment& s) {
  return s.start_ms + (std::max(base::add_sat(s.start_ms, 1), s.end_ms) - s.start_ms) / 2;
}
std::uint64_t hold_middle(const camera_layout::CameraLayoutSegment& s) { return camera_layout_steady_middle(s); }

constexpr Track<project::ZoomSegment> kZoomTrack{&project::EditDecision::zooms, &EditorView::selected_zoom,
                                                 InspectorTab::AutoZoom, "editor-gap-too-small-zoom", nullptr,
                                                 &start_of};
constexpr Track<transform3d::Transform3dSegment> kTransform3dTrack{
    &project::EditDecision::transform3d, &EditorView::selected_transform3d, InspectorTab::Transform3d,
    "editor-xform3d-no-gap", "editor-xform3d-added", &middle_of};
constexpr Track<camera_layout::CameraLayoutSegment> kCameraLayoutTrack{
    &project::EditDecision::camera_layouts, &EditorView::selected_camera_layout, InspectorTab::CameraLayout,
    "editor-camera-layout-no-gap", "editor-camera-layout-added", &hold_middle};

// ---------------------------------------------------------------- deleting by index

template <class Seg>
void remove_at(EditorView& v, project::EditItems<Seg> project::EditDecision::*list,
               std::optional<std::size_t> EditorView::*selected, std::size_t index) {
  v.snapshot_for_undo();
  if (v.project && index < (v.project->edit.*list).size()) {
    auto& items = v.project->edit.*list;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    // The selection follows only a removal that happened.
    std::optional<std::size_t>& sel = v.*selected;
    if (sel == index) sel.reset();
    else if (sel && *sel > index) --*sel;
  }
  v.save_edit();
}

// ---------------------------------------------------------------- drags

// A press on a segment: with a project and a valid index, the segment
// selected (`select`), playback paused, the drag recorded with the time
// under the pointer, and the undo copy its whole drag settles into.
template <class List, class Select>
void begin_drag(EditorView& v, List project::EditDecision::*list,
                std::optional<SegmentDrag> PointerState::*drag, std::size_t index, DragEdge edge, float x,
                Select select) {
  if (!v.project || index >= (v.project->edit.*list).size()) return;
  select(v);
  const auto& s = (v.project->edit.*list)[index];
  (*v.pointer_state).*drag = SegmentDrag{s.id, s.start_ms, s.end_ms, source_time_at(v, x), edge};
  v.playing = false;
  v.snapshot_for_undo();
}

// The selection of a track whose segments select one at a time, and its tab.
auto select_in(std::optional<std::size_t> EditorView::*selected, std::size_t index, InspectorTab tab) {
  return [=](EditorView& v) {
    v.clear_item_selections();
    v.*selected = index;
    v.inspector_tab = tab;
  };
}

// One step on a track whose segments never overlap: the range between the
// neighbours by list position, the track's fix-ups, the segment put back in
// order. `hint` is where it was at the last step (the selection): at 10^5
// zooms a step looks at the segment and its neighbours, not the whole list.
// Returns the dragged segment's index; none when it is gone.
template <class Seg, class Fix>
std::optional<std::size_t> step_between_neighbours(EditorView& v, project::EditItems<Seg>& items, const SegmentDrag& d,
                                                   float x, std::uint64_t min_len, std::optional<std::size_t> hint,
                                                   Fix fix) {
  const std::uint64_t t = source_time_at(v, x);
  const std::uint64_t duration = std::max<std::uint64_t>(v.duration_ms, 1);
  const std::optional<std::size_t> at =
      hint && *hint < items.size() && items[*hint].id == d.id ? hint : index_of_id(items, d.id);
  if (!at) return std::nullopt;
  const std::uint64_t prev = *at == 0 ? 0 : items[*at - 1].end_ms;
  const std::uint64_t next = *at + 1 < items.size() ? items[*at + 1].start_ms : duration;
  const MsSpan r = clamp_drag_range(d.edge, d.start_ms, d.end_ms, t, d.grab_ms, prev, next, min_len, duration);
  Seg moved = items[*at];
  moved.start_ms = r.start_ms;
  moved.end_ms = r.end_ms;
  fix(moved);
  if (moved == items[*at]) return at;  // the list and its version stay
  // The list is copied here only at the drag's first step (its undo step,
  // taken at the press, shares it); the save of a step at the caps waits
  // for the release (save_drag_step), so later steps change it in place.
  const std::uint64_t from = items.version();
  items.edit(*at) = std::move(moved);
  if (project::in_order_at(items, *at)) {
    // Its lane places its one chip again, not the whole list's.
    if (ChipPlaces* places = chip_places_of(v, from)) places->moved(items, from, *at, v.project->edit.clips);
    return at;
  }
  return project::settle_by_start_then_id(items.edit(), *at);
}

}  // namespace

// ---------------------------------------------------------------- the clamp

MsSpan clamp_drag_range(DragEdge edge, std::uint64_t start, std::uint64_t end, std::uint64_t pointer,
                        std::uint64_t grab, std::uint64_t lower, std::uint64_t upper, std::uint64_t min_len,
                        std::uint64_t duration) {
  using base::add_sat;
  using base::sub_sat;
  upper = std::min(upper, duration);
  const MsSpan unchanged{start, end};
  // An edge (or the whole segment) goes as far as the pointer went since the
  // press: where on the handle it was pressed stays under the pointer, so the
  // edge does not jump half a handle to the pointer on the first move.
  const auto moved = [&](std::uint64_t from, std::uint64_t lo, std::uint64_t hi) {
    const auto wanted = static_cast<__int128>(from) + static_cast<__int128>(pointer) - static_cast<__int128>(grab);
    return wanted <= static_cast<__int128>(lo)   ? lo
           : wanted >= static_cast<__int128>(hi) ? hi
                                                 : static_cast<std::uint64_t>(wanted);
  };
  switch (edge) {
    case DragEdge::Move: {
      const std::uint64_t len = std::max(sub_sat(end, start), min_len);
      // Squeezed between neighbours closer than its length: it stays.
      if (upper < lower || upper - lower < len) return unchanged;
      const std::uint64_t s = moved(start, lower, upper - len);
      return {s, std::min(upper, s + len)};
    }
    case DragEdge::Start: {
      const std::uint64_t latest = std::min(sub_sat(upper, min_len), sub_sat(end, min_len));
      if (latest < lower) return unchanged;  // no start leaves it the minimum length
      return {moved(start, lower, latest), std::min(end, duration)};
    }
    case DragEdge::End:
    case DragEdge::None: {
      const std::uint64_t earliest = std::max(add_sat(start, min_len), add_sat(lower, min_len));
      if (upper < earliest) return unchanged;  // the next segment or the end is too close
      return {start, moved(end, earliest, upper)};
    }
  }
  return unchanged;
}

// ---------------------------------------------------------------- placing

std::vector<PlacedBroll> lay_brolls_end_to_end(std::uint64_t duration, std::uint64_t at,
                                               const std::vector<std::uint64_t>& lengths) {
  std::vector<PlacedBroll> out;
  if (duration < kBrollMinMs || lengths.empty()) return out;
  out.reserve(lengths.size());
  const std::size_t per_run = static_cast<std::size_t>(std::min<std::uint64_t>(duration / kBrollMinMs, lengths.size()));
  for (std::size_t first = 0; first < lengths.size(); first += per_run) {
    const std::size_t count = std::min(per_run, lengths.size() - first);
    std::vector<std::uint64_t> wanted(count);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
      wanted[i] = std::max(lengths[first + i], kBrollMinMs);
      total = base::add_sat(total, wanted[i]);
    }
    // Longer than the take: the share each of the longer clips gets, found
    // by handing the short ones their lengths first.
    std::uint64_t share = duration;
    if (total > duration) {
      std::vector<std::uint64_t> sorted = wanted;
      std::sort(sorted.begin(), sorted.end());
      std::uint64_t left = duration;
      for (std::size_t i = 0; i < count; ++i) {
        share = left / (count - i);
        if (sorted[i] > share) break;
        left -= sorted[i];
      }
    }
    std::uint64_t start = total > duration ? 0 : std::min(std::min(at, duration), duration - total);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t len = std::min(wanted[i], share);
      out.push_back({{start, start + len}, lengths[first + i] < kBrollMinMs});
      start += len;
    }
  }
  return out;
}


void EditorView::add_zoom_at(std::uint64_t ms) {
  // At the default zoom factor of the editing settings.
  const state::AppState* st = app ? app_state.read(*app) : nullptr;
  const double scale = (st ? st->settings.editing : settings::EditingSettings{}).zoom_factor();
  place_on(*this, kZoomTrack, ms,
           [](const std::vector<project::ZoomSegment>& zooms, std::uint64_t t, std::uint64_t d)
               -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
             const auto r = zoom::place_manual_zoom(zooms, t, d);
             if (!r) return std::nullopt;
             return std::pair(r->start_ms, r->end_ms);
           },
           [scale](std::uint64_t id, std::uint64_t start, std::uint64_t end) {
             project::ZoomSegment z;
             z.id = id;
             z.start_ms = start;
             z.end_ms = end;
             z.feather_in_ms = 400;
             z.feather_out_ms = 400;
             z.center = {0.5, 0.5};
             z.scale = scale;
             z.manual = true;
             z.enabled = true;
             return z;
           });
}

void EditorView::add_transform3d_at(std::uint64_t ms, Cx& cx) {
  const project::EditItems<transform3d::Transform3dSegment> before =
      project ? project->edit.transform3d : project::EditItems<transform3d::Transform3dSegment>{};
  place_on(*this, kTransform3dTrack, ms, &transform3d::place_transform3d,
           [&before](std::uint64_t id, std::uint64_t start, std::uint64_t end) {
             auto s = transform3d::Transform3dSegment::make(id, start, end, transform3d::Transform3dAction::push_in);
             // A move that carries on from the camera's pose just before it.
             if (s.continuity) s.apply_action(transform3d::transform3d_pose_at(before, start == 0 ? 0 : start - 1).clamped());
             return s;
           });
  cx.notify();
}

void EditorView::add_camera_layout_at(std::uint64_t ms, Cx& cx) {
  using camera_layout::CameraStage;
  const CameraStage stage = project && (project->edit.camera_stage == CameraStage::split ||
                                        project->edit.camera_stage == CameraStage::full)
                                ? CameraStage::pip
                                : CameraStage::full;
  const camera_layout::SplitSide side = project ? project->edit.camera_split : camera_layout::SplitSide::left;
  place_on(*this, kCameraLayoutTrack, ms, &camera_layout::place_camera_layout,
           [stage, side](std::uint64_t id, std::uint64_t start, std::uint64_t end) {
             camera_layout::CameraLayoutSegment s;
             s.id = id;
             s.start_ms = start;
             s.end_ms = std::max(end, base::add_sat(start, 1));
             const auto fade = static_cast<std::uint32_t>(std::min<std::uint64_t>((s.end_ms - start) / 3, 500));
             s.transition_in_ms = fade;
             s.transition_out_ms = fade;
             s.stage = stage;
             s.split_side = side;
             s.ease = transform3d::MotionEase::smooth;
             return s;
           });
  cx.notify();
}

void EditorView::add_overlay_at(std::uint64_t ms, OverlayMode mode, std::optional<gui::Point> at, Cx& cx) {
  if (duration_ms < kOverlayMinMs) {
    show_toast_text(manager::t("editor-clip-too-short-mask"), false);
    return;
  }
  const std::uint64_t d = std::max<std::uint64_t>(duration_ms, 1);
  const std::uint64_t len = std::min<std::uint64_t>(d, 1500);
  std::uint64_t start = std::min(ms, d - 1);
  std::uint64_t end = std::min(d, start + len);
  if (end - start < kOverlayMinMs) {
    end = std::min(start + kOverlayMinMs, d);
    start = base::sub_sat(end, len);
  }
  if (end - start < kOverlayMinMs) {
    show_toast_text(manager::t("editor-clip-too-short-mask"), false);
    return;
  }
  if (project) {
    const overlay::OverlayList& list = project->edit.overlays;
    const std::uint64_t id = next_id(list);
    const std::string step = overlay::next_step_label_skip(list, std::numeric_limits<std::size_t>::max());
    snapshot_for_undo();
    overlay::OverlaySegment seg = overlay::OverlaySegment::new_with_mode(id, start, end, mode);
    overlay::OverlayLayer& layer = seg.active();
    switch (mode) {
      case OverlayMode::mask:
      case OverlayMode::highlight:
      case OverlayMode::mosaic:
      case OverlayMode::blur: break;
      case OverlayMode::highlighter:
        if (overlay::is_highlighter_hex(overlay_color)) {
          if (auto c = overlay::OverlayColor::parse(overlay_color)) layer.color = *c;
        }
        break;
      case OverlayMode::step: layer.content_mut().text = step; break;
      case OverlayMode::text:
        // In the interface's language, until the user types their own.
        layer.content_mut().text = manager::t("editor-overlay-text-default");
        [[fallthrough]];
      case OverlayMode::arrow:
      case OverlayMode::box:
      case OverlayMode::outline:
      case OverlayMode::circle:
      case OverlayMode::pen:
      case OverlayMode::magnifier:
        layer.color = overlay::OverlayColor::from(overlay_color);
        layer.stroke_px = tool_stroke_px(mode);
        layer.stroke_style = overlay::OverlayStrokeStyle::solid;
        layer.dashed = false;
        break;
    }
    if (at) {
      layer.center = {std::clamp(at->x, 0.05f, 0.95f), std::clamp(at->y, 0.05f, 0.95f)};
      if (mode == OverlayMode::arrow) {
        overlay::OverlayContent& c = layer.content_mut();
        c.from = {std::clamp(at->x - 0.1f, 0.02f, 0.98f), std::clamp(at->y + 0.02f, 0.02f, 0.98f)};
        c.to = {std::clamp(at->x + 0.14f, 0.02f, 0.98f), std::clamp(at->y - 0.08f, 0.02f, 0.98f)};
      }
    } else if (const std::size_t n = overlay::overlays_at(list, start).size(); n > 0) {
      // Offset from those already showing, so the new one does not hide under them.
      const float o = std::min(0.08f * static_cast<float>(n), 0.28f);
      layer.center = {std::clamp(o + 0.42f, 0.2f, 0.8f), std::clamp(0.6f * o + 0.38f, 0.2f, 0.8f)};
      if (mode == OverlayMode::arrow) {
        const auto [from, to] = layer.arrow_points();
        overlay::OverlayContent& c = layer.content_mut();
        c.from = {std::clamp(from[0] + o, 0.05f, 0.95f), from[1]};
        c.to = {std::clamp(to[0] + o, 0.05f, 0.95f), to[1]};
      }
    }
    std::int32_t top = 0;
    for (const auto& s : list) top = std::max(top, s.z);
    seg.z = list.empty() ? 1 : top == std::numeric_limits<std::int32_t>::max() ? top : top + 1;
    project->edit.overlays.push_back(std::move(seg));
    sort_by_start_then_id(project->edit.overlays);
    select_overlay(*index_of_id(list, id), false);
  }
  show_overlays = true;
  overlay_tool = mode;
  playing = false;
  if (is_mask_kind(mode)) {
    inspector_tab = InspectorTab::Mask;
    overlay_panel_highlight = false;
    overlay_panel_annotate = false;
    overlay_editing = true;
  } else {
    overlay_panel_annotate = true;
    overlay_editing = false;
    inspector_tab = InspectorTab::Overlay;
    overlay_panel_highlight = mode == OverlayMode::highlight;
  }
  save_edit();
  park_playhead(*this, start);
  cx.notify();
}

// ---------------------------------------------------------------- deleting

void EditorView::delete_camera_layout(std::size_t index) {
  remove_at(*this, &project::EditDecision::camera_layouts, &EditorView::selected_camera_layout, index);
}
void EditorView::delete_transform3d(std::size_t index) {
  remove_at(*this, &project::EditDecision::transform3d, &EditorView::selected_transform3d, index);
}
void EditorView::remove_broll(std::size_t index) {
  chip_presses->broll_press.reset();
  remove_at(*this, &project::EditDecision::brolls, &EditorView::selected_broll, index);
}

void delete_zoom_by_id(EditorView& v, std::uint64_t id) {
  v.snapshot_for_undo();
  if (v.project) {
    auto& zooms = v.project->edit.zooms;
    if (const auto at = index_of_id(zooms, id)) {
      zooms.erase(zooms.begin() + static_cast<std::ptrdiff_t>(*at));
      if (v.selected_zoom == *at) v.selected_zoom.reset();
      else if (v.selected_zoom && *v.selected_zoom > *at) --*v.selected_zoom;
    }
  }
  v.save_edit();
}

void EditorView::delete_selected_mask() {
  if (!project) return;
  auto& list = project->edit.overlays;
  std::set<std::uint64_t> ids;
  for (std::size_t i : selected_overlays)
    if (i < list.size()) ids.insert(list[i].id);
  if (selected_overlay && *selected_overlay < list.size()) ids.insert(list[*selected_overlay].id);
  if (ids.empty()) return;
  snapshot_for_undo();
  base::erase_if(list, [&](const overlay::OverlaySegment& s) { return ids.contains(s.id); });
  selected_overlay.reset();
  selected_overlays.clear();
  save_edit();
  show_toast_text(manager::t("editor-mask-deleted"), false);
}

// Built with the overlay selection on the stage and the inspector's fields.
void EditorView::select_overlay_at_playhead() {
  inspector_tab = InspectorTab::Mask;
  show_overlays = true;
  overlay_panel_highlight = false;
  if (!project) return;
  const auto& list = project->edit.overlays;
  if (selected_overlay && *selected_overlay < list.size() && is_mask_kind(list[*selected_overlay].mode)) return;
  // The topmost cover under the playhead, else the first cover there is.
  std::optional<std::size_t> cover;
  for (const auto& [index, seg] : overlay::overlays_at(list, playhead_ms))
    if (is_mask_kind(seg->mode)) cover = index;
  for (std::size_t i = 0; !cover && i < list.size(); ++i)
    if (is_mask_kind(list[i].mode)) cover = i;
  if (cover) select_overlay(*cover, false);
}

// An overlay keeps at least 400 ms and stays within the recording: the
// start within [0, min(length, end) − 400], the end within [start + 400,
// length], and a recording shorter than start + 400 leaves the end alone.
// Overlays may overlap; the list stays sorted and the selection follows the
// moved overlay. One undo step when it changes.
void EditorView::set_overlay_time(bool end, std::uint64_t ms) {
  if (!project || !selected_overlay || *selected_overlay >= project->edit.overlays.size()) return;
  auto& overlays = project->edit.overlays;
  const overlay::OverlaySegment& o = overlays[*selected_overlay];
  const std::uint64_t length = std::max<std::uint64_t>(duration_ms, 1);
  std::uint64_t value = 0;
  if (end) {
    const std::uint64_t lo = base::add_sat(o.start_ms, kOverlayMinMs);
    if (duration_ms < lo) return;
    value = std::clamp(ms, lo, length);
  } else {
    value = std::min(ms, std::min(base::sub_sat(length, kOverlayMinMs), base::sub_sat(o.end_ms, kOverlayMinMs)));
  }
  if ((end ? o.end_ms : o.start_ms) == value) return;
  const std::uint64_t id = o.id;
  snapshot_for_undo();
  overlay::OverlaySegment& seg = overlays.edit(*selected_overlay);
  (end ? seg.end_ms : seg.start_ms) = value;
  overlay::sort_overlays(overlays);
  selected_overlay = index_of_id(overlays, id);
  selected_overlays.clear();
  if (selected_overlay) selected_overlays.insert(*selected_overlay);
}

// A start or end typed or stepped for the selected zoom: kept between its
// neighbours and at least 400 ms long; one undo step when it changes, the
// selection following the zoom when the order changes. The other time
// fields keep their own rules.
void EditorView::set_segment_time(FieldId field, std::uint64_t ms) {
  if (field == FieldId::KeystrokeStart || field == FieldId::KeystrokeEnd) {
    keystrokes::set_time(*this, field, ms);
    return;
  }
  if (field == FieldId::CueStart || field == FieldId::CueEnd) {
    set_cue_time(field == FieldId::CueEnd, ms);
    return;
  }
  if (field == FieldId::OverlayStart || field == FieldId::OverlayEnd) {
    set_overlay_time(field == FieldId::OverlayEnd, ms);
    return;
  }
  if (field != FieldId::ZoomStart && field != FieldId::ZoomEnd) return;
  if (!project || !selected_zoom || *selected_zoom >= project->edit.zooms.size()) return;
  auto& zooms = project->edit.zooms;
  const std::size_t i = *selected_zoom;
  const project::ZoomSegment& z = zooms[i];
  const std::uint64_t next = i + 1 < zooms.size() ? zooms[i + 1].start_ms : std::max<std::uint64_t>(duration_ms, 1);
  std::uint64_t lo = 0, hi = 0;
  if (field == FieldId::ZoomStart) {
    lo = i > 0 ? zooms[i - 1].end_ms : 0;
    hi = std::min(base::sub_sat(z.end_ms, kZoomMinMs), base::sub_sat(next, kZoomMinMs));
  } else {
    lo = std::max(i > 0 ? base::add_sat(zooms[i - 1].end_ms, kZoomMinMs) : kZoomMinMs, base::add_sat(z.start_ms, kZoomMinMs));
    hi = std::max<std::uint64_t>(duration_ms, 1);
    if (i + 1 < zooms.size()) hi = std::min(hi, zooms[i + 1].start_ms);
  }
  if (hi < lo) return;
  const std::uint64_t value = std::clamp(ms, lo, hi);
  std::uint64_t project::ZoomSegment::*slot = field == FieldId::ZoomStart ? &project::ZoomSegment::start_ms
                                                                           : &project::ZoomSegment::end_ms;
  if (z.*slot == value) return;
  const std::uint64_t id = z.id;
  snapshot_for_undo();
  auto& seg = project->edit.zooms.edit(i);
  seg.*slot = value;
  seg.manual = true;
  zoom::sort_zooms(project->edit.zooms);
  selected_zoom = index_of_id(project->edit.zooms, id);
}

// ---------------------------------------------------------------- drags

void EditorView::begin_zoom_drag(std::size_t index, DragEdge edge, float x) {
  hint_hidden() = true;
  begin_drag(*this, &project::EditDecision::zooms, &PointerState::zoom_drag, index, edge, x,
             select_in(&EditorView::selected_zoom, index, InspectorTab::AutoZoom));
}

void EditorView::begin_overlay_drag(std::size_t index, DragEdge edge, float x) {
  begin_drag(*this, &project::EditDecision::overlays, &PointerState::overlay_segment_drag, index, edge, x,
             [index](EditorView& v) { v.select_overlay(index, false); });
}

void EditorView::begin_segment_drag(std::size_t index, DragEdge edge, float x) {
  begin_drag(*this, &project::EditDecision::transform3d, &PointerState::transform3d_drag, index, edge, x,
             select_in(&EditorView::selected_transform3d, index, InspectorTab::Transform3d));
}

void EditorView::begin_camera_layout_drag(std::size_t index, DragEdge edge, float x) {
  begin_drag(*this, &project::EditDecision::camera_layouts, &PointerState::camera_layout_drag, index, edge, x,
             select_in(&EditorView::selected_camera_layout, index, InspectorTab::CameraLayout));
}

void EditorView::begin_broll_drag(std::size_t index, DragEdge edge, float x) {
  begin_drag(*this, &project::EditDecision::brolls, &PointerState::broll_drag, index, edge, x,
             select_in(&EditorView::selected_broll, index, InspectorTab::Broll));
  if (pointer_state->broll_drag) pointer_state->broll_drag->asset_in_ms = project->edit.brolls[index].asset_in_ms;
}

namespace {
// A drag step on one of the tracks whose segments never overlap: the
// segment put between its neighbours, the track's fix-ups, selected again
// at its new place, saved.
template <class Seg, class Fix>
void drag_step(EditorView& v, const std::optional<SegmentDrag>& drag, project::EditItems<Seg> project::EditDecision::*list,
               std::optional<std::size_t> EditorView::*selected, std::uint64_t min_len, float x, Fix fix) {
  if (!drag || drag->edge == DragEdge::None) return;
  if (!v.project) {
    v.save_edit();
    return;
  }
  const SegmentDrag d = *drag;
  const auto at =
      step_between_neighbours(v, v.project->edit.*list, d, x, min_len, v.*selected, [&](Seg& s) { fix(s, d); });
  if (!at) return;
  v.*selected = at;
  v.save_drag_step();
}
}  // namespace

void EditorView::drag_zoom_edge(float x) {
  if (!project) return;  // nothing to save either
  drag_step(*this, pointer_state->zoom_drag, &project::EditDecision::zooms, &EditorView::selected_zoom, kZoomMinMs, x,
            [](project::ZoomSegment& z, const SegmentDrag& d) {
              z.manual = true;
              if (d.edge == DragEdge::Start) z.end_ms = d.end_ms;  // a zoom's start edge leaves its end
            });
}

void EditorView::drag_transform3d_edge(float x) {
  drag_step(*this, pointer_state->transform3d_drag, &project::EditDecision::transform3d,
            &EditorView::selected_transform3d, kTransform3dMinMs, x,
            [](transform3d::Transform3dSegment& s, const SegmentDrag&) { s = s.clamped(); });
}

void EditorView::drag_camera_layout_edge(float x) {
  drag_step(*this, pointer_state->camera_layout_drag, &project::EditDecision::camera_layouts,
            &EditorView::selected_camera_layout, kCameraLayoutMinMs, x,
            [](camera_layout::CameraLayoutSegment& s, const SegmentDrag&) {
              s.end_ms = std::max(s.end_ms, base::add_sat(s.start_ms, 1));
              const auto most = static_cast<std::uint32_t>(std::min<std::uint64_t>((s.end_ms - s.start_ms) / 3, 1500));
              s.transition_in_ms = std::min(s.transition_in_ms, most);
              s.transition_out_ms = std::min(s.transition_out_ms, most);
            });
}

// B-roll may overlap other b-roll (the later one draws on top, and the
// lane stacks their bars): only the recording bounds the drag, and a movie's
// start, which can be trimmed back no further than its media's head. A
// start trimmed takes the movie's in-point with it, so that the movie loses
// (or gets back) its head rather than sliding. The step goes through the
// edit command the assistant uses, which clamps and sorts the list; the
// whole drag is one undo step, saved at the release.
void EditorView::drag_broll_edge(float x) {
  if (!pointer_state->broll_drag || pointer_state->broll_drag->edge == DragEdge::None || !project) return;
  const SegmentDrag d = *pointer_state->broll_drag;
  const auto at = index_of_id(project->edit.brolls, d.id);
  if (!at) return;  // the segment went meanwhile
  const asset::Asset* a = assets.find(project->edit.brolls[*at].asset_id);
  const bool movie = a && a->kind == asset::AssetKind::video;
  const std::uint64_t duration = std::max<std::uint64_t>(duration_ms, 1);
  const std::uint64_t earliest = movie && d.edge == DragEdge::Start ? base::sub_sat(d.start_ms, d.asset_in_ms) : 0;
  const MsSpan r = clamp_drag_range(d.edge, d.start_ms, d.end_ms, source_time_at(*this, x), d.grab_ms, earliest,
                                    duration, kBrollMinMs, duration);
  command::Command move = command::Command::broll_move(d.id);
  move.set("start", command::TimeMs{r.start_ms, command::TimeClock::source}.to_raw_value());
  move.set("end", command::TimeMs{r.end_ms, command::TimeClock::source}.to_raw_value());
  if (movie && d.edge == DragEdge::Start) {
    const std::uint64_t in = base::sub_sat(base::add_sat(d.asset_in_ms, r.start_ms), d.start_ms);
    move.set("asset_in_ms", json::Value::unsigned_int(in));
  }
  if (!command::apply(*project, &assets, move)) return;  // the segment went meanwhile
  selected_broll = index_of_id(project->edit.brolls, d.id);
}

bool EditorView::place_broll(std::uint64_t asset_id, std::uint64_t at_ms) {
  std::vector<std::string> notes;
  const bool placed = place_brolls({asset_id}, at_ms, notes) > 0;
  if (!notes.empty()) show_toast_text(notes.front(), false);
  return placed;
}

std::size_t EditorView::place_brolls(const std::vector<std::uint64_t>& asset_ids, std::uint64_t at_ms,
                                     std::vector<std::string>& notes) {
  std::vector<std::uint64_t> lengths;
  for (std::uint64_t id : asset_ids) {
    const asset::Asset* a = assets.find(id);
    if (!project || !a) {
      show_toast_text(manager::t("editor-select-library-first"), false);
      return 0;
    }
    // Its own length: a picture's card or the movie's.
    lengths.push_back(a->duration_ms.value_or(kBrollDefaultMs));
  }
  if (asset_ids.empty()) return 0;
  const std::vector<PlacedBroll> spans = lay_brolls_end_to_end(duration_ms, at_ms, lengths);
  if (spans.empty()) {
    show_toast_text(manager::t("editor-clip-too-short-broll"), false);
    return 0;
  }
  std::size_t placed = 0;
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const MsSpan span = spans[i].span;
    std::uint64_t most = 0;
    for (const broll::BrollSegment& b : project->edit.brolls) most = std::max(most, b.id);
    const command::Command add =
        command::Command::broll_add(asset_ids[i], command::TimeMs{span.start_ms, command::TimeClock::source},
                                    command::TimeMs{span.end_ms, command::TimeClock::source}, 0);
    if (!run_command(add)) break;
    ++placed;
    last = index_of_id(project->edit.brolls, base::add_sat(most, 1));
    if (spans[i].lengthened)
      notes.push_back(manager::translate("editor-broll-lengthened", {{"name", assets.find(asset_ids[i])->name}}));
  }
  if (placed == 0) return 0;
  clear_item_selections();
  selected_broll = last;
  inspector_tab = InspectorTab::Broll;
  show_brolls = true;
  park_playhead(*this, spans[placed - 1].span.start_ms);
  return placed;
}

void EditorView::drag_overlay_segment(float x) {
  if (!pointer_state->overlay_segment_drag || pointer_state->overlay_segment_drag->edge == DragEdge::None || !project)
    return;
  const SegmentDrag d = *pointer_state->overlay_segment_drag;
  auto& list = project->edit.overlays;
  const auto at = index_of_id(list, d.id);
  if (!at) return;
  std::set<std::uint64_t> selected_ids;
  for (std::size_t i : selected_overlays)
    if (i < list.size()) selected_ids.insert(list[i].id);
  // Overlays may overlap: only the media bounds the drag.
  const std::uint64_t duration = std::max<std::uint64_t>(duration_ms, 1);
  const MsSpan r =
      clamp_drag_range(d.edge, d.start_ms, d.end_ms, source_time_at(*this, x), d.grab_ms, 0, duration, kOverlayMinMs, duration);
  overlay::OverlaySegment& moved = list.edit(*at);
  moved.start_ms = r.start_ms;
  moved.end_ms = r.end_ms;
  sort_by_start_then_id(list);
  selected_overlays.clear();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (selected_ids.contains(list[i].id)) selected_overlays.insert(i);
  selected_overlay = index_of_id(list, d.id);
}

}  // namespace pivra::editor
