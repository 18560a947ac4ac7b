// The editor screen laid out in a window: the workspace (stage column and
// inspector column with its tab rail) above the timeline, the lanes beside
// their headers for every set of tracks, and the timeline's pointer
// gestures driven through the window: ruler presses and drags, the clip
// slide as one undo step, the resize handle, the scrollbars, files dropped
// on the lanes and the stage (movies and pictures onto the b-roll lane);
// the transition stretch and the scrub steps on the view.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <set>
#include <map>

#include <QBuffer>
#include <QImage>

#include "base/diag.h"
#include "base/replace_file.h"
#include "base/child_process.h"
#include "base/tests/log_lines.h"
#include "gui/clipboard.h"
#include "gui/tests/wheel_areas.h"
#include "gui/text.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/editor/import.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/tests/window_harness.h"
#include "ui/editor/timeline/timeline.h"
#include "ui/editor/timeline/timeline_state.h"
#include "ui/preview/frame_stream.h"

namespace pivra::editor::testing {
namespace {

using diag::testing::log_lines_since;
using gui::MouseButton;

struct WorkspaceTest : EditorWindowTest {};

TEST_F(WorkspaceTest, TheTimelineLiesUnderTheStageAndNothingOverlaps) {
  for (const gui::Size asked : {gui::Size{1440, 900}, gui::Size{1280, 720}, gui::Size{1024, 640}}) {
    SCOPED_TRACE(fmt::format("{} × {}", asked.width, asked.height));
    show(asked, {clip_with_id(1, 0, 10'000)}, 10'000);
    // What the window got: on a smaller screen it is fitted to the screen.
    const gui::Size size = w->viewport_size();
    const gui::Bounds title = at("editor-title-bar"), column = at("editor-stage-column"), stage = at("editor-stage"),
                      inspector = at("editor-inspector"), timeline = at("timeline"), card = at("tl-card"),
                      lanes = at("tl-lanes-area");
    EXPECT_EQ(title.origin, (gui::Point{0, 0}));
    EXPECT_FLOAT_EQ(title.size.width, size.width);
    EXPECT_FLOAT_EQ(inspector.size.width, 336);
    EXPECT_FLOAT_EQ(inspector.right(), size.width - 12);
    EXPECT_FLOAT_EQ(column.left(), 12);
    EXPECT_FLOAT_EQ(column.right() + 12, inspector.left());
    EXPECT_TRUE(inside(stage, column));
    EXPECT_GT(stage.size.height, 100);
    for (const auto& [name, b] : {std::pair{"stage column", column}, std::pair{"inspector", inspector}}) {
      EXPECT_FALSE(overlap(b, timeline)) << name;
      EXPECT_FALSE(overlap(b, title)) << name;
    }
    EXPECT_FALSE(overlap(column, inspector));
    EXPECT_GE(timeline.top(), std::max(column.bottom(), inspector.bottom()) + 12 - 0.5f);
    EXPECT_FLOAT_EQ(timeline.bottom(), size.height);
    EXPECT_FLOAT_EQ(card.right(), size.width - 12);
    EXPECT_FLOAT_EQ(lanes.size.height, lanes_height(size.height, 0));

    // The ruler, one chip over the whole take, the playhead at the left.
    const gui::Bounds ruler = at("tl-ruler"), row = at("tl-clips"), chip = at("clip-0"), playhead = at("tl-playhead");
    EXPECT_TRUE(inside(ruler, lanes));
    EXPECT_TRUE(inside(row, lanes));
    EXPECT_GE(row.top(), ruler.bottom());
    EXPECT_FLOAT_EQ(chip.left(), ruler.left());
    EXPECT_FLOAT_EQ(chip.size.width, ruler.size.width);
    EXPECT_NEAR(playhead.center().x, ruler.left(), 0.5);
    EXPECT_FALSE(node("tl-h-scrollbar-thumb")) << "an unzoomed timeline fits";

    // The rail: nine whole buttons, top to bottom (scrolled in a low window).
    const gui::Bounds rail = at("editor-tab-rail");
    EXPECT_TRUE(inside(rail, inspector));
    float y = rail.top() + 10;
    for (const char* id : {"tab-bg", "tab-zoom", "tab-xform3d", "tab-cam-layout", "tab-audio", "tab-cursor", "tab-keys",
                           "tab-mask", "tab-cap"}) {
      const gui::Bounds b = at(id);
      EXPECT_EQ(b.size, (gui::Size{36, 36})) << id;
      EXPECT_FLOAT_EQ(b.left(), inspector.left() + 1 + 7.5f) << id;  // centred left of the rail's border
      EXPECT_FLOAT_EQ(b.top(), y) << id;
      y = b.bottom() + 2;
    }
    EXPECT_EQ(node("editor-inspector-title")->text, "Background");
    w->close();
    w = nullptr;
  }
}

// A window narrower than the editor's layout (a compositor tiling it into
// half a screen): the title bar's Export button and the inspector stay
// whole inside the window, the stage keeps some room, nothing spills off
// the right edge. The toolbars' chips and readouts keep the size they have
// in a wide window (their bars scroll sideways) rather than being squeezed
// into columns of letters.
TEST_F(WorkspaceTest, ANarrowWindowKeepsTheInspectorAndExportInside) {
  const char* toolbar_items[] = {"ed-layers", "ed-time",         "ed-total",      "ed-rate",     "ed-quality",
                                 "tl-zoom",   "canvas-annotate", "canvas-aspect", "canvas-scale"};
  std::map<std::string, gui::Size> wide;
  show({1440, 900}, {clip_with_id(1, 0, 10'000)}, 10'000);
  for (const char* id : toolbar_items)
    if (node(id)) wide[id] = at(id).size;
  w->close();
  w = nullptr;
  ASSERT_EQ(wide.size(), std::size(toolbar_items));
  for (const gui::Size size : {gui::Size{960, 1040}, gui::Size{800, 700}, gui::Size{640, 600}}) {
    SCOPED_TRACE(fmt::format("{} × {}", size.width, size.height));
    show(size, {clip_with_id(1, 0, 10'000)}, 10'000);
    const gui::Bounds title = at("editor-title-bar"), exporting = at("ed-export"), column = at("editor-stage-column"),
                      inspector = at("editor-inspector"), card = at("tl-card");
    EXPECT_LE(title.right(), size.width + 0.5f);
    EXPECT_LE(exporting.right(), size.width + 0.5f) << "the Export button cut off";
    EXPECT_GT(exporting.size.width, 20);
    EXPECT_LE(inspector.right(), size.width + 0.5f) << "the inspector cut off";
    EXPECT_GE(inspector.size.width, 200) << "the inspector too narrow to use";
    EXPECT_FALSE(overlap(column, inspector));
    EXPECT_GT(column.size.width, 100) << "no room left for the stage";
    EXPECT_LE(card.right(), size.width + 0.5f);
    for (const auto& [id, whole] : wide) EXPECT_EQ(at(id).size, whole) << id << " squeezed";
    w->close();
    w = nullptr;
  }
}

// On a window narrower than the timeline's toolbar (a 2560 × 1440 screen at
// 200 % gives the editor 1280 points) the bar's end, the zoom slider, lies
// past its edge; the one wheel of a mouse, turned down over the bar, brings
// it in.
TEST_F(WorkspaceTest, AWheelOverANarrowTimelineToolbarBringsItsEndIn) {
  for (const gui::Size size : {gui::Size{1280, 720}, gui::Size{1200, 640}}) {
    SCOPED_TRACE(fmt::format("{} × {}", size.width, size.height));
    show(size, {clip_with_id(1, 0, 10'000)}, 10'000);
    const gui::Bounds bar = at("tl-toolbar");
    ASSERT_GT(at("tl-zoom").right(), bar.right()) << "the slider fits: nothing to reach";
    for (int turn = 0; turn < 10 && at("tl-zoom").right() > bar.right(); ++turn) {
      w->dispatch_scroll({{bar.left() + 40, bar.center().y}, {0, -120}, {}});
      draw();
    }
    EXPECT_TRUE(inside(at("tl-zoom"), bar)) << at("tl-zoom").right() << " past " << bar.right();
    w->close();
    w = nullptr;
  }
}

// A window tiled narrow (three columns of a sway desktop give 640): the
// timeline's toolbar takes two rows, and every control of it lies whole
// inside the bar, none over another, in English and in Chinese.
TEST_F(WorkspaceTest, TheTimelineToolbarKeepsEveryControlWholeInANarrowWindow) {
  const char* controls[] = {"ed-layers",   "ed-undo",     "ed-redo",        "ed-split-before", "ed-split-keep",
                            "ed-split-after", "ed-smart-clip", "ed-typing-speed", "ed-time",     "ed-prev",
                            "ed-play",     "ed-next",     "ed-total",       "ed-rate",         "ed-quality",
                            "ed-scissors", "ed-scrubber", "ed-crop",        "ed-mask-lane",    "ed-select",
                            "ed-ripple",   "tl-zoom"};
  for (const char* locale : {"en-US", "zh-CN"})
    for (const gui::Size size : {gui::Size{640, 600}, gui::Size{800, 600}, gui::Size{1024, 640}}) {
      SCOPED_TRACE(fmt::format("{} at {} × {}", locale, size.width, size.height));
      manager::init(locale, {});
      show(size, {clip_with_id(1, 0, 10'000)}, 10'000);
      const gui::Bounds bar = at("tl-toolbar");
      EXPECT_LE(bar.right(), size.width + 0.5f);
      std::vector<std::pair<const char*, gui::Bounds>> seen;
      for (const char* id : controls) {
        ASSERT_NE(node(id), nullptr) << id;
        const gui::Bounds b = at(id);
        EXPECT_TRUE(inside(b, bar)) << id << " cut off";
        for (const auto& [other, ob] : seen) EXPECT_FALSE(overlap(b, ob)) << id << " over " << other;
        seen.emplace_back(id, b);
      }
      EXPECT_FALSE(overlap(bar, at("tl-lanes-area"))) << "the bar over the lanes";
      w->close();
      w = nullptr;
    }
  manager::init("en-US", {});
}

// The title bar's palette button as a user meets it: its place, size and
// tip; a click opens the palette afresh whatever an earlier opening left in
// it, a second closes it.
TEST_F(WorkspaceTest, ThePaletteButtonOpensThePaletteAfresh) {
  show({1280, 720}, {clip_with_id(1, 0, 10'000)}, 10'000);
  const gui::Bounds button = at("ed-palette");
  EXPECT_EQ(button.size, (gui::Size{28, 28}));
  EXPECT_TRUE(inside(button, at("editor-title-bar")));
  EXPECT_LT(button.right(), at("ed-export").left()) << "beside the Export button";
  w->set_tooltip_delay(std::chrono::milliseconds(20));
  move(button.center(), false);
  ASSERT_TRUE(app.run_until([&] { return w->tooltip_visible(); }, std::chrono::seconds(5)));
  draw();
  EXPECT_EQ(text("__tooltip"), manager::t("settings-palette-shortcut"));

  struct Step {
    const char* what;
    std::function<void(EditorView&)> before;
    bool open;
  };
  const Step steps[] = {
      {"a click opens it, its query emptied and the first entry highlighted",
       [](EditorView& v) {
         v.palette_query = "zoom";
         v.palette_selected = 3;
         v.text_selection = {1, 4};
         v.zoom_menu = MenuAt{0, {10, 10}};
       },
       true},
      {"the next click closes it", [](EditorView&) {}, false},
  };
  for (const Step& s : steps) {
    change([&](EditorView& v, Cx&) { s.before(v); });
    draw();
    click("ed-palette");
    EXPECT_EQ(read().palette_open, s.open) << s.what;
    EXPECT_EQ(node("palette") != nullptr, s.open) << s.what;
    if (!s.open) continue;
    EXPECT_TRUE(read().palette_query.empty()) << s.what;
    EXPECT_EQ(read().palette_selected, 0u) << s.what;
    EXPECT_EQ(read().text_selection, (TextSelection{0, 0})) << s.what;
    EXPECT_FALSE(read().zoom_menu) << "opening ends the other interactions";
  }
}

// The stage's hint of the playback keys: centred 16 points above the
// stage's bottom beside the timecode, away while cropping, and gone for
// good once the user has done what it teaches, whichever way.
TEST_F(WorkspaceTest, TheStageHintShowsUntilTheUserPlaysStepsScrubsOrDragsAZoom) {
  const auto key = [&](const char* name, const char* text) { w->dispatch_key_down({name, text, {}, false}); };
  const struct {
    const char* what;
    std::function<void()> act;
  } acts[] = {
      {"space plays", [&] { key("space", " "); }},
      {"the right arrow steps a frame", [&] { key("right", ""); }},
      {"the left arrow steps a frame back", [&] { key("left", ""); }},
      {"a drag along the ruler scrubs",
       [&] {
         press(on_ruler(0.3f));
         move(on_ruler(0.5f));
         release(on_ruler(0.5f));
       }},
      {"a zoom dragged along its lane",
       [&] {
         const gui::Bounds chip = at("zchip-0");
         press(chip.center());
         move({chip.center().x + 40, chip.center().y});
         release({chip.center().x + 40, chip.center().y});
       }},
  };
  for (const auto& a : acts) {
    SCOPED_TRACE(a.what);
    project::Project p = memory_project({clip_with_id(1, 0, 10'000)});
    project::ZoomSegment z;
    z.id = 1;
    z.start_ms = 4000;
    z.end_ms = 6000;
    z.scale = 1.5;
    p.edit.zooms.push_back(z);
    show({1280, 720}, std::move(p), 10'000);
    change([](EditorView& v, Cx&) { v.playhead_ms = 2000; });
    draw();
    const gui::Bounds hint = at("editor-canvas-hint"), stage = at("editor-stage");
    EXPECT_EQ(text("editor-canvas-hint"), manager::t("editor-canvas-hint"));
    EXPECT_FLOAT_EQ(hint.size.height, 24);
    EXPECT_NEAR(stage.bottom() - hint.bottom(), 16, 0.5f);
    EXPECT_NEAR(hint.center().x, stage.center().x, 1);
    EXPECT_FALSE(overlap(hint, at("stage-timecode"))) << "beside the timecode";

    change([](EditorView& v, Cx&) { v.crop_mode() = true; });
    draw();
    EXPECT_FALSE(node("editor-canvas-hint")) << "the crop bar takes its place";
    EXPECT_TRUE(node("crop-done"));
    click("crop-done");
    draw();
    EXPECT_TRUE(node("editor-canvas-hint")) << "back after cropping";

    a.act();
    draw();
    EXPECT_FALSE(node("editor-canvas-hint"));
    change([](EditorView& v, Cx& cx) {
      if (v.playing) v.toggle_play(cx);
    });
    draw();
    EXPECT_FALSE(node("editor-canvas-hint")) << "not back once paused";
  }
}

TEST_F(WorkspaceTest, HeadersStayBesideTheirLanesForEveryTrackSet) {
  show({1280, 720}, {clip_with_id(1, 0, 10'000)}, 10'000);
  const char* ids[] = {"tl-clips", "tl-camera", "tl-sys-audio", "tl-mic-audio",
                       "tl-zooms", "tl-xform3d", "tl-overlays", "tl-captions"};
  for (unsigned set = 0; set < 128; ++set) {
    const auto on = [set](unsigned bit) { return (set >> bit & 1) != 0; };
    change([&](EditorView& v, Cx&) {
      v.tracks_present = TrackPresence{on(0), on(1), on(2)};
      v.show_zoom_track = on(3);
      v.show_transform3d_track = on(4);
      v.show_overlays = on(5);
      v.caption_cues.clear();
      if (on(6)) v.caption_cues.push_back(captions::CaptionCue{0, 1000, "Hello"});
    });
    draw();
    const bool shown[] = {true, on(0), on(1), on(2), on(3), on(4), on(5), on(6)};
    float below = at("tl-ruler").bottom();
    for (std::size_t k = 0; k < std::size(ids); ++k) {
      const std::string header = std::string(ids[k]) + "-header";
      if (!shown[k]) {
        EXPECT_FALSE(node(ids[k])) << set << " " << ids[k];
        EXPECT_FALSE(node(header)) << set << " " << header;
        continue;
      }
      const gui::Bounds lane = at(ids[k]), head = at(header);
      EXPECT_FLOAT_EQ(head.top(), lane.top()) << set << " " << ids[k];
      EXPECT_FLOAT_EQ(head.size.height, lane.size.height) << set << " " << ids[k];
      EXPECT_FLOAT_EQ(lane.top(), below + kLaneGap) << set << " " << ids[k];
      below = lane.bottom();
      const gui::Node* label = node(header)->children.back().get();
      ASSERT_TRUE(label->text_layout);
      EXPECT_LE(label->bounds.left() + label->text_layout->size().width, head.right() + 0.5f)
          << "the label fits: " << label->text;
    }
  }
}

// A chip narrower than its length, speed and volume (a short gap left by a
// delete, a clip on a long take) shows them on one line cut at its edge, as
// a wide chip does, not wrapped into columns of letters.
TEST_F(WorkspaceTest, AClipChipsDetailsStayOnOneLineInANarrowChip) {
  project::TimelineClip gap = clip_with_id(2, 50'000, 52'000);
  gap.gap = true;
  gap.volume = 0;
  project::TimelineClip quiet = clip_with_id(3, 52'000, 54'000);
  quiet.speed = 2;
  quiet.volume = 0.5f;
  show({1280, 720}, {clip_with_id(1, 0, 50'000), gap, quiet, clip_with_id(4, 54'000, 60'000)}, 60'000);
  const gui::Bounds wide = at("clip-info-0");
  for (const auto& [chip, id] : {std::pair{"clip-1", "clip-info-1"}, std::pair{"clip-2", "clip-info-2"}}) {
    ASSERT_LT(at(chip).size.width, 60) << chip << " is narrower than its details";
    EXPECT_FLOAT_EQ(at(id).size.height, wide.size.height) << id;
    for (const auto& child : node(id)->children) {
      if (!child->text_layout) continue;
      EXPECT_EQ(child->text_layout->line_count(), 1u) << id << " " << child->text;
    }
  }
}

TEST_F(WorkspaceTest, ARulerPressMapsThroughTheKeptClips) {
  // Plays 6–10 s, then 0–4 s.
  show({1280, 720}, {clip_with_id(1, 6000, 10'000), clip_with_id(2, 0, 4000)}, 10'000);
  const struct {
    float fraction;
    std::uint64_t want;
  } cases[] = {{0.0f, 6000}, {0.25f, 8000}, {0.5f, 0}, {0.75f, 2000}, {0.9999f, 3999}};
  for (const auto& c : cases) {
    click(on_ruler(c.fraction));
    EXPECT_NEAR(double(read().playhead_ms), double(c.want), 3) << c.fraction;  // a pixel of 8 s
  }
  draw();
  EXPECT_NEAR(at("tl-playhead-dot").center().x, on_ruler(1.0f).x, 0.5) << "3999 ms is at the end of the second clip";

  // While playing the press seeks and playback goes on from there.
  change([&](EditorView& v, Cx&) {
    v.playing = true;
    v.play_started_at = clock - 5s;
  });
  click(on_ruler(0.25f));
  EXPECT_TRUE(read().playing);
  EXPECT_EQ(read().play_started_at, clock);
  EXPECT_NEAR(double(read().play_start_ms), 8000, 3);
}

TEST_F(WorkspaceTest, ADragAlongTheRulerMovesThePlayheadThrottled) {
  show({1280, 720}, {clip_with_id(1, 0, 10'000)}, 10'000);
  press(on_ruler(0.1f));
  EXPECT_NEAR(double(read().playhead_ms), 1000, 10);
  const auto generation = read().preview_generation;
  for (float f : {0.2f, 0.3f, 0.4f, 0.5f}) {
    move(on_ruler(f));
    EXPECT_NEAR(double(read().playhead_ms), f * 10'000, 10) << f;
  }
  release(on_ruler(0.5f));
  // The moves came within 70 ms of the press's start: one deferred start, no more.
  EXPECT_TRUE(read().preview_restart_pending());
  EXPECT_EQ(read().preview_generation, generation);
}

// While playing, a press on an overlay pauses at the overlay's start; one on
// a camera layout or a 3D segment plays on from the segment.
TEST_F(WorkspaceTest, SegmentPressesSeekAndKeepPlayingOnlyForLayoutsAnd3d) {
  project::Project p = memory_project({clip_with_id(1, 0, 10'000)});
  overlay::OverlaySegment o;
  o.start_ms = 2000;
  o.end_ms = 3000;
  p.edit.overlays = {o};
  camera_layout::CameraLayoutSegment c;
  c.start_ms = 4000;
  c.end_ms = 6000;
  p.edit.camera_layouts = {c};
  p.edit.transform3d = {transform3d::Transform3dSegment{}};
  p.edit.transform3d.edit(0).start_ms = 7000;
  p.edit.transform3d.edit(0).end_ms = 9000;
  show({1280, 720}, std::move(p), 10'000);
  const struct {
    const char* name;
    void (*press)(EditorView&, std::size_t, float, Cx&);
    std::uint64_t playhead;
    bool playing;
  } cases[] = {
      {"overlay", on_overlay_segment_press, 2000, false},
      {"camera layout", on_camera_layout_segment_press, 5000, true},
      {"3D", on_transform3d_segment_press, 8000, true},
  };
  for (const auto& k : cases) {
    change([&](EditorView& v, Cx& cx) {
      v.playing = true;
      v.play_started_at = clock;
      k.press(v, 0, on_ruler(0.5f).x, cx);
    });
    EXPECT_EQ(read().playhead_ms, k.playhead) << k.name;
    EXPECT_EQ(read().playing, k.playing) << k.name;
    EXPECT_EQ(read().play_started_at.has_value(), k.playing) << k.name;
  }
}

TEST_F(WorkspaceTest, ASlideIsOneUndoStepAndAPressAloneNone) {
  const Clips clips{clip_with_id(1, 0, 4000), clip_with_id(2, 4000, 8000)};
  show({1280, 720}, clips, 8000);
  const gui::Point grab = at("clip-0").center();

  // A press and release without moving: the playhead moves, no undo step.
  click(grab);
  EXPECT_EQ(read().selected_clip, 0u);
  EXPECT_NEAR(double(read().playhead_ms), 2000, 10);
  EXPECT_TRUE(read().undo_stack.empty());
  EXPECT_FALSE(read().undo_pending);
  EXPECT_FALSE(read().pointer_state->clip_drag);

  // Press, move a quarter of the axis right, release: one step.
  press(grab);
  ASSERT_TRUE(read().pointer_state->clip_drag);
  const float quarter = at("tl-ruler").size.width / 4;
  for (float dx : {5.0f, quarter / 2, quarter}) move({grab.x + dx, grab.y});
  const Clips slid = read().project->edit.clips;
  EXPECT_NE(slid, clips);
  release({grab.x + quarter, grab.y});
  EXPECT_FALSE(read().pointer_state->clip_drag);
  ASSERT_EQ(read().undo_stack.size(), 1u);
  EXPECT_EQ(read().undo_stack.back().clips, clips) << "the step undoes to the list of the press";
  EXPECT_FALSE(read().undo_pending);
  EXPECT_EQ(read().project->edit.clips, slid);

  // Moving back to the grab point restores the press's list; nothing saved twice.
  draw();
  const gui::Point again = at("clip-0").center();
  press(again);
  move({again.x + quarter, again.y});
  move(again);
  EXPECT_EQ(read().project->edit.clips, slid);
  release(again);
  EXPECT_EQ(read().undo_stack.size(), 1u) << "an unchanged slide leaves no step";

  // One clip slides nowhere.
  change([&](EditorView& v, Cx&) { v.project->edit.clips = {clip_with_id(1, 0, 8000)}; });
  draw();
  press(at("clip-0").center());
  EXPECT_FALSE(read().pointer_state->clip_drag);
  release(at("clip-0").center());
  EXPECT_EQ(read().undo_stack.size(), 1u);
}

TEST_F(WorkspaceTest, TheResizeHandleKeepsTheLanesWithinTheirClamp) {
  show({1280, 720}, {clip_with_id(1, 0, 10'000)}, 10'000);
  const float height = w->viewport_size().height;  // 720 where the screen has room
  const float start = lanes_height(height, 0);       // 259 (36 %, in whole points)
  const float most = std::floor(0.55f * height);     // 396
  const gui::Point grip = at("tl-resize").center();
  press(grip);
  ASSERT_TRUE(read().timeline_state->timeline_resize_drag);
  const struct {
    float dy, want;
  } cases[] = {{-100, start + 100}, {400, 162}, {-1000, most}, {-50, start + 50}};
  for (const auto& c : cases) {
    move({grip.x, grip.y + c.dy});
    EXPECT_FLOAT_EQ(read().timeline_well_h, c.want) << c.dy;
  }
  release({grip.x + 300, grip.y - 50});  // anywhere
  EXPECT_FALSE(read().timeline_state->timeline_resize_drag);
  draw();
  EXPECT_FLOAT_EQ(at("tl-lanes-area").size.height, start + 50);
  EXPECT_FLOAT_EQ(read().project->edit.view.timeline_well_h, start + 50) << "saved with the view";
}

TEST_F(WorkspaceTest, AZoomedTimelineScrollsItsRowsAndRulerTogether) {
  show({1280, 720}, {clip_with_id(1, 0, 10'000)}, 10'000);
  change([](EditorView& v, Cx&) { v.timeline_zoom = 1; });
  draw();
  const gui::Bounds scroller = at("tl-scroll"), ruler = at("tl-ruler"), track = at("tl-h-scrollbar-track");
  EXPECT_NEAR(track.left(), scroller.left(), 0.5) << "the track runs under the lanes";
  EXPECT_GE(track.size.width, scroller.size.width - 12);
  EXPECT_NEAR(ruler.size.width, 6 * (scroller.size.width - 12), 1) << "600 % of the lanes' width";
  ASSERT_TRUE(node("tl-h-scrollbar-thumb"));
  const gui::Bounds thumb = at("tl-h-scrollbar-thumb");
  const float view = read().lanes_scroll.viewport().width, room = read().lanes_scroll.content().width - view;
  ASSERT_GT(room, 1);
  EXPECT_NEAR(thumb.size.width, std::max(track.size.width * view / (room + view), 28.0f), 0.5);
  EXPECT_FLOAT_EQ(thumb.left(), track.left());

  const float header = at("tl-clips-header").left(), clips = at("tl-clips").left();
  press(thumb.center());
  move({thumb.center().x + 40, thumb.center().y});

  const float moved = std::min(40 * (room + view) / view, room);
  EXPECT_NEAR(read().lanes_scroll.offset().x, moved, 0.5);
  draw();
  EXPECT_NEAR(at("tl-ruler").left(), ruler.left() - moved, 0.5);
  EXPECT_NEAR(at("tl-clips").left(), clips - moved, 0.5) << "the rows move with the ruler";
  EXPECT_FLOAT_EQ(at("tl-clips-header").left(), header) << "the headers stay";
  // A move without the button ends the thumb drag.
  move({thumb.center().x + 80, thumb.center().y}, false);
  EXPECT_FALSE(read().timeline_state->h_thumb_drag);
  EXPECT_NEAR(read().lanes_scroll.offset().x, moved, 0.5);
  // A press on the track jumps there.
  const gui::Bounds t = at("tl-h-scrollbar-track");
  press({at("tl-scroll").left() + 0.75f * view, t.center().y});
  EXPECT_NEAR(read().lanes_scroll.offset().x, 0.75f * room, 1);
  // A press on the ruler maps through the scrolled axis.
  draw();
  click(gui::Point{at("tl-scroll").left() + 10, at("tl-ruler").center().y});
  EXPECT_NEAR(double(read().playhead_ms), (0.75 * room + 10) / (6 * (scroller.size.width - 12)) * 10'000, 5);
}

// In a window of the default height every scrolling area of every
// inspector tab takes the wheel (the tabs of the inspector among them).
TEST_F(WorkspaceTest, EveryScrollingAreaOfEveryInspectorTabTakesTheWheel) {
  show({1280, 720}, {clip_with_id(1, 0, 10'000)}, 10'000);
  bool inspector_scrolled = false;
  for (std::size_t tab = 0; tab < kInspectorTabCount; ++tab) {
    SCOPED_TRACE(tab);
    change([&](EditorView& v, Cx&) { v.inspector_tab = InspectorTab(tab); });
    const auto turns = gui::testing::turn_the_wheel_over_every_scroll_area(*w, [&] { draw(); });
    EXPECT_EQ(gui::testing::unscrolled(turns), "");
    for (const auto& t : turns) inspector_scrolled = inspector_scrolled || (t.area == "inspector-body" && t.scrolled);
  }
  EXPECT_TRUE(inspector_scrolled) << "a tab taller than the window";
}

TEST_F(WorkspaceTest, TheVerticalScrollbarFollowsTheWheelOnlyWhenTheLanesOverflow) {
  show({1024, 700}, {clip_with_id(1, 0, 10'000)}, 10'000);
  EXPECT_FALSE(node("tl-v-scrollbar-thumb")) << "video, zoom, 3D and overlay lanes fit in 252 px";
  w->dispatch_scroll({at("tl-v-scrollbar").center(), {0, -40}, {}});
  EXPECT_FLOAT_EQ(read().timeline_state->tracks_scroll.offset().y, 0);
  change([](EditorView& v, Cx&) {
    v.tracks_present = TrackPresence{true, true, true};
    v.caption_cues.push_back(captions::CaptionCue{0, 1000, "Hello"});
  });
  draw();
  ASSERT_TRUE(node("tl-v-scrollbar-thumb"));
  const float room =
      read().timeline_state->tracks_scroll.content().height - read().timeline_state->tracks_scroll.viewport().height;
  ASSERT_GT(room, 1);
  w->dispatch_scroll({at("tl-v-scrollbar").center(), {0, -40}, {}});
  EXPECT_FLOAT_EQ(read().timeline_state->tracks_scroll.offset().y, std::min(40.0f, room));
  w->dispatch_scroll({at("tl-v-scrollbar").center(), {0, -10'000}, {}});
  EXPECT_FLOAT_EQ(read().timeline_state->tracks_scroll.offset().y, room);
  draw();
  EXPECT_GE(at("tl-v-scrollbar-thumb").size.height, 24);
}

TEST_F(WorkspaceTest, TheRailSelectsTabsAndTheTitleFollowsTheSelection) {
  show({1280, 720}, {clip_with_id(1, 0, 10'000)}, 10'000);
  change([](EditorView& v, Cx&) {
    v.annotate_bar_open() = true;
    v.annotate_select() = false;
  });
  const auto mark = "test: rail";
  diag::log(mark);
  click(at("tab-audio").center());
  EXPECT_EQ(read().inspector_tab, InspectorTab::Audio);
  EXPECT_FALSE(read().annotate_bar_open());
  EXPECT_TRUE(read().annotate_select());
  EXPECT_EQ(log_lines_since(mark, "op: inspector "), (std::vector<std::string>{"op: inspector Audio"}));
  click(at("tab-keys").center());
  EXPECT_EQ(log_lines_since(mark, "op: inspector ").back(), "op: inspector Shortcut");
  draw();
  EXPECT_EQ(node("editor-inspector-title")->text, "Keyboard");

  const auto overlay_of = [](overlay::OverlayMode mode) {
    overlay::OverlaySegment o;
    o.mode = mode;
    return o;
  };
  using M = overlay::OverlayMode;
  const struct {
    const char* name;
    InspectorTab tab;
    std::optional<std::size_t> overlay, zoom;
    const char* selected;
    const char* title;
  } cases[] = {
      {"an annotation shows the overlay tab, which the rail has no button for", InspectorTab::Overlay, {}, {}, nullptr, "Overlay"},
      {"the camera shows its layout", InspectorTab::Camera, {}, {}, "tab-cam-layout", "Camera Layout"},
      {"a selected mosaic", InspectorTab::Mask, 0, {}, "tab-mask", "Mask clip"},
      {"a selected arrow is no mask", InspectorTab::Mask, 1, {}, "tab-mask", "Mask"},
      {"an index past the list", InspectorTab::Mask, 7, {}, "tab-mask", "Mask"},
      {"a selected zoom", InspectorTab::AutoZoom, {}, 0, "tab-zoom", "Zoom"},
      {"no zoom selected", InspectorTab::AutoZoom, {}, {}, "tab-zoom", "Auto Zoom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    change([&](EditorView& v, Cx&) {
      v.project->edit.overlays = {overlay_of(M::mosaic), overlay_of(M::arrow)};
      v.inspector_tab = c.tab;
      v.selected_overlay = c.overlay;
      v.selected_zoom = c.zoom;
    });
    draw();
    EXPECT_EQ(node("editor-inspector-title")->text, c.title);
    for (const char* rail : {"tab-bg", "tab-zoom", "tab-cam-layout", "tab-mask"}) {
      const bool selected = c.selected && std::string_view(rail) == c.selected;
      EXPECT_EQ(node(rail)->style.background == read().theme(app).accent_tint, selected) << rail;
    }
  }
  // A transition (selected on the timeline; the rail has no button for it) shows its own tab.
  change([](EditorView& v, Cx&) { v.inspector_tab = InspectorTab::Transition; });
  draw();
  EXPECT_EQ(node("editor-inspector-title")->text, "Transition");
  EXPECT_TRUE(node("tr-empty")) << "no transition selected: how to add one";
  change([](EditorView& v, Cx&) { v.inspector_tab = InspectorTab::Camera; });
  draw();
  EXPECT_EQ(read().inspector_tab, InspectorTab::CameraLayout) << "the camera tab is kept as its layout";
  EXPECT_EQ(shown_tab(InspectorTab::Transcription), InspectorTab::Transcription);
  EXPECT_EQ(shown_tab(InspectorTab::Marker), InspectorTab::Marker);
  EXPECT_EQ(shown_tab(InspectorTab::Captions), InspectorTab::Captions);

  // A press in the inspector column stops the stage's pulse.
  change([](EditorView& v, Cx&) { v.stage_pulse() = true; });
  draw();
  EXPECT_EQ(node("editor-stage-frame-box")->style.shadows.size(), 1u) << "the pulse glows";
  press(at("editor-inspector-title").center());
  EXPECT_FALSE(read().stage_pulse());
}

TEST_F(WorkspaceTest, ATransitionEdgeStretchesTwiceThePointersTravel) {
  // 0–1 s, 1–1.4 s, 1.4–10 s; the axis is 10 000 px wide so 1 px = 1 ms.
  const Clips clips{clip_with_id(1, 0, 1000), clip_with_id(2, 1000, 1400), clip_with_id(3, 1400, 10'000)};
  make();
  const auto set = [&](std::vector<project::ClipTransition> transitions) {
    change([&](EditorView& v, Cx&) {
      v.project = memory_project(clips);
      v.project->edit.transitions = std::move(transitions);
      v.duration_ms = 10'000;
      *v.timeline_bounds = TimelineBounds{0, 10'000};
    });
  };
  const auto at_cut = [](std::size_t b, std::uint64_t ms) {
    project::ClipTransition t;
    t.boundary = b;
    t.duration_ms = ms;
    return t;
  };
  const struct {
    const char* name;
    std::vector<project::ClipTransition> transitions;
    std::size_t boundary;
    bool right;
    float from, to;
    std::uint64_t want;
    bool saved;
  } cases[] = {
      {"the right edge 100 ms right", {at_cut(0, 500)}, 0, true, 1000, 1100, 700, true},
      {"held to the ceiling of the shorter clip", {at_cut(0, 500)}, 0, true, 1000, 1400, 800, true},
      {"200 ms left: the floor", {at_cut(0, 500)}, 0, true, 1000, 800, 120, true},
      {"250 ms left: below 1, nothing", {at_cut(0, 500)}, 0, true, 1000, 750, 500, false},
      {"the left edge 100 ms left", {at_cut(0, 500)}, 0, false, 1000, 900, 700, true},
      {"with a transition at the cut before, the clip counts half",
       {at_cut(0, 300), at_cut(1, 300)}, 1, true, 1400, 2000, 400, true},
      {"the last cut has a ceiling of 120", {at_cut(2, 120)}, 2, true, 9000, 9500, 120, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.transitions);
    change([&](EditorView& v, Cx& cx) {
      on_transition_edge_press(v, c.boundary, c.right, c.from, cx);
      on_transition_edge_move(v, c.to, cx);
    });
    std::uint64_t got = 0;
    for (const auto& t : read().project->edit.transitions)
      if (t.boundary == c.boundary) got = t.duration_ms;
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(read().undo_pending) << "the stretch's step stays open until the release";
    change([&](EditorView& v, Cx& cx) { on_transition_edge_release(v, cx); });
    EXPECT_FALSE(read().pointer_state->transition_drag);
    EXPECT_EQ(read().undo_stack.size(), c.saved && c.want != c.transitions.back().duration_ms ? 1u : 0u);
    EXPECT_EQ(read().selected_cut, c.boundary);
    EXPECT_EQ(read().inspector_tab, InspectorTab::Transition);
    change([](EditorView& v, Cx&) { v.undo_stack.clear(); });
  }
  // A press where no transition is starts nothing.
  set({});
  change([&](EditorView& v, Cx& cx) { on_transition_edge_press(v, 0, true, 1000, cx); });
  EXPECT_FALSE(read().pointer_state->transition_drag);
  EXPECT_FALSE(read().undo_pending);
}

TEST_F(WorkspaceTest, AScrubStepRestartsThePictureAtMostEvery45Ms) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  make();
  ASSERT_TRUE(open(*bundle));
  change([&](EditorView& v, Cx& cx) {
    v.timeline_state->scrub_tool = true;
    v.toggle_play(cx);
  });
  ASSERT_TRUE(read().playing);
  const auto generation = read().preview_generation;
  change([&](EditorView& v, Cx& cx) { v.scrub_to(2000, cx); });
  EXPECT_FALSE(read().playing) << "a scrub stops playback first";
  EXPECT_FALSE(read().play_started_at);
  EXPECT_EQ(read().playhead_ms, 2000u);
  // The played streams let go, then the scrub's picture started.
  const auto first = read().preview_generation;
  EXPECT_GT(first, generation);
  EXPECT_TRUE(read().screen_frames());
  clock += 30ms;
  change([&](EditorView& v, Cx& cx) { v.scrub_to(2300, cx); });
  EXPECT_EQ(read().playhead_ms, 2300u) << "the playhead follows every step";
  EXPECT_EQ(read().preview_generation, first) << "30 ms later the picture waits";
  clock += 20ms;
  change([&](EditorView& v, Cx& cx) { v.scrub_to(999'999, cx); });
  EXPECT_EQ(read().playhead_ms, read().duration_ms) << "past the end: the end";
  EXPECT_EQ(read().preview_generation, first + 1);
  // The scrubbed still arrives on the stage.
  const auto before = read().screen_frame();
  EXPECT_TRUE(wait([&](const EditorView& v) { return v.screen_frame() != before; }));
}

TEST_F(WorkspaceTest, FilesDroppedOnTheLanesAreImportedOffTheUiThread) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  show({1280, 720}, project::Project{}, 0);
  ASSERT_TRUE(open(*bundle));
  draw();
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const fs::path a = dir.path() / "a.png", b = dir.path() / "B.PNG", notes = dir.path() / "notes.txt";
  ASSERT_TRUE(picture.save(QString::fromStdString(a.string()), "PNG"));
  ASSERT_TRUE(picture.save(QString::fromStdString(b.string()), "PNG"));
  std::ofstream(notes) << "hello";
  const std::size_t assets_before = read().assets.assets.size();
  ASSERT_TRUE(w->dispatch_file_drop(at("tl-clips").center(), gui::ExternalPaths{{notes, a, b}}));
  ASSERT_TRUE(wait([&](const EditorView& v) { return v.assets.assets.size() == assets_before + 2; }));
  EXPECT_TRUE(read().show_brolls);
  // One toast for the drop: the refusal stays red, the count after it.
  EXPECT_EQ(read().toast_text(), "Unsupported file: notes.txt\nImported 2 files");
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_EQ(read().assets.assets.size(), assets_before + 2);
}

TEST_F(WorkspaceTest, AMovieAndAPictureAreCopiedIntoTheBundleAndPutOnTheLaneAtThePlayhead) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  show({1280, 720}, project::Project{}, 0);
  ASSERT_TRUE(open(*bundle));
  draw();
  // A 1.5-s movie and a picture of the test's own.
  const fs::path movie = dir.path() / "Street Scene.mp4", picture = dir.path() / "logo.png";
  const auto made = base::run_to_end({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=160x120:rate=10:duration=1.5", "-c:v", "libx264", "-preset",
                                      "ultrafast", "-pix_fmt", "yuv420p", movie.string()},
                                     {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
  ASSERT_TRUE(made && made->status.success());
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(QString::fromStdString(picture.string()), "PNG"));

  change([](EditorView& v, Cx&) { v.playhead_ms = 2000; });
  change([&](EditorView& v, Cx& cx) { v.add_broll_file(movie, cx); });
  ASSERT_TRUE(wait([](const EditorView& v) { return v.project && v.project->edit.brolls.size() == 1; }));
  {
    const EditorView& v = read();
    ASSERT_EQ(v.assets.assets.size(), 1u);
    const asset::Asset& a = v.assets.assets[0];
    EXPECT_EQ(a.kind, asset::AssetKind::video);
    EXPECT_EQ(a.name, "Street Scene.mp4");
    const auto copy = v.assets.absolute_path(*bundle, a.id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->parent_path(), *bundle / "assets") << "a copy in the bundle";
    EXPECT_EQ(fs::file_size(*copy), fs::file_size(movie));
    const broll::BrollSegment& b = v.project->edit.brolls[0];
    EXPECT_EQ(b.asset_id, a.id);
    EXPECT_EQ(b.start_ms, 2000u) << "at the playhead";
    EXPECT_NEAR(double(b.end_ms - b.start_ms), 1500, 120) << "for the movie's length";
    EXPECT_TRUE(v.show_brolls);
    EXPECT_EQ(v.selected_broll, 0u);
    EXPECT_EQ(v.toast_text(), "Imported 1 file");
  }
  draw();
  EXPECT_NE(text("broll-chip-0").find("Street Scene.mp4"), std::string::npos);
  // A picture dropped on the stage joins the library and the lane, one undo step.
  const std::size_t steps = read().undo_stack.size();
  change([](EditorView& v, Cx&) { v.playhead_ms = 6000; });
  ASSERT_TRUE(w->dispatch_file_drop(at("editor-stage-frame-box").center(), gui::ExternalPaths{{picture}}));
  ASSERT_TRUE(wait([](const EditorView& v) { return v.project->edit.brolls.size() == 2; }));
  const broll::BrollSegment placed = read().project->edit.brolls[1];
  EXPECT_EQ(read().assets.find(placed.asset_id)->kind, asset::AssetKind::image);
  EXPECT_EQ((std::pair{placed.start_ms, placed.end_ms}), (std::pair<std::uint64_t, std::uint64_t>{6000, 8000}));
  EXPECT_EQ(read().undo_stack.size(), steps + 1);
  // Both are in the bundle's files: a reopened project finds them.
  const auto reopened = project::Project::open(*bundle);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->edit.brolls, read().project->edit.brolls);
  const auto library = asset::AssetLibrary::load(*bundle);
  ASSERT_TRUE(library);
  EXPECT_EQ(library->assets.size(), 2u);
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(read().project->edit.brolls.size(), 1u);
}

// Two imports in flight (a second file chosen while the first is copied)
// take their ids where the library is kept, one after the other: the index
// lists both, each under a file of its own, and nothing else is left in the
// assets folder.
TEST_F(WorkspaceTest, TwoImportsInFlightTakeIdsOfTheirOwn) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  show({1280, 720}, project::Project{}, 0);
  ASSERT_TRUE(open(*bundle));
  const fs::path first = dir.path() / "first.png", second = dir.path() / "second.png";
  QImage picture(16, 16, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(QString::fromStdString(first.string()), "PNG"));
  picture.fill(Qt::yellow);
  ASSERT_TRUE(picture.save(QString::fromStdString(second.string()), "PNG"));
  change([&](EditorView& v, Cx& cx) {
    v.add_broll_file(first, cx);
    v.add_broll_file(second, cx);
  });
  ASSERT_TRUE(wait([](const EditorView& v) { return v.assets.assets.size() == 2 && v.project->edit.brolls.size() == 2; }));
  const asset::AssetLibrary& lib = read().assets;
  EXPECT_NE(lib.assets[0].id, lib.assets[1].id);
  EXPECT_NE(lib.assets[0].file, lib.assets[1].file);
  const auto on_disk = asset::AssetLibrary::load(*bundle);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(*on_disk, lib);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(*bundle / "assets")) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> listed{"index.json", lib.assets[0].file, lib.assets[1].file};
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(files, listed) << "no copy left unlisted";
  std::set<std::uint64_t> placed;
  for (const broll::BrollSegment& b : read().project->edit.brolls) placed.insert(b.asset_id);
  EXPECT_EQ(placed.size(), 2u) << "each bar shows its own file";
}

// What only looks like media by its name is refused before anything is
// copied, each refusal naming its file and saying what it is; the one real
// movie among them is imported.
TEST_F(WorkspaceTest, ImportsRefuseWhatIsNotMediaByWhatItIs) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  show({1280, 720}, project::Project{}, 0);
  ASSERT_TRUE(open(*bundle));
  const fs::path in = dir.path() / "in";
  fs::create_directories(in);
  std::ofstream(in / "empty.mp4").flush();
  std::ofstream(in / "notes.mp4") << "these are my notes, not a movie\n";
  ASSERT_EQ(::mkfifo((in / "pipe.mp4").c_str(), 0600), 0);
  fs::create_directories(in / "folder.mov");
  const fs::path movie = in / "real.mkv";
  const auto made = base::run_to_end({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=160x120:rate=10:duration=1", "-c:v", "libx264", "-preset",
                                      "ultrafast", "-pix_fmt", "yuv420p", movie.string()},
                                     {base::Stdio::null, base::Stdio::null, base::Stdio::inherit});
  ASSERT_TRUE(made && made->status.success());
  // The same movie with a codec no decoder knows.
  {
    std::string bytes = base::read_file(movie).value();
    const std::size_t at = bytes.find("V_MPEG4/ISO/AVC");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 15, "V_QQQQQ/ISO/AVC");
    std::ofstream(in / "odd.mkv", std::ios::binary) << bytes;
  }
  change([&](EditorView& v, Cx& cx) {
    import_paths(v, {in / "empty.mp4", in / "notes.mp4", in / "pipe.mp4", in / "folder.mov", in / "odd.mkv", movie},
                 ImportMode::Media, cx);
  });
  ASSERT_TRUE(wait([](const EditorView& v) { return v.toast_text().has_value(); }));
  const std::string toast = *read().toast_text();
  for (const char* told : {"empty.mp4 is not a movie that can be played: ", "notes.mp4 is not a movie that can be played: ",
                           "pipe.mp4 is a named pipe (FIFO), not a media file",
                           "folder.mov is a folder, not a media file",
                           "odd.mkv is not a movie that can be played: no picture in it decodes", "Imported 1 file"})
    EXPECT_NE(toast.find(told), std::string::npos) << told << " in:\n" << toast;
  EXPECT_TRUE(read().toast_is_error());
  ASSERT_EQ(read().assets.assets.size(), 1u);
  EXPECT_EQ(read().assets.assets[0].name, "real.mkv");
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(*bundle / "assets")) files += e.path().filename() != "index.json";
  EXPECT_EQ(files, 1u);
}

// The background music and the pictures pasted from the clipboard go
// through the same import as the b-roll: a large file is probed and copied
// off the UI thread, which keeps turning while it is copied, and is listed
// (the music set, one undo step) once the copy is whole.
TEST_F(WorkspaceTest, LargeMusicAndPastedPicturesAreCopiedOffTheUiThread) {
  const auto bundle = make_bundle(dir.path(), "Take.cobrune");
  ASSERT_TRUE(bundle);
  show({1280, 720}, project::Project{}, 0);
  ASSERT_TRUE(open(*bundle));
  constexpr std::size_t kLarge = std::size_t{128} << 20;
  const std::string zeros(std::size_t{1} << 20, '\0');
  // A PCM WAV of kLarge bytes of silence, and a picture kLarge long (a
  // small PNG with its file padded: the decoder stops at its end).
  const fs::path song = dir.path() / "Long Song.wav", poster = dir.path() / "poster.png";
  {
    std::ofstream out(song, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(static_cast<std::uint32_t>(36 + kLarge));
    out.write("WAVEfmt ", 8);
    u32(16), u16(1), u16(1), u32(48000), u32(96000), u16(2), u16(16);
    out.write("data", 4);
    u32(static_cast<std::uint32_t>(kLarge));
    for (std::size_t i = 0; i < kLarge / zeros.size(); ++i) out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    ASSERT_TRUE(out.good());
  }
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(QString::fromStdString(poster.string()), "PNG"));
  {
    std::ofstream out(poster, std::ios::binary | std::ios::app);
    for (std::size_t i = 0; i < kLarge / zeros.size(); ++i) out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    ASSERT_TRUE(out.good());
  }
  // The UI thread's turns until `done`: more than one while the copy runs.
  const auto turns_until = [&](const std::function<bool(const EditorView&)>& done) {
    int turns = 0;
    const bool finished = wait([&](const EditorView& v) {
      ++turns;
      return done(v);
    }, 120s);
    return finished ? turns : -1;
  };

  change([&](EditorView& v, Cx& cx) { v.set_background_music(song, cx); });
  EXPECT_FALSE(read().project->edit.audio.background_music) << "set once the copy is listed, not on the UI thread";
  EXPECT_GT(turns_until([](const EditorView& v) { return v.project->edit.audio.background_music.has_value(); }), 1);
  {
    const EditorView& v = read();
    ASSERT_EQ(v.assets.assets.size(), 1u);
    const auto copy = v.assets.absolute_path(*bundle, v.assets.assets[0].id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(asset::stored_file(*bundle, *v.project->edit.audio.background_music), *copy)
        << "the music is the bundle's copy";
    EXPECT_EQ(fs::file_size(*copy), fs::file_size(song));
    EXPECT_EQ(v.assets.assets[0].kind, asset::AssetKind::audio);
    EXPECT_EQ(v.inspector_tab, InspectorTab::Audio);
    EXPECT_FALSE(v.toast_text()) << "the music shows in its tab, without a count";
  }
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_FALSE(read().project->edit.audio.background_music) << "one undo step";

  // The clipboard: a picture's bytes, and the name of a large picture file.
  QImage pasted(16, 16, QImage::Format_RGB32);
  pasted.fill(Qt::red);
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(pasted.save(&buffer, "PNG"));
  }
  gui::write_clipboard({gui::ClipboardEntry::png(png.toStdString()), gui::ClipboardEntry::text(poster.string())});
  change([](EditorView& v, Cx& cx) { v.paste_clipboard_image(cx); });
  EXPECT_EQ(read().assets.assets.size(), 1u) << "listed once copied, not on the UI thread";
  EXPECT_GT(turns_until([](const EditorView& v) { return v.assets.assets.size() == 3; }), 1);
  const EditorView& v = read();
  EXPECT_EQ(v.toast_text(), "Imported 2 files");
  std::set<std::uintmax_t> sizes;
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(v.assets.assets[i].kind, asset::AssetKind::image);
    EXPECT_EQ(v.assets.assets[i].duration_ms, 2000u);
    const auto copy = v.assets.absolute_path(*bundle, v.assets.assets[i].id);
    ASSERT_TRUE(copy);
    sizes.insert(fs::file_size(*copy));
  }
  EXPECT_EQ(sizes, (std::set<std::uintmax_t>{static_cast<std::uintmax_t>(png.size()), fs::file_size(poster)}));
  EXPECT_TRUE(v.show_brolls);
  EXPECT_TRUE(v.project->edit.brolls.empty()) << "pasted pictures join the library, not the lane";
}

}  // namespace
}  // namespace pivra::editor::testing
