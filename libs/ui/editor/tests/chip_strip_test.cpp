// The timeline's painted chips: what of a chip its later neighbours leave
// to see, where a press on a strip lands, the kept positions of a row in
// log time, and in a window an hour of clips, zooms and cues whose narrow
// chips are painted together yet select, move and open menus as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "ui/editor/pointer_state.h"
#include "ui/editor/tests/window_harness.h"
#include "ui/editor/timeline/chip_strip.h"

namespace pivra::editor::testing {
namespace {

TEST(ChipStripTest, WhatLaterChipsOfTheRowLeaveToSee) {
  const struct {
    const char* name;
    std::vector<ChipCover> chips;
    std::vector<Uncovered> want;
  } cases[] = {
      {"apart: each whole", {{0.0f, 0.1f}, {0.2f, 0.3f}}, {{0.1f, false}, {0.1f, false}}},
      {"a later chip over the end leaves the start", {{0.0f, 0.3f}, {0.1f, 0.4f}}, {{0.1f, false}, {0.3f, false}}},
      {"a later chip over the start hides the label but not all",
       {{0.1f, 0.4f}, {0.0f, 0.2f}},
       {{0.0f, false}, {0.2f, false}}},
      {"a chain covers the chip whole", {{0.1f, 0.2f}, {0.05f, 0.15f}, {0.15f, 0.3f}}, {{0.0f, true}, {0.1f, false}, {0.15f, false}}},
      {"another row covers nothing", {{0.0f, 0.3f, 0}, {0.0f, 0.3f, 1}}, {{0.3f, false}, {0.3f, false}}},
      {"a see-through chip covers nothing", {{0.0f, 0.3f, 0, true}, {0.0f, 0.3f, 0, false}}, {{0.3f, false}, {0.3f, false}}},
      // Inside its rounded corners a chip shows what is under it.
      {"covered up to the corners: still shows",
       {{0.1f, 0.2f, 0, true, 0.01f}, {0.095f, 0.205f, 0, true, 0.01f}},
       {{0.0f, false}, {0.11f, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Uncovered> got = uncovered(c.chips);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].prefix, c.want[i].prefix, 1e-6f) << i;
      EXPECT_EQ(got[i].hidden, c.want[i].hidden) << i;
    }
  }
}

// A row in the order of its left edges (clips, cues) is worked out in one
// walk; it must say what the general count over extents says. A chip on
// another row, which covers nothing of the first, sends the same chips
// through the general count.
TEST(ChipStripTest, ARowInOrderSaysWhatTheGeneralCountSays) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> step(0, 0.02f), width(0, 0.05f);
  std::bernoulli_distribution opaque(0.8), same(0.1);
  for (int round = 0; round < 200; ++round) {
    std::vector<ChipCover> chips;
    float left = 0;
    for (int i = 0; i < 60; ++i) {
      if (!same(random)) left += step(random);
      chips.push_back({left, left + width(random), 0, opaque(random), round % 2 ? 0.004f : 0.0f});
    }
    const std::vector<Uncovered> fast = uncovered(chips);
    chips.push_back({0.5f, 0.6f, 1, true, 0});
    const std::vector<Uncovered> general = uncovered(chips);
    for (std::size_t i = 0; i < fast.size(); ++i) {
      ASSERT_NEAR(fast[i].prefix, general[i].prefix, 1e-6f) << "round " << round << " chip " << i;
      ASSERT_EQ(fast[i].hidden, general[i].hidden) << "round " << round << " chip " << i;
      ASSERT_EQ(fast[i].rest_covered, general[i].rest_covered) << "round " << round << " chip " << i;
    }
  }
}

// A frame takes a long row's chips in view from its kept places: by a
// search where the row is in order, and, asked to, only the chip on top in
// each pixel column (and the selected one) where chips are narrower than a
// pixel; a row out of order is looked at whole. What it takes always shows
// in the window, and it places nothing again while the lists keep their
// versions.
TEST(ChipStripTest, TheChipsInViewOfALongRowAreTheTopmostOfEachPixelColumn) {
  constexpr std::uint64_t kCues = 350'000, kMs = 600'000;
  constexpr float kLanePx = 6 * 1440;  // the closest zoom
  const project::EditItems<project::TimelineClip> clips{project::TimelineClip{1, 0, kMs}};
  std::vector<captions::CaptionCue> cues;
  for (std::uint64_t i = 0; i < kCues; ++i) cues.push_back({i * kMs / kCues, i * kMs / kCues + 1, "A cue"});
  const project::EditItems<captions::CaptionCue> in_order = cues;
  std::swap(cues[10], cues[kCues - 10]);
  const project::EditItems<captions::CaptionCue> out_of_order = cues;
  const LaneWindow window{0.40f, 0.65f};
  constexpr std::size_t kKept = 200'001;
  const struct {
    const char* name;
    const project::EditItems<captions::CaptionCue>& cues;
    float thin_to_px;
    bool thinned;
  } cases[] = {
      {"in order, every chip", in_order, 0, false},
      {"in order, thinned to the pixels", in_order, kLanePx, true},
      {"out of order: every chip", out_of_order, kLanePx, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What a look at every chip finds in the window.
    std::vector<PlacedChip> all;
    for (std::size_t i = 0; i < c.cues.size(); ++i) {
      const auto place = chip_place(clips, kMs, c.cues[i].start_ms, c.cues[i].end_ms, kCueChipMin);
      if (place && window.shows(*place)) all.push_back({i, *place});
    }
    ChipPlaces places;
    const ChipsInView view{window, c.thin_to_px, kKept};
    const std::vector<PlacedChip> got = places.in_view(c.cues, clips, kCueChipMin, view);
    const std::size_t placed = places.placements();
    EXPECT_EQ(places.in_view(c.cues, clips, kCueChipMin, view), got);
    EXPECT_EQ(places.placements(), placed) << "placed again for the next frame";
    if (!c.thinned) {
      EXPECT_EQ(got, all);
      continue;
    }
    const auto column = [](const PlacedChip& chip) { return std::floor(chip.place.left * kLanePx); };
    // A chip a pixel column, the one before the window and the selected one.
    EXPECT_LE(got.size(), static_cast<std::size_t>(std::lround((window.to - window.from) * kLanePx)) + 3) << "one a pixel";
    // Of the chips starting before the window only the last shows in it.
    const auto before = std::count_if(got.begin(), got.end(), [&](const PlacedChip& chip) { return chip.place.left < window.from; });
    EXPECT_EQ(before, 1);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const PlacedChip& a, const PlacedChip& b) { return a.index < b.index; }));
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const PlacedChip& chip) { return chip.index == kKept; }))
        << "the selected chip";
    // Each column of the window holds the last chip starting in it, and before it the last chip.
    std::map<float, std::size_t> top;
    for (const PlacedChip& chip : all) top[chip.place.left < window.from ? -1.0f : column(chip)] = chip.index;
    std::map<float, std::size_t> taken;
    for (const PlacedChip& chip : got)
      if (chip.index != kKept) taken[chip.place.left < window.from ? -1.0f : column(chip)] = chip.index;
    EXPECT_EQ(taken, top);
  }
}

TEST(ChipStripTest, APressLandsOnTheTopmostChipAndOnItsHandlesWhereItHasThem) {
  // A strip 100 px wide from x 50 over a run of 0.1 of the lane: 1000 px per unit.
  const std::vector<PaintedChip> chips{
      {0, {0.10f, 0.05f}, std::nullopt, {}, {}, gui::rgb(0xFFFFFF), {}},  // 50..100, handles
      {1, {0.145f, 0.06f}, std::nullopt, {}, {}, std::nullopt, {}},      // 95..155, none, over 0's end
  };
  const gui::Bounds strip{{50, 0}, {100, 20}};
  const ChipPlace run{0.10f, 0.10f};
  const struct {
    float x;
    std::optional<std::size_t> chip;
    DragEdge edge;
  } cases[] = {
      {49, std::nullopt, DragEdge::Move}, {50, 0, DragEdge::Start}, {57.9f, 0, DragEdge::Start},
      {60, 0, DragEdge::Move},           {91.9f, 0, DragEdge::Move}, {93, 0, DragEdge::End},
      {95, 1, DragEdge::Move},           {154, 1, DragEdge::Move},   {155, std::nullopt, DragEdge::Move},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    const StripHit hit = strip_hit(chips, run, strip, c.x);
    ASSERT_EQ(hit.chip != nullptr, c.chip.has_value());
    if (!hit.chip) continue;
    EXPECT_EQ(hit.chip->index, *c.chip);
    EXPECT_EQ(hit.edge, c.edge);
  }
}

TEST(ChipStripTest, KeptPositionsOfARowAgreeWithKeptPosition) {
  std::mt19937 random(11);
  const auto shuffled_cut = [&](bool overlapping) {
    Clips clips;
    std::uint64_t at = 0;
    for (int i = 0; i < 12; ++i) {
      const std::uint64_t len = random() % 3 == 0 ? 0 : 100 + random() % 900;  // some empty
      const std::uint64_t skip = random() % 2 ? random() % 300 : 0;           // cut-away time
      clips.push_back(clip(at + skip, at + skip + len, 1, random() % 4 == 0));
      at += skip + len - (overlapping && len > 50 ? 50 : 0);
    }
    std::shuffle(clips.begin(), clips.end(), random);
    return clips;
  };
  for (int round = 0; round < 40; ++round) {
    const Clips clips = shuffled_cut(round % 4 == 3);
    const KeptPositions kept(clips);
    for (std::uint64_t t = 0; t < 14'000; t += 7) ASSERT_EQ(kept(t), kept_position(clips, t)) << "round " << round << " t " << t;
  }
  EXPECT_EQ(KeptPositions(Clips{})(500), 0u);
}

// ---------------------------------------------------------------- in a window

struct ChipStripWindowTest : EditorWindowTest {
  static constexpr std::uint64_t kHour = 3'600'000;
  // An hour in 400 clips of 9 s, a zoom every 12 s, a cue every 3.6 s.
  void show_hour() {
    Clips clips;
    for (std::uint64_t i = 0; i < 400; ++i) clips.push_back(clip_with_id(i + 1, i * 9000, (i + 1) * 9000));
    project::Project p = memory_project(std::move(clips));
    for (std::uint64_t i = 0; i < 300; ++i) {
      project::ZoomSegment z;
      z.id = i + 1;
      z.start_ms = i * 12'000;
      z.end_ms = z.start_ms + 4000;
      z.scale = 1.5;
      p.edit.zooms.push_back(z);
    }
    show({1440, 1000}, std::move(p), kHour);
    change([](EditorView& v, Cx&) {
      v.timeline_well_h = 560;
      v.timeline_zoom = 0;
      for (std::uint64_t i = 0; i < 1000; ++i) v.caption_cues.push_back({i * 3600, i * 3600 + 2500, "A cue"});
    });
    draw();
  }
  // The window point of source time `ms` (clips in order, nothing cut) on `lane`.
  gui::Point at_time(std::uint64_t ms, std::string_view lane) {
    return {on_ruler(static_cast<float>(ms) / static_cast<float>(kHour)).x, at(lane).center().y};
  }
  std::size_t nodes() { return w->tree().paint_order().size(); }
};

TEST_F(ChipStripWindowTest, NarrowChipsArePaintedTogetherAndAnswerPressesAsTheirOwnDid) {
  show_hour();
  // Painted: no element per clip, zoom or cue.
  EXPECT_TRUE(node("clip-strip-0"));
  EXPECT_TRUE(node("zchip-strip-0"));
  EXPECT_TRUE(node("cchip-strip-0"));
  EXPECT_FALSE(node("clip-10"));
  EXPECT_FALSE(node("zchip-10"));
  EXPECT_FALSE(node("cchip-10"));
  EXPECT_LT(nodes(), 700u);

  // A narrow clip, pressed in its own part, is selected as its element was; a right press opens its menu.
  const gui::Point clip = at_time(123 * 9000 + 4500, "tl-clips");
  press(clip);
  release(clip);
  EXPECT_EQ(read().selected_clip, 123u);
  press(clip, MouseButton::Right);
  ASSERT_TRUE(read().clip_menu);
  EXPECT_EQ(read().clip_menu->index, 123u);
  change([](EditorView& v, Cx&) { v.clear_interaction(); });

  // The zoom starting at the pressed time (the later ones cover the rest
  // of its chip): selected, its start shown, and grabbed to move.
  press(at_time(40 * 12'000 + 1000, "tl-zooms"));
  EXPECT_EQ(read().selected_zoom, 40u);
  EXPECT_EQ(read().playhead_ms, 40u * 12'000);
  ASSERT_TRUE(read().pointer_state->zoom_drag);
  EXPECT_EQ(read().pointer_state->zoom_drag->id, 41u);
  release(at_time(40 * 12'000 + 1000, "tl-zooms"));
  EXPECT_FALSE(read().pointer_state->zoom_drag);
  EXPECT_EQ(read().project->edit.zooms.size(), 300u) << "the press on a chip adds no zoom";
  // A right press: its menu.
  press(at_time(41 * 12'000 + 1000, "tl-zooms"), MouseButton::Right);
  ASSERT_TRUE(read().zoom_menu);
  EXPECT_EQ(read().zoom_menu->index, 41u);
  change([](EditorView& v, Cx&) { v.clear_interaction(); });

  // A cue: selected, the captions tab, paused at its start; a right press opens the caption menu.
  press(at_time(500 * 3600 + 1000, "tl-captions"));
  EXPECT_EQ(read().selected_cue, 500u);
  EXPECT_EQ(read().inspector_tab, InspectorTab::Captions);
  EXPECT_EQ(read().playhead_ms, 500u * 3600);
  press(at_time(501 * 3600 + 1000, "tl-captions"), MouseButton::Right);
  ASSERT_TRUE(read().caption_menu);
  EXPECT_EQ(read().caption_menu->index, 501u);
  change([](EditorView& v, Cx&) { v.clear_interaction(); });
  draw();

  // Resting on a painted cue shows its own tip; the next cue of the strip shows the next one's.
  w->set_tooltip_delay(std::chrono::milliseconds(20));
  for (const std::size_t cue : {600u, 601u}) {
    SCOPED_TRACE(cue);
    move(at_time(cue * 3600 + 1000, "tl-captions"), false);
    ASSERT_TRUE(app.run_until([&] { return w->tooltip_visible(); }, std::chrono::seconds(5)));
    draw();
    EXPECT_EQ(text("__tooltip"), caption_chip_tip(read().caption_cues[cue]));
  }
}

TEST_F(ChipStripWindowTest, ZoomedInOnlyTheChipsAboutTheViewAreBuiltAndPaintedOnesKeepTheirHandles) {
  show_hour();
  const std::size_t zoomed_out = nodes();
  change([](EditorView& v, Cx&) { v.timeline_zoom = 1; });
  draw();
  // Scrolled a little into the hour: what shows is the first sixth and a margin.
  change([&](EditorView& v, Cx&) { v.lanes_scroll.set_offset({600, 0}); });
  draw();
  // Only the chips about the view are built: the strips end near its edges.
  const gui::Bounds view = at("tl-scroll");
  std::size_t strips = 0;
  for (const gui::Node* n : w->tree().paint_order()) {
    if (!n->id.starts_with("clip-strip-") && !n->id.starts_with("cchip-strip-")) continue;
    ++strips;
    EXPECT_GT(n->bounds.right(), view.left() - view.size.width / 2) << n->id;
    EXPECT_LT(n->bounds.left(), view.right() + view.size.width / 2) << n->id;
  }
  EXPECT_GE(strips, 2u);
  EXPECT_LT(nodes(), zoomed_out + 100u);
  // A zoom is still painted (each covers the one before), but its start
  // handle takes a press at its left end as the handle did.
  const auto zoom_start = [&](std::size_t i) {
    const gui::Bounds lanes = at("tl-ruler");
    return gui::Point{lanes.left() + static_cast<float>(i * 12'000) / kHour * lanes.size.width + 2, at("tl-zooms").center().y};
  };
  std::size_t in_view = 0;
  for (std::size_t i = 0; i < 300; ++i) {
    const gui::Point p = zoom_start(i);
    if (p.x > at("tl-scroll").left() + 20 && p.x < at("tl-scroll").right() - 20) {
      in_view = i;
      break;
    }
  }
  ASSERT_GT(in_view, 0u);
  press(zoom_start(in_view));
  ASSERT_TRUE(read().pointer_state->zoom_drag);
  EXPECT_EQ(read().pointer_state->zoom_drag->id, in_view + 1);
  EXPECT_EQ(read().pointer_state->zoom_drag->edge, DragEdge::Start);
  release(zoom_start(in_view));
}

}  // namespace
}  // namespace pivra::editor::testing
