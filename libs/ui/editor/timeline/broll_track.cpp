// The b-roll lane: a slim bar per b-roll segment, named after its media,
// overlapping bars stacked in up to four lanes.
// A press selects the segment (the B-roll tab shows it) and shows the
// still frame at its start, grabbing it to move; a handle trims that end.
// An empty lane says how to fill it; the "+" beside the lane's name puts
// the media chosen in the library at the playhead, and a library tile
// dropped on the lane puts its media where it was let go.

#include <memory>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/timeline/chip_presses.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/services/value_texts.h"
#include "ui/toolkit/tooltips.h"

namespace pivra::editor {

namespace {

constexpr std::uint32_t kBrollFill = 0x0369A1, kBrollEdge = 0x38BDF8;

std::string asset_name(const asset::AssetLibrary& assets, std::uint64_t id) {
  const asset::Asset* a = assets.find(id);
  return a ? a->name : fmt::format("#{}", id);
}

SlimLook broll_look(const broll::BrollSegment&) { return {"editor-broll-clip", kBrollFill, kBrollEdge}; }

constexpr ChipHandlers kBrollHandlers{&on_broll_chip_press, nullptr, &ChipPresses::broll_press};

}  // namespace

std::string broll_chip_tip(const asset::AssetLibrary& assets, const broll::BrollSegment& b, const Clips& clips) {
  // Where the bar stands on the timeline, as the ruler reads it.
  const auto at = [&](std::uint64_t t) { return clips.empty() ? t : kept_position(clips, t); };
  return fmt::format("{} · {}–{}", asset_name(assets, b.asset_id), value_text::clock(at(b.start_ms)),
                     value_text::clock(at(b.end_ms)));
}

void on_broll_chip_press(EditorView& v, std::size_t index, DragEdge edge, float window_x, Cx& cx) {
  v.clear_interaction();
  v.begin_broll_drag(index, edge, window_x);
  if (edge == DragEdge::Move && v.project && index < v.project->edit.brolls.size()) {
    v.playhead_ms = std::min(v.project->edit.brolls[index].start_ms, v.duration_ms);
    v.play_started_at.reset();
    v.start_preview(false, cx);
  }
  cx.notify();
}

void on_broll_lane_press(EditorView& v, float, Cx& cx) {
  if (std::exchange(v.chip_presses->broll_press, std::nullopt)) return;
  // The empty lane: the B-roll tab with its library, nothing selected.
  v.clear_interaction();
  v.selected_broll.reset();
  select_inspector_tab(v, InspectorTab::Broll);
  cx.notify();
}

void add_library_pick_at_playhead(EditorView& v, Cx& cx) {
  v.clear_interaction();
  if (!v.library_pick || !v.assets.find(*v.library_pick)) {
    v.library_pick.reset();
    v.show_toast_text(manager::t("editor-select-library-first"), false);
    select_inspector_tab(v, InspectorTab::Broll);
  } else {
    v.place_broll(*v.library_pick, v.playhead_ms);
  }
  cx.notify();
}

gui::Element render_add_broll_button(const EditorTheme& theme, Cx& cx) {
  return gui::div()
      .id("tl-broll-add")
      .flex_none()
      .size(18)
      .rounded(5)
      .flex()
      .items_center()
      .justify_center()
      .bg(theme.control_bg)
      .cursor(gui::CursorStyle::PointingHand)
      .hover([c = theme.hover_bg](gui::StyleRefinement& s) { s.bg(c); })
      .tooltip(toolkit::widgets::message_tip("editor-add-broll", theme.tip_colors()))
      .child(toolkit::icon(toolkit::Icon::Plus, theme.text, 10))
      .on_mouse_down(gui::MouseButton::Left,
                     cx.listener<gui::MouseDownEvent>([](EditorView& view, const gui::MouseDownEvent&, gui::Window& w, Cx& c) {
                       add_library_pick_at_playhead(view, c);
                       w.stop_propagation();
                     }));
}

gui::Element with_broll_chips(gui::Element lane, EditorView& v, const EditorTheme& theme, Cx& cx) {
  // A library tile let go over the lane: its media from the time under the pointer.
  lane.on_drop<LibraryAssetDrag>([self = cx.weak_entity()](const LibraryAssetDrag& d, gui::Window& w, gui::App& app) {
    const float x = w.mouse_position().x;
    (void)self.update(app, [&](EditorView& view, Cx& c) {
      view.clear_interaction();
      view.library_pick = d.asset_id;
      view.place_broll(d.asset_id, source_time_at(view, x));
      c.notify();
    });
  });
  if (v.project && v.project->edit.brolls.empty()) {
    lane.child(gui::div()
                   .absolute()
                   .top(0)
                   .bottom(0)
                   .left(0)
                   .right(0)
                   .flex()
                   .items_center()
                   .px(10)
                   .child(gui::text(manager::t("editor-broll-empty-hint"))
                              .id("tl-broll-empty")
                              .text_size(10)
                              .text_color(theme.text_tertiary)
                              .whitespace_nowrap()));
  }
  // The names as the lane is drawn (the tooltips are asked for later): an
  // import redraws the lane.
  auto assets = std::make_shared<const asset::AssetLibrary>(v.assets);
  // Shared with the edit, not copied.
  auto clips = std::make_shared<const project::EditItems<project::TimelineClip>>(
      v.project ? v.project->edit.clips : project::EditItems<project::TimelineClip>{});
  // Overlapping bars stack as the overlays' chips do, each one pressable.
  const std::vector<std::size_t> lanes =
      v.project ? broll_stack_lanes(v.project->edit.brolls) : std::vector<std::size_t>{};
  return with_slim_chips<BrollSegmentDrag>(
      std::move(lane), v, &project::EditDecision::brolls, v.selected_broll, "broll-chip", &broll_look,
      [assets, clips](const broll::BrollSegment& b) { return broll_chip_tip(*assets, b, *clips); }, kBrollHandlers,
      &EditorView::drag_broll_edge, theme, cx,
      [assets](const broll::BrollSegment& b) { return asset_name(*assets, b.asset_id); }, &lanes);
}

}  // namespace pivra::editor
