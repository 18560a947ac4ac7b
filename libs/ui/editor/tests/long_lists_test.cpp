// The editor's lists at the lengths long projects reach (a hundred thousand
// clips, segments, markers, cues and keystrokes, made here): each builds
// elements only for what is in view, so a frame holds about as many
// elements with 100,000 items as with a few; where items are narrower than
// a pixel they are painted together and a press takes the one under the
// pointer; zoomed in and scrolled, the items there are the ones shown.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>
#include <set>

#include "i18n/manager.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/tests/window_harness.h"
#include "ui/editor/timeline/segment_chips.h"

namespace pivra::editor::testing {
namespace {

constexpr std::uint64_t kItems = 100'000;
constexpr std::uint64_t kStepMs = 36;                // an item every 36 ms
constexpr std::uint64_t kHour = kItems * kStepMs;     // 3,600,000 ms
// Far more than the editor's own elements (some 600), far fewer than the items.
constexpr std::size_t kElementBound = 3000;

struct LongLists : EditorWindowTest {
  void SetUp() override { manager::init("en-US", {}); }
  std::size_t nodes() { return w->tree().paint_order().size(); }
  // The window point of timeline time `ms` on the element `lane`.
  gui::Point at_time(std::uint64_t ms, std::string_view lane) {
    return {on_ruler(static_cast<float>(ms) / static_cast<float>(kHour)).x, at(lane).center().y};
  }
  // How many items a pixel of the lanes holds.
  std::uint64_t per_pixel() {
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(kItems) / at("tl-ruler").size.width));
  }
};

// ---------------------------------------------------------------- the timeline

struct LaneCase {
  const char* name;
  const char* lane;   // the element a press lands on
  const char* chips;  // the ids of the row's chips and strips start so
  std::function<void(project::Project&, EditorView&)> fill;
  std::function<std::optional<std::size_t>(const EditorView&)> selected;
};

// An item every 36 ms over the hour, 30 ms long (the chips' least width makes each wider).
template <class Segment>
std::vector<Segment> every_step(const std::function<void(Segment&, std::uint64_t)>& more = {}) {
  std::vector<Segment> out(kItems);
  for (std::uint64_t i = 0; i < kItems; ++i) {
    out[i].id = i + 1;
    out[i].start_ms = i * kStepMs;
    out[i].end_ms = i * kStepMs + 30;
    if (more) more(out[i], i);
  }
  return out;
}

const LaneCase kLanes[] = {
    {"clips", "tl-clips", "clip-",
     [](project::Project& p, EditorView&) {
       p.edit.clips.clear();
       for (std::uint64_t i = 0; i < kItems; ++i) p.edit.clips.push_back(clip_with_id(i + 1, i * kStepMs, (i + 1) * kStepMs));
     },
     [](const EditorView& v) { return v.selected_clip; }},
    {"zooms", "tl-zooms", "zchip",
     [](project::Project& p, EditorView&) { p.edit.zooms = every_step<project::ZoomSegment>(); },
     [](const EditorView& v) { return v.selected_zoom; }},
    {"overlays", "tl-overlays", "ochip",
     [](project::Project& p, EditorView& v) {
       v.show_overlays = true;
       for (std::uint64_t i = 0; i < kItems; ++i)
         p.edit.overlays.push_back(overlay::OverlaySegment::new_with_mode(i + 1, i * kStepMs, i * kStepMs + 30,
                                                                          overlay::OverlayMode::arrow));
     },
     [](const EditorView& v) { return v.selected_overlay; }},
    {"3D moves", "tl-xform3d", "xform3d",
     [](project::Project& p, EditorView& v) {
       v.show_transform3d_track = true;
       p.edit.transform3d = every_step<transform3d::Transform3dSegment>();
     },
     [](const EditorView& v) { return v.selected_transform3d; }},
    {"camera layouts", "tl-camera", "cam-layout",
     [](project::Project& p, EditorView& v) {
       v.tracks_present = TrackPresence{true, false, false};
       p.edit.camera_layouts = every_step<camera_layout::CameraLayoutSegment>();
     },
     [](const EditorView& v) { return v.selected_camera_layout; }},
    {"markers", "tl-ruler", "mk-flag",
     [](project::Project& p, EditorView&) {
       for (std::uint64_t i = 0; i < kItems; ++i) {
         marker::Marker m = marker::Marker::make(i + 1, marker::MarkerKind::note, i * kStepMs, i * kStepMs + 30);
         m.label = fmt::format("Marker {}", i + 1);
         p.edit.markers.push_back(m);
       }
     },
     [](const EditorView& v) { return v.selected_marker; }},
    {"caption cues", "tl-captions", "cchip",
     [](project::Project&, EditorView& v) {
       for (std::uint64_t i = 0; i < kItems; ++i) v.caption_cues.push_back({i * kStepMs, i * kStepMs + 30, "A cue"});
       v.cue_styles.assign(kItems, captions::CueStyle{});
     },
     [](const EditorView& v) { return v.selected_cue; }},
};

TEST_F(LongLists, EachTimelineRowBuildsOnlyWhatIsInViewAndAPressTakesTheItemThere) {
  for (const LaneCase& c : kLanes) {
    SCOPED_TRACE(c.name);
    project::Project p = memory_project({clip(0, kHour)});
    show({1440, 1000}, std::move(p), kHour);
    change([&](EditorView& v, Cx&) {
      v.timeline_well_h = 560;
      v.timeline_zoom = 0;
      c.fill(*v.project, v);
    });
    draw();
    ASSERT_TRUE(node(c.lane));
    EXPECT_LT(nodes(), kElementBound) << "zoomed out, all of the hour in view";

    // A press takes an item of the pixel pressed: narrower than a pixel, they are painted together.
    const auto pressed = [&](std::uint64_t t) -> std::optional<std::size_t> {
      change([](EditorView& v, Cx&) { v.clear_interaction(); });
      draw();
      const gui::Point p = at_time(t, c.lane);
      press(p);
      release(p);
      return c.selected(read());
    };
    const std::uint64_t wide = per_pixel() + 2;
    for (const std::uint64_t item : {kItems / 3, kItems / 2 + 17}) {
      const auto got = pressed(item * kStepMs + 10);
      ASSERT_TRUE(got) << item;
      EXPECT_LE(std::max<std::uint64_t>(*got, item) - std::min<std::uint64_t>(*got, item), wide) << item;
    }

    // Zoomed in and scrolled to the middle of the hour: still as few elements, and the items there.
    change([&](EditorView& v, Cx&) {
      v.clear_interaction();
      v.timeline_zoom = 1;
    });
    draw();
    change([&](EditorView& v, Cx&) { v.lanes_scroll.set_offset({at("tl-ruler").size.width / 2, 0}); });
    draw();
    EXPECT_LT(nodes(), kElementBound);
    const gui::Bounds view = at("tl-scroll");
    const std::uint64_t middle =
        static_cast<std::uint64_t>((view.center().x - at("tl-ruler").left()) / at("tl-ruler").size.width * kItems);
    const auto got = pressed(middle * kStepMs + 10);
    ASSERT_TRUE(got);
    EXPECT_LE(std::max<std::uint64_t>(*got, middle) - std::min<std::uint64_t>(*got, middle), per_pixel() + 2);
    // What the row built lies about the view, none of it far outside.
    for (const gui::Node* n : w->tree().paint_order()) {
      if (n->parent != node(c.lane) || !n->id.starts_with(c.chips)) continue;
      EXPECT_GT(n->bounds.right(), view.left() - view.size.width) << n->id;
      EXPECT_LT(n->bounds.left(), view.right() + view.size.width) << n->id;
    }
    w->close();
    w = nullptr;
  }
}

// Scrolling places no caption cue or marker again: the caption row's and
// the ruler's flags' frames look at the places kept for the list and the
// clips (the caption row, given the clips as a plain vector, made them a new
// list, and placed every cue, at each frame; the flags placed every marker).
TEST_F(LongLists, ScrolledFramesPlaceNoCueOrMarkerAgain) {
  const struct {
    const char* name;
    const char* places;  // the row's kept places
    std::function<void(EditorView&)> fill, change_one;
  } rows[] = {
      {"caption cues", "cchip",
       [](EditorView& v) {
         for (std::uint64_t i = 0; i < kItems; ++i) v.caption_cues.push_back({i * kStepMs, i * kStepMs + 30, "A cue"});
       },
       [](EditorView& v) { v.caption_cues.edit(5).end_ms += 10; }},
      {"markers", "mk-flag",
       [](EditorView& v) {
         for (std::uint64_t i = 0; i < kItems; ++i)
           v.project->edit.markers.push_back(marker::Marker::make(i + 1, marker::MarkerKind::note, i * kStepMs, i * kStepMs + 30));
       },
       [](EditorView& v) { v.project->edit.markers.edit(5).end_ms += 10; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    show({1440, 1000}, memory_project({clip(0, kHour)}), kHour);
    change([&](EditorView& v, Cx&) {
      v.timeline_well_h = 560;
      v.timeline_zoom = 1;
      row.fill(v);
    });
    draw();
    std::size_t placed = 0;
    change([&](EditorView& v, Cx&) { placed = chip_places(v, row.places).placements(); });
    EXPECT_EQ(placed, kItems);
    for (int frame = 1; frame <= 4; ++frame) {
      change([&](EditorView& v, Cx&) { v.lanes_scroll.set_offset({at("tl-ruler").size.width * frame / 6, 0}); });
      draw();
    }
    change([&](EditorView& v, Cx&) { EXPECT_EQ(chip_places(v, row.places).placements(), placed); });
    // An item's time changed: that one placed again.
    change([&](EditorView& v, Cx&) { row.change_one(v); });
    draw();
    change([&](EditorView& v, Cx&) { EXPECT_EQ(chip_places(v, row.places).placements(), placed + 1); });
    w->close();
    w = nullptr;
  }
}

// An overlay switched off at 10^5 overlays: the frame after reads the
// times of the one chunk of the list the switch copied and places no chip
// again (it read all 10^5 and placed every chip).
TEST_F(LongLists, AnOverlaySwitchedOffReadsOneChunkOfTheOverlaysAgain) {
  show({1440, 1000}, memory_project({clip(0, kHour)}), kHour);
  change([&](EditorView& v, Cx&) {
    v.timeline_well_h = 560;
    v.timeline_zoom = 1;
    kLanes[2].fill(*v.project, v);
  });
  draw();
  std::size_t placed = 0, read = 0;
  change([&](EditorView& v, Cx&) {
    placed = chip_places(v, "ochip").placements();
    read = chip_places(v, "ochip").times_read();
  });
  ASSERT_EQ(placed, kItems);
  constexpr std::size_t kChunk = overlay::OverlayList::chunk_size;
  for (const std::size_t at : {std::size_t{0}, kItems / 2, kItems - 1}) {
    SCOPED_TRACE(at);
    // The switch's undo step shares every chunk but the one it copies.
    change([&](EditorView& v, Cx&) { overlay_toggle_enabled(v, v.project->edit.overlays[at].id); });
    draw();
    change([&](EditorView& v, Cx&) {
      EXPECT_FALSE(v.project->edit.overlays[at].active().enabled);
      EXPECT_EQ(chip_places(v, "ochip").placements(), placed) << "no chip placed again";
      EXPECT_LE(chip_places(v, "ochip").times_read() - read, kChunk) << "one chunk's times read";
      read = chip_places(v, "ochip").times_read();
    });
  }
  // Undone: the chunks of the step before are read, the overlay on again.
  change([&](EditorView& v, Cx&) { v.undo(); });
  draw();
  change([&](EditorView& v, Cx&) {
    EXPECT_TRUE(v.project->edit.overlays[kItems - 1].active().enabled);
    EXPECT_LE(chip_places(v, "ochip").times_read() - read, kChunk);
  });
}

// A project that comes with its items (as one opened from disk does): the
// frame that first lays the timeline out has no view of the lanes yet, so
// it builds none of their items, and asks for the frame that builds those
// in view.
TEST_F(LongLists, TheFirstFrameOfALongProjectBuildsNoItemsAndTheNextOnlyThoseInView) {
  for (const LaneCase& c : kLanes) {
    SCOPED_TRACE(c.name);
    w = open_window({1440, 1000});
    ASSERT_NE(w, nullptr);
    change([&](EditorView& v, Cx& cx) {
      v.project = memory_project({clip(0, kHour)});
      v.duration_ms = kHour;
      v.ui_ready = true;
      v.timeline_well_h = 560;
      v.timeline_zoom = 0;
      c.fill(*v.project, v);
      cx.notify();
    });
    ASSERT_TRUE(w->draw());
    ASSERT_TRUE(node(c.lane));
    EXPECT_LT(nodes(), kElementBound) << "the first frame";
    const auto chips = [&] {
      std::size_t n = 0;
      for (const gui::Node* e : w->tree().paint_order()) n += e->parent == node(c.lane) && e->id.starts_with(c.chips);
      return n;
    };
    // The next frame comes unasked, with the items in view.
    EXPECT_TRUE(w->draw()) << "no frame asked for once the lanes had their width";
    EXPECT_GT(chips(), 0u);
    EXPECT_LT(nodes(), kElementBound);
    w->close();
    w = nullptr;
  }
}

// ---------------------------------------------------------------- the inspector's lists

struct ListCase {
  const char* name;
  InspectorTab tab;
  const char* row;  // the rows' ids: "<row><index>"
  std::function<void(project::Project&, EditorView&)> fill;
  std::function<std::optional<std::size_t>(const EditorView&)> selected;
};

const ListCase kLists[] = {
    {"markers", InspectorTab::Marker, "mk-row-",
     [](project::Project& p, EditorView&) {
       for (std::uint64_t i = 0; i < kItems; ++i) {
         marker::Marker m = marker::Marker::make(i + 1, marker::MarkerKind::cut, i * kStepMs, i * kStepMs + 30);
         m.note = "a note that is long enough to want a second line in a narrow inspector, but stays on one";
         p.edit.markers.push_back(m);
       }
     },
     [](const EditorView& v) { return v.selected_marker; }},
    {"caption cues", InspectorTab::Captions, "cue",
     [](project::Project&, EditorView& v) {
       for (std::uint64_t i = 0; i < kItems; ++i)
         v.caption_cues.push_back({i * kStepMs, i * kStepMs + 30, fmt::format("Cue number {} of the hour", i)});
       v.cue_styles.assign(kItems, captions::CueStyle{});
     },
     [](const EditorView& v) { return v.selected_cue; }},
    {"keystrokes", InspectorTab::Shortcut, "ks-ov-",
     [](project::Project& p, EditorView&) {
       for (std::uint64_t i = 0; i < kItems; ++i)
         p.edit.keystrokes.push_back({i + 1, i * kStepMs, i * kStepMs + 30, "Ctrl+S", {}});
     },
     [](const EditorView& v) { return v.selected_keystroke; }},
};

TEST_F(LongLists, EachInspectorListBuildsTheRowsTheInspectorShows) {
  for (const ListCase& c : kLists) {
    SCOPED_TRACE(c.name);
    show({1440, 1000}, memory_project({clip(0, kHour)}), kHour);
    change([&](EditorView& v, Cx&) {
      c.fill(*v.project, v);
      v.inspector_tab = c.tab;
    });
    draw();
    // The rows built: their indices, each row in the inspector's view.
    const auto rows = [&] {
      std::set<std::size_t> out;
      const std::string prefix = c.row;
      for (const gui::Node* n : w->tree().paint_order()) {
        if (!n->id.starts_with(prefix)) continue;
        const std::string rest = n->id.substr(prefix.size());
        if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) continue;
        out.insert(std::stoul(rest));
      }
      return out;
    };
    // At the top of the tab (the cue list lies below the captions' style, out of view).
    EXPECT_LT(rows().size(), 60u);
    EXPECT_LT(nodes(), kElementBound);

    // Scrolled far down: a run of rows there, none of the first ones.
    change([](EditorView& v, Cx&) { v.inspector_scroll().set_offset({0, 1'500'000}); });
    draw();
    const std::set<std::size_t> later = rows();
    ASSERT_FALSE(later.empty());
    EXPECT_LT(later.size(), 60u);
    EXPECT_GT(*later.begin(), 10'000u);
    EXPECT_EQ(*later.rbegin() - *later.begin() + 1, later.size()) << "one run of rows";
    // They stand where the inspector shows them, one under the other, and fill its view.
    const gui::Bounds view = at("inspector-body");
    for (const std::size_t i : later) {
      const gui::Bounds row = at(fmt::format("{}{}", c.row, i));
      EXPECT_TRUE(overlap(row, view)) << i;
      if (later.contains(i + 1)) {
        EXPECT_GT(at(fmt::format("{}{}", c.row, i + 1)).top(), row.top()) << i;
      }
    }
    EXPECT_LE(at(fmt::format("{}{}", c.row, *later.begin())).top(), view.top() + 1);
    EXPECT_GE(at(fmt::format("{}{}", c.row, *later.rbegin())).bottom(), view.bottom() - 1);
    const std::size_t shown = *std::next(later.begin(), static_cast<std::ptrdiff_t>(later.size() / 2));
    const gui::Bounds row = at(fmt::format("{}{}", c.row, shown));
    // A click on a row there takes that item.
    click(row.center());
    draw();
    EXPECT_EQ(c.selected(read()), shown);
    w->close();
    w = nullptr;
  }
}

}  // namespace
}  // namespace pivra::editor::testing
