// The timeline's zoom and overlay rows without a window: placing segments
// (at the playhead, in a gap, over a neighbour, past the end), dragging them
// (move, start edge, end edge, against both neighbours and the media's end)
// with one undo step per press-move-release, where the chips sit, and the
// entries and actions of the two menus.

#include <gtest/gtest.h>

#include <limits>

#include "i18n/manager.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/segments.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/timeline/segment_chips.h"

namespace pivra::editor::testing {
namespace {

using overlay::OverlayMode;
using overlay::OverlaySegment;
using project::ZoomSegment;

constexpr std::uint64_t kMedia = 10'000;

ZoomSegment zoom(std::uint64_t id, std::uint64_t start, std::uint64_t end, bool manual = false) {
  ZoomSegment z;
  z.id = id;
  z.start_ms = start;
  z.end_ms = end;
  z.scale = 1.5;
  z.manual = manual;
  return z;
}

OverlaySegment overlay_seg(std::uint64_t id, std::uint64_t start, std::uint64_t end, OverlayMode mode = OverlayMode::box) {
  return OverlaySegment::new_with_mode(id, start, end, mode);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(const auto& list) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& s : list) out.emplace_back(s.start_ms, s.end_ms);
  return out;
}

TEST(ClampDragRangeTest, NeighboursMediaAndMinimumLength) {
  using E = DragEdge;
  const struct {
    const char* name;
    E edge;
    std::uint64_t start, end, pointer, grab, lower, upper, min, duration;
    MsSpan want;
  } cases[] = {
      {"move left stops on the previous end", E::Move, 3000, 4000, 0, 3500, 2000, 5000, 400, kMedia, {2000, 3000}},
      {"move right stops a length before the next start", E::Move, 3000, 4000, 9000, 3500, 2000, 5000, 400, kMedia,
       {4000, 5000}},
      {"a 2 s segment in [1, 4] s moved 5 s back", E::Move, 1500, 3500, 0, 5000, 1000, 4000, 400, kMedia, {1000, 3000}},
      {"and 5 s on", E::Move, 1500, 3500, 10'000, 5000, 1000, 4000, 400, kMedia, {2000, 4000}},
      {"past the media's start: never below 0", E::Move, 500, 1500, 0, 4000, 0, kMedia, 400, kMedia, {0, 1000}},
      {"past the media's end", E::Move, 8000, 9000, 10'000, 1000, 0, kMedia, 400, kMedia, {9000, 10'000}},
      {"a 300 ms segment moved grows to the minimum", E::Move, 1000, 1300, 1100, 1000, 0, kMedia, 400, kMedia,
       {1100, 1500}},
      {"squeezed between neighbours closer than its length: it stays", E::Move, 1000, 1400, 5000, 1000, 1000, 1350, 400,
       kMedia, {1000, 1400}},
      {"start edge anywhere from 0 to 400 before the end", E::Start, 10'000, 12'000, 0, 10'000, 0, 20'000, 400, 20'000,
       {0, 12'000}},
      {"start edge stops 400 before the end", E::Start, 10'000, 12'000, 11'900, 10'000, 0, 20'000, 400, 20'000,
       {11'600, 12'000}},
      {"start edge stops on the previous end", E::Start, 3000, 5000, 1000, 3000, 2000, 8000, 400, kMedia, {2000, 5000}},
      {"start edge with the end too close to the previous one: it stays", E::Start, 2100, 2300, 1000, 2100, 2000, 8000, 400,
       kMedia, {2100, 2300}},
      {"end edge stops on the next start", E::End, 3000, 4000, 9000, 4000, 0, 6000, 400, kMedia, {3000, 6000}},
      {"end edge of the last stops at the media's end", E::End, 3000, 4000, 12'000, 4000, 0, 20'000, 400, kMedia,
       {3000, 10'000}},
      {"end edge keeps the minimum", E::End, 3000, 4000, 3100, 4000, 0, kMedia, 500, kMedia, {3000, 3500}},
      {"end edge with the next start too close: it stays", E::End, 3000, 3200, 9000, 3200, 0, 3300, 400, kMedia,
       {3000, 3200}},
      {"end edge of a segment 300 ms before the media's end", E::End, 9700, 9900, 12'000, 9900, 0, kMedia, 400, kMedia,
       {9700, 9900}},
      // A handle is pressed a little inside its edge; the edge keeps that
      // offset to the pointer and goes only as far as the pointer went.
      {"an end pressed 40 ms inside it and dragged 1 s back ends 1 s earlier", E::End, 6000, 8000, 6960, 7960, 0, kMedia,
       400, kMedia, {6000, 7000}},
      {"a start pressed 40 ms inside it and dragged 0.5 s on starts 0.5 s later", E::Start, 1000, 3000, 1540, 1040, 0,
       kMedia, 400, kMedia, {1500, 3000}},
      {"a press on an edge and no move leaves it", E::End, 6000, 8000, 7960, 7960, 0, kMedia, 400, kMedia, {6000, 8000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clamp_drag_range(c.edge, c.start, c.end, c.pointer, c.grab, c.lower, c.upper, c.min, c.duration), c.want);
  }
}

struct SegmentsTest : ::testing::Test, EditorHarness {
  // A paused view of an in-memory project (no clips) of `duration`, the
  // timeline 1000 px wide from x = 0: a pixel is 10 ms of a 10-s take.
  void show(std::vector<ZoomSegment> zooms, std::vector<OverlaySegment> overlays = {}, std::uint64_t duration = kMedia) {
    make();
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({});
      v.project->edit.zooms = std::move(zooms);
      v.project->edit.overlays = std::move(overlays);
      v.duration_ms = duration;
      *v.timeline_bounds = TimelineBounds{0, 1000};
    });
  }
  const project::EditDecision& edit() { return read().project->edit; }
  static float x_of(std::uint64_t ms) { return static_cast<float>(ms) / 10.0f; }
};

TEST_F(SegmentsTest, PlacingAZoom) {
  const std::vector<ZoomSegment> two{zoom(1, 2000, 4000), zoom(2, 6000, 8000)};
  const struct {
    const char* name;
    std::vector<ZoomSegment> zooms;
    std::uint64_t at;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> want;
    std::optional<std::size_t> selected;
    std::uint64_t playhead;
    const char* toast;
  } cases[] = {
      {"in a 2 s gap: 1.5 s from the pointer", two, 4500, {{2000, 4000}, {4500, 6000}, {6000, 8000}}, 1, 4500, nullptr},
      {"near the next zoom: it ends there", two, 5800, {{2000, 4000}, {4500, 6000}, {6000, 8000}}, 1, 4500, nullptr},
      {"over a zoom: that one is selected", two, 3000, {{2000, 4000}, {6000, 8000}}, 0, 2000, nullptr},
      {"at the playhead on an empty track", {}, 0, {{0, 1500}}, 0, 0, nullptr},
      {"past the end: the last 1.5 s", two, 12'000, {{2000, 4000}, {6000, 8000}, {8500, 10'000}}, 2, 8500, nullptr},
      {"a gap of exactly 400 ms", {zoom(1, 0, 1000), zoom(2, 1400, 3000)}, 1100, {{0, 1000}, {1000, 1400}, {1400, 3000}},
       1, 1000, nullptr},
      {"a gap of 399 ms", {zoom(1, 0, 1000), zoom(2, 1399, 3000)}, 1100, {{0, 1000}, {1399, 3000}}, std::nullopt, 0,
       "This gap is too small for a zoom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.zooms);
    change([&](EditorView& v, Cx&) { v.add_zoom_at(c.at); });
    EXPECT_EQ(ranges(edit().zooms), c.want);
    EXPECT_EQ(read().selected_zoom, c.selected);
    EXPECT_EQ(read().playhead_ms, c.playhead);
    EXPECT_EQ(read().toast_text(), c.toast ? std::optional<std::string>(c.toast) : std::nullopt);
    const bool added = c.want.size() > c.zooms.size();
    EXPECT_EQ(read().undo_stack.size(), added ? 1u : 0u) << "one undo step for an added zoom, none otherwise";
    if (added) {
      const ZoomSegment& z = edit().zooms[*c.selected];
      EXPECT_TRUE(z.manual && z.enabled);
      EXPECT_EQ(z.id, 3u - (c.zooms.empty() ? 2 : 0)) << "the largest id plus one";
      EXPECT_DOUBLE_EQ(z.scale, 1.5);
      EXPECT_EQ(read().inspector_tab, InspectorTab::AutoZoom);
    }
  }
}

TEST_F(SegmentsTest, PlacingAnOverlay) {
  // At 9.9 s of a 10 s take: the last 1.5 s.
  show({});
  change([](EditorView& v, Cx& cx) { v.add_overlay_at(9900, OverlayMode::blur, std::nullopt, cx); });
  EXPECT_EQ(ranges(edit().overlays), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{8500, 10'000}}));
  EXPECT_EQ(read().selected_overlay, 0u);
  EXPECT_EQ(read().inspector_tab, InspectorTab::Mask);
  EXPECT_EQ(read().playhead_ms, 8500u);
  EXPECT_EQ(read().undo_stack.size(), 1u);

  // A take of 300 ms has no room for one.
  show({}, {}, 300);
  change([](EditorView& v, Cx& cx) { v.add_overlay_at(0, OverlayMode::blur, std::nullopt, cx); });
  EXPECT_TRUE(edit().overlays.empty());
  EXPECT_EQ(read().toast_text(), "This clip is too short for a mask");

  // Three arrows at one time: each offset from those already showing.
  show({});
  for (int i = 0; i < 3; ++i)
    change([](EditorView& v, Cx& cx) { v.add_overlay_at(1000, OverlayMode::arrow, std::nullopt, cx); });
  ASSERT_EQ(edit().overlays.size(), 3u);
  const auto built = OverlaySegment::new_with_mode(1, 0, 1, OverlayMode::arrow).mask.center;
  EXPECT_EQ(edit().overlays[0].mask.center, built);
  EXPECT_NEAR(edit().overlays[1].mask.center[0], 0.5f, 1e-5);
  EXPECT_NEAR(edit().overlays[1].mask.center[1], 0.428f, 1e-5);
  EXPECT_NEAR(edit().overlays[2].mask.center[0], 0.58f, 1e-5);
  EXPECT_NEAR(edit().overlays[2].mask.center[1], 0.476f, 1e-5);
  EXPECT_EQ(edit().overlays[2].z, 3);
  EXPECT_EQ(read().undo_stack.size(), 3u);

  // A point near a corner is kept inside the frame.
  show({});
  change([](EditorView& v, Cx& cx) { v.add_overlay_at(0, OverlayMode::box, gui::Point{0.99f, 0.01f}, cx); });
  EXPECT_EQ(edit().overlays.at(0).mask.center, (overlay::Point{0.95f, 0.05f}));
  EXPECT_EQ(read().inspector_tab, InspectorTab::Overlay);
}

// A new text layer says "Text" in the interface's language until the user
// types their own; emptied, it says so again.
TEST_F(SegmentsTest, ANewTextLayerSpeaksTheInterfacesLanguage) {
  for (const auto& [locale, word] : {std::pair{"en-US", "Text"}, std::pair{"zh-CN", "文字"}}) {
    SCOPED_TRACE(locale);
    manager::init(locale, {});
    show({});
    change([](EditorView& v, Cx& cx) { v.add_overlay_at(1000, OverlayMode::text, std::nullopt, cx); });
    ASSERT_EQ(edit().overlays.size(), 1u);
    EXPECT_EQ(edit().overlays[0].active().view().text, word);
  }
  manager::init("en-US", {});
}

TEST_F(SegmentsTest, PlacingA3dMoveAndACameraLayout) {
  // A 3D move 0.3 s after another ends, 3 s free: from that end, 2.5 s long, the playhead in its middle.
  show({});
  change([](EditorView& v, Cx& cx) {
    v.project->edit.transform3d = {transform3d::Transform3dSegment::make(1, 0, 1000, transform3d::Transform3dAction::push_in)};
    v.add_transform3d_at(1300, cx);
  });
  ASSERT_EQ(edit().transform3d.size(), 2u);
  EXPECT_EQ(edit().transform3d[1].start_ms, 1000u);
  EXPECT_EQ(edit().transform3d[1].end_ms, 3500u);
  EXPECT_EQ(read().selected_transform3d, 1u);
  EXPECT_EQ(read().playhead_ms, 2250u);
  EXPECT_EQ(read().toast_text(), "3D range added");

  // A camera layout in a 900-ms gap: transitions of 300 ms; in a long one, 500 ms.
  show({});
  change([](EditorView& v, Cx& cx) {
    camera_layout::CameraLayoutSegment a, b;
    a.id = 1, a.start_ms = 0, a.end_ms = 1000;
    b.id = 2, b.start_ms = 1900, b.end_ms = 3000;
    v.project->edit.camera_layouts = {a, b};
    v.add_camera_layout_at(1000, cx);
    v.add_camera_layout_at(5000, cx);
  });
  ASSERT_EQ(edit().camera_layouts.size(), 4u);
  EXPECT_EQ(ranges(edit().camera_layouts)[1], (std::pair<std::uint64_t, std::uint64_t>{1000, 1900}));
  EXPECT_EQ(edit().camera_layouts[1].transition_in_ms, 300u);
  EXPECT_EQ(edit().camera_layouts[3].transition_out_ms, 500u);
  EXPECT_EQ(read().undo_stack.size(), 2u);
  // Over an existing one: selected, nothing added, no undo step.
  change([](EditorView& v, Cx& cx) { v.add_camera_layout_at(100, cx); });
  EXPECT_EQ(edit().camera_layouts.size(), 4u);
  EXPECT_EQ(read().selected_camera_layout, 0u);
  EXPECT_EQ(read().undo_stack.size(), 2u);

  // No project: the missing-gap message.
  make();
  change([](EditorView& v, Cx& cx) { v.add_transform3d_at(0, cx); });
  EXPECT_EQ(read().toast_text(), "No room here for a 3D range");
}

TEST_F(SegmentsTest, DraggingAZoomIsOneUndoStepAndStaysBetweenItsNeighbours) {
  const struct {
    const char* name;
    std::size_t index;
    DragEdge edge;
    std::uint64_t grab, to;
    std::pair<std::uint64_t, std::uint64_t> want;
  } cases[] = {
      {"move left onto the previous zoom's end", 1, DragEdge::Move, 3500, 0, {2000, 3000}},
      {"move right onto the next zoom's start", 1, DragEdge::Move, 3500, 9000, {4000, 5000}},
      {"move the last one past the media's end", 2, DragEdge::Move, 6000, 12'000, {9000, 10'000}},
      {"start edge onto the previous end", 1, DragEdge::Start, 3000, 500, {2000, 4000}},
      {"start edge onto the next start less 400", 1, DragEdge::Start, 3000, 3900, {3600, 4000}},
      {"end edge onto the next start", 1, DragEdge::End, 4000, 8000, {3000, 5000}},
      {"end edge onto 400 after its start", 1, DragEdge::End, 4000, 100, {3000, 3400}},
      {"end edge of the last onto the media's end", 2, DragEdge::End, 6000, 12'000, {5000, 10'000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show({zoom(1, 0, 2000), zoom(2, 3000, 4000), zoom(3, 5000, 6000)});
    change([&](EditorView& v, Cx& cx) {
      v.begin_zoom_drag(c.index, c.edge, x_of(c.grab));
      for (int step = 1; step <= 4; ++step)
        v.drag_zoom_edge(x_of(c.grab) + (x_of(c.to) - x_of(c.grab)) * static_cast<float>(step) / 4);
      end_segment_drag(v, v.pointer_state->zoom_drag, cx);
    });
    EXPECT_EQ(ranges(edit().zooms).at(c.index), c.want);
    EXPECT_TRUE(edit().zooms[c.index].manual) << "a dragged zoom is manual";
    EXPECT_EQ(read().selected_zoom, c.index);
    EXPECT_EQ(read().undo_stack.size(), 1u) << "press, moves and release are one undo step";
    EXPECT_FALSE(read().pointer_state->zoom_drag);
  }

  // A press and release without a move selects, adds no step, leaves it automatic.
  show({zoom(1, 3000, 4000)});
  change([](EditorView& v, Cx& cx) {
    on_zoom_chip_press(v, 0, DragEdge::Move, x_of(3500), cx);
    end_segment_drag(v, v.pointer_state->zoom_drag, cx);
  });
  EXPECT_EQ(read().selected_zoom, 0u);
  EXPECT_EQ(read().playhead_ms, 3000u);
  EXPECT_FALSE(edit().zooms[0].manual);
  EXPECT_TRUE(read().undo_stack.empty());

  // A zoom removed while it is dragged: the steps change nothing.
  show({zoom(1, 3000, 4000), zoom(2, 6000, 7000)});
  change([](EditorView& v, Cx&) {
    v.begin_zoom_drag(0, DragEdge::Move, x_of(3500));
    v.project->edit.zooms.erase(v.project->edit.zooms.begin());
    v.drag_zoom_edge(x_of(9000));
  });
  EXPECT_EQ(ranges(edit().zooms), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{6000, 7000}}));
}

// A drag's step places again the one chip it moved, not every chip of the
// lane (at 10^5 zooms every frame of a drag placed them all), and the places
// are those a lane placing every chip finds.
TEST_F(SegmentsTest, ADragStepPlacesItsOneChipAgain) {
  std::vector<ZoomSegment> zooms;
  for (std::uint64_t i = 0; i < 20; ++i) zooms.push_back(zoom(i + 1, i * 500, i * 500 + 100));
  show(zooms);
  change([](EditorView& v, Cx& cx) {
    const auto& list = v.project->edit.zooms;
    const auto& clips = v.project->edit.clips;
    ChipPlaces& places = chip_places(v, "zchip");
    (void)places.in_view(list, clips, kWideChipMin, LaneWindow{});
    const std::size_t before = places.placements();
    v.begin_zoom_drag(5, DragEdge::Move, x_of(2550));
    v.drag_zoom_edge(x_of(2600));
    ASSERT_EQ(list[5].start_ms, 2550u);
    EXPECT_EQ(places.placements(), before + 1) << "the one chip";
    const auto shown = places.in_view(list, clips, kWideChipMin, LaneWindow{});
    EXPECT_EQ(places.placements(), before + 1) << "none placed again for the frame";
    ChipPlaces fresh;
    EXPECT_EQ(shown, fresh.in_view(list, clips, kWideChipMin, LaneWindow{}));
    end_segment_drag(v, v.pointer_state->zoom_drag, cx);
  });
}

TEST_F(SegmentsTest, DraggingAnOverlayPassesOthersAndKeepsTheSelection) {
  show({}, {overlay_seg(1, 0, 1000), overlay_seg(2, 2000, 3000), overlay_seg(3, 4000, 5000)});
  change([](EditorView& v, Cx& cx) {
    v.selected_overlays = {0, 2};
    v.begin_overlay_drag(0, DragEdge::Move, x_of(500));
    v.selected_overlays.insert(2);  // the press selected the dragged one's group alone
    v.drag_overlay_segment(x_of(5000));  // over the others, past the third
    end_segment_drag(v, v.pointer_state->overlay_segment_drag, cx);
  });
  EXPECT_EQ(ranges(edit().overlays),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2000, 3000}, {4000, 5000}, {4500, 5500}}));
  EXPECT_EQ(edit().overlays[2].id, 1u);
  EXPECT_EQ(read().selected_overlay, 2u) << "the dragged one, at its new place";
  EXPECT_EQ(read().selected_overlays, (std::set<std::size_t>{1, 2})) << "the other selected one followed too";
  EXPECT_EQ(read().undo_stack.size(), 1u);

  // Its end never passes the media's end, its start edge stops 400 ms before its end.
  show({}, {overlay_seg(1, 8000, 9000)});
  change([](EditorView& v, Cx& cx) {
    v.begin_overlay_drag(0, DragEdge::End, x_of(9000));
    v.drag_overlay_segment(x_of(20'000));
    end_segment_drag(v, v.pointer_state->overlay_segment_drag, cx);
    v.begin_overlay_drag(0, DragEdge::Start, x_of(8000));
    v.drag_overlay_segment(x_of(9900));
    end_segment_drag(v, v.pointer_state->overlay_segment_drag, cx);
  });
  EXPECT_EQ(ranges(edit().overlays), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{9600, 10'000}}));
  EXPECT_EQ(read().undo_stack.size(), 2u);
}

// The rows of a lane follow the list's times through its changes, whether
// a change moves a segment or leaves every time as it was.
TEST(SegmentChipTest, StackedRowsFollowTheTimesThroughEachChangeOfTheList) {
  overlay::OverlayList list{overlay_seg(1, 0, 2000), overlay_seg(2, 1000, 3000), overlay_seg(3, 5000, 6000)};
  using Rows = std::vector<std::size_t>;
  EXPECT_EQ(overlay_stack_lanes(list), (Rows{0, 1, 0}));
  list.edit(1).mask.enabled = false;  // every time as it was
  EXPECT_EQ(overlay_stack_lanes(list), (Rows{0, 1, 0}));
  list.edit(2).start_ms = 1500;  // now over both
  EXPECT_EQ(overlay_stack_lanes(list), (Rows{0, 1, 2}));
  list.edit(1).start_ms = 2500;  // clear of the first, under the third
  EXPECT_EQ(overlay_stack_lanes(list), (Rows{0, 0, 1}));
  const overlay::OverlayList other{overlay_seg(1, 0, 9000), overlay_seg(2, 100, 200), overlay_seg(3, 150, 300)};
  EXPECT_EQ(overlay_stack_lanes(other), (Rows{0, 1, 2})) << "another list of the same length";
  EXPECT_EQ(overlay_stack_lanes(list), (Rows{0, 0, 1}));
}

TEST(SegmentChipTest, PlacesOfTheChips) {
  const Clips cut{clip(0, 4000), clip(10'000, 14'000)};
  EXPECT_EQ(chip_place(cut, 8000, 1000, 3000), (ChipPlace{0.125f, 0.25f}));
  EXPECT_EQ(chip_place(cut, 8000, 11'000, 12'000), (ChipPlace{0.625f, 0.125f}));
  EXPECT_EQ(chip_place(cut, 8000, 2000, 2001), (ChipPlace{0.25f, 0.02f})) << "at least 2 % wide";
  EXPECT_EQ(chip_place(cut, 8000, 2000, 2000), std::nullopt) << "an empty range has no chip";
  EXPECT_EQ(chip_place(cut, 8000, 5000, 7000)->width, 0.02f) << "wholly cut away: 2 % at the cut";
  EXPECT_EQ(chip_place({}, 1, 3000, 5000), (ChipPlace{0, 1})) << "without clips every chip spans the lane";
}

TEST(SegmentChipTest, OverlappingOverlaysStackInRows) {
  const auto rows = [](const std::vector<OverlaySegment>& list) {
    std::vector<std::pair<float, float>> out;
    const float lane = overlay_lane_height(list);
    for (std::size_t k : overlay_stack_lanes(list)) {
      const ChipRow r = overlay_chip_row(k, lane);
      out.emplace_back(r.top, r.height);
    }
    return out;
  };
  const auto two = rows({overlay_seg(1, 0, 2000), overlay_seg(2, 1000, 3000)});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_FLOAT_EQ(overlay_lane_height({overlay_seg(1, 0, 2000), overlay_seg(2, 1000, 3000)}), 62);
  EXPECT_FLOAT_EQ(two[0].first, 2);
  EXPECT_FLOAT_EQ(two[0].second, 44);
  EXPECT_FLOAT_EQ(two[1].first, 16);
  EXPECT_FLOAT_EQ(two[1].second, 29);

  std::vector<OverlaySegment> five;
  for (std::uint64_t i = 0; i < 5; ++i) five.push_back(overlay_seg(i + 1, i * 100, 5000));
  const auto stacked = rows(five);
  EXPECT_FLOAT_EQ(overlay_lane_height(five), 90);
  EXPECT_NEAR(stacked[2].first, 30, 1e-4);
  EXPECT_NEAR(stacked[2].second, 28.6667f, 1e-3);
  EXPECT_NEAR(stacked[3].first, 37.475f, 1e-4);
  EXPECT_NEAR(stacked[3].second, 21.5f, 1e-4);
  EXPECT_EQ(stacked[4], stacked[3]) << "four or more overlaps share the last row";
}

TEST(SegmentChipTest, Texts) {
  const std::pair<double, const char*> scales[] = {{1.0, "1x"}, {2.04, "2x"}, {2.96, "3.0x"}, {1.25, "1.3x"}, {1.234, "1.2x"}};
  for (const auto& [scale, want] : scales) EXPECT_EQ(zoom_scale_label(scale), want) << scale;
  manager::init("en-US");
  ZoomSegment z = zoom(2, 1500, 4250, true);
  EXPECT_EQ(zoom_chip_tip(1, z), "#2 · 00:01.50–00:04.25 · 1.5x · Manual");
  z.manual = false;
  z.start_ms = 3'725'040;
  z.end_ms = 3'730'000;
  EXPECT_EQ(zoom_chip_tip(0, z), "#1 · 1:02:05.04–1:02:10.00 · 1.5x");
  EXPECT_EQ(overlay_chip_tip(0, overlay_seg(1, 1500, 4250, OverlayMode::arrow)), "#1 · 00:01.50–00:04.25 · Arrow");
}

// The labels of a menu's entries, "-" for a separator, a trailing "(off)" when disabled.
std::vector<std::string> labels(const gui::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items) {
    if (item.kind == gui::MenuItem::Kind::Separator) out.push_back("-");
    else out.push_back(item.label + (item.enabled ? "" : " (off)"));
  }
  return out;
}

// Runs the entry labelled `label` as choosing it in the menu does.
void choose(gui::App& app, const gui::Menu& menu, const std::string& label) {
  for (const auto& item : menu.items)
    if (item.label == label) return item.run(app);
  ADD_FAILURE() << "no entry " << label;
}

TEST_F(SegmentsTest, TheZoomMenu) {
  show({zoom(1, 1000, 2000), zoom(2, 3000, 4000, true)});
  const auto menu_of = [&](std::size_t index) {
    return change([&](EditorView& v, Cx& cx) { return zoom_menu_for(v, index, cx.weak_entity()); });
  };
  change([](EditorView& v, Cx&) { v.playhead_ms = 1400; });
  ASSERT_TRUE(menu_of(0));
  EXPECT_EQ(labels(*menu_of(0)), (std::vector<std::string>{"Jump to Start", "Disable (Keep)", "Manually locked",
                                                           "Split at Playhead (off)", "-", "Delete Segment"}));
  EXPECT_FALSE(menu_of(5).has_value()) << "no menu for an index past the list";

  // At 1401 both halves are longer than 400 ms: the split gives 1000–1401 and 1401–2000.
  change([](EditorView& v, Cx&) { v.playhead_ms = 1401; });
  choose(app, *menu_of(0), "Split at Playhead");
  EXPECT_EQ(ranges(edit().zooms),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1000, 1401}, {1401, 2000}, {3000, 4000}}));
  EXPECT_TRUE(edit().zooms[0].manual && edit().zooms[1].manual);
  EXPECT_EQ(edit().zooms[1].id, 3u);
  EXPECT_EQ(read().selected_zoom, 1u);
  EXPECT_EQ(read().undo_stack.size(), 1u);

  // Disabling an automatic zoom makes it manual; the labels follow.
  show({zoom(1, 1000, 2000)});
  choose(app, *menu_of(0), "Disable (Keep)");
  EXPECT_FALSE(edit().zooms[0].enabled);
  EXPECT_TRUE(edit().zooms[0].manual);
  EXPECT_EQ(labels(*menu_of(0))[1], "Enable");
  EXPECT_EQ(labels(*menu_of(0))[2], "Unlock Manual");
  choose(app, *menu_of(0), "Unlock Manual");
  EXPECT_FALSE(edit().zooms[0].manual);
  EXPECT_FALSE(read().zoom_menu) << "every entry closes the menu";

  // The list changes between opening the menu and choosing Delete: the
  // zoom the menu was opened on goes, not the one now at its index.
  show({zoom(1, 1000, 2000), zoom(2, 3000, 4000)});
  change([](EditorView& v, Cx&) { v.selected_zoom = 1; });
  const auto opened = menu_of(1);
  change([](EditorView& v, Cx&) {
    v.project->edit.zooms.insert(v.project->edit.zooms.begin(), zoom(7, 0, 500));
    v.selected_zoom = 2;
  });
  choose(app, *opened, "Delete Segment");
  EXPECT_EQ(ranges(edit().zooms), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 500}, {1000, 2000}}));
  EXPECT_EQ(read().selected_zoom, std::nullopt) << "the deleted zoom was the selected one";
  EXPECT_EQ(read().undo_stack.size(), 1u);
}

TEST_F(SegmentsTest, TheOverlayMenu) {
  const auto menu_of = [&](std::size_t index) {
    return change([&](EditorView& v, Cx& cx) { return overlay_menu_for(v, index, cx.weak_entity()); });
  };
  const std::vector<std::string> plain{"Jump to Start", "Disable (Keep)", "-", "Bring to Front", "Send to Back", "-",
                                       "Remove"};
  show({}, {overlay_seg(1, 0, 2000), overlay_seg(2, 1000, 3000), overlay_seg(3, 4000, 5000)});
  change([](EditorView& v, Cx& cx) { on_overlay_chip_right_press(v, 0, {10, 10}, cx); });
  EXPECT_EQ(labels(*menu_of(0)), plain);

  // A right press inside a multi-selection keeps it and makes that one primary.
  change([](EditorView& v, Cx& cx) {
    v.selected_overlays = {0, 1};
    on_overlay_chip_right_press(v, 1, {10, 10}, cx);
  });
  EXPECT_EQ(read().selected_overlays, (std::set<std::size_t>{0, 1}));
  EXPECT_EQ(read().selected_overlay, 1u);
  EXPECT_TRUE(read().overlay_menu);

  // Two selected without groups: Group; after it, Ungroup.
  auto two = labels(*menu_of(0));
  EXPECT_EQ(std::count(two.begin(), two.end(), "Group"), 1);
  EXPECT_EQ(std::count(two.begin(), two.end(), "Ungroup"), 0);
  choose(app, *menu_of(0), "Group");
  EXPECT_EQ(edit().overlays[0].group, 1u);
  EXPECT_EQ(edit().overlays[1].group, 1u);
  two = labels(*menu_of(0));
  EXPECT_EQ(std::count(two.begin(), two.end(), "Group"), 0);
  EXPECT_EQ(std::count(two.begin(), two.end(), "Ungroup"), 1);

  // A right press on a grouped one selects its group; Ungroup dissolves all of it.
  change([](EditorView& v, Cx& cx) {
    v.selected_overlays.clear();
    on_overlay_chip_right_press(v, 1, {10, 10}, cx);
  });
  EXPECT_EQ(read().selected_overlays, (std::set<std::size_t>{0, 1}));
  change([](EditorView& v, Cx&) { v.selected_overlays = {1}; });
  choose(app, *menu_of(1), "Ungroup");
  EXPECT_FALSE(edit().overlays[0].group);
  EXPECT_FALSE(edit().overlays[1].group);

  // Bring to Front: alone at the top changes nothing (no undo step); sharing it moves one above.
  show({}, {overlay_seg(1, 0, 2000), overlay_seg(2, 1000, 3000)});
  change([](EditorView& v, Cx&) {
    v.project->edit.overlays.edit(0).z = 5;
    v.project->edit.overlays.edit(1).z = 2;
  });
  choose(app, *menu_of(0), "Bring to Front");
  EXPECT_TRUE(read().undo_stack.empty());
  change([](EditorView& v, Cx&) { v.project->edit.overlays.edit(1).z = 5; });
  choose(app, *menu_of(1), "Bring to Front");
  EXPECT_EQ(edit().overlays[1].z, 6);
  EXPECT_EQ(read().undo_stack.size(), 1u);
  change([](EditorView& v, Cx&) { v.project->edit.overlays.edit(1).z = std::numeric_limits<std::int32_t>::max(); });
  choose(app, *menu_of(0), "Bring to Front");
  EXPECT_EQ(edit().overlays[0].z, std::numeric_limits<std::int32_t>::max()) << "held at the largest z";

  // Existing groups 3 and 7: a new group is 8.
  show({}, {overlay_seg(1, 0, 1000), overlay_seg(2, 0, 1000), overlay_seg(3, 0, 1000), overlay_seg(4, 0, 1000)});
  change([](EditorView& v, Cx&) {
    v.project->edit.overlays.edit(0).group = 3;
    v.project->edit.overlays.edit(1).group = 7;
    v.selected_overlays = {2, 3};
  });
  choose(app, *menu_of(2), "Group");
  EXPECT_EQ(edit().overlays[2].group, 8u);
  EXPECT_EQ(edit().overlays[3].group, 8u);

  // Disable, then Enable switches the active layer back on.
  choose(app, *menu_of(0), "Disable (Keep)");
  EXPECT_FALSE(edit().overlays[0].mask.enabled);
  EXPECT_EQ(labels(*menu_of(0))[1], "Enable");
  choose(app, *menu_of(0), "Enable");
  EXPECT_TRUE(edit().overlays[0].mask.enabled);

  // Removing an overlay outside the selection removes it alone.
  show({}, {overlay_seg(1, 0, 1000), overlay_seg(2, 0, 1000), overlay_seg(3, 0, 1000), overlay_seg(4, 2000, 3000)});
  change([](EditorView& v, Cx&) { v.selected_overlays = {0, 1, 2}; });
  choose(app, *menu_of(3), "Remove");
  EXPECT_EQ(edit().overlays.size(), 3u);
  EXPECT_EQ(read().toast_text(), "Mask clip deleted");
}

}  // namespace
}  // namespace pivra::editor::testing
