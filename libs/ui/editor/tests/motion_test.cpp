// The 3D Motion tab and the camera-layout range panel in a window: the pose
// rows' texts and steps, the continuity rule, the camera-move and easing
// chips, strength and span, the pose pad's drags and wheel, removal; the
// saved camera moves kept, applied, imported, exported and removed through
// the file dialog; the layout range's span, transition, chips and removal.

#include <gtest/gtest.h>

#include "base/replace_file.h"
#include "gui/dialogs.h"
#include "gui/window.h"
#include "model/presets/motion_preset.h"
#include "ui/editor/inspector/transform3d_state.h"
#include "ui/editor/inspector/motion.h"
#include "ui/editor/panels.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using transform3d::MotionEase;
using transform3d::Transform3dAction;
using transform3d::Transform3dPose;
using transform3d::Transform3dSegment;

Transform3dSegment range(std::uint64_t id, std::uint64_t start, std::uint64_t end,
                         Transform3dAction action = Transform3dAction::turn) {
  Transform3dSegment s = Transform3dSegment::make(id, start, end, action);
  s.continuity = false;
  s.start = s.end = Transform3dPose::flat();
  return s;
}

struct MotionTab : ::testing::Test, EditorWindowHarness {
  std::shared_ptr<gui::FakeFileDialogs> dialogs = std::make_shared<gui::FakeFileDialogs>(app);
  MotionTab() {
    gui::set_file_dialogs(app, dialogs);
    w = open_window({1280, 2200});  // tall enough for the whole tab
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.project->edit.transform3d = {range(1, 1000, 3500), range(2, 5000, 7000)};
      v.duration_ms = 10'000;
      v.ui_ready = true;
      v.inspector_tab = InspectorTab::Transform3d;
      v.selected_transform3d = 0;
      v.transform3d_state->edit_end_pose = true;
    });
    draw();
  }
  const Transform3dSegment& first() { return read().project->edit.transform3d[0]; }
  template <class F>
  void set(F&& fn) {
    change([&](EditorView& v, Cx&) {
      fn(v.project->edit.transform3d.edit(0));
      v.settle_undo_base();  // put in place, not changed by a control
    });
    draw();
  }
  std::string toast() { return read().toast_text().value_or(""); }
  // A press 20 px inside the pad's top left (or bottom left) corner, the moves, the release.
  void drag_pad(std::initializer_list<gui::Point> moves, bool from_bottom = false) {
    scroll_into_view("xform3d-pad");
    const gui::Bounds pad = at("xform3d-pad");
    const gui::Point from{pad.left() + 20, from_bottom ? pad.bottom() - 20 : pad.top() + 20};
    w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, {}});
    gui::Point p = from;
    for (const gui::Point d : moves) {
      p = {p.x + d.x, p.y + d.y};
      w->dispatch_mouse_move({p, gui::MouseButton::Left, {}});
    }
    w->dispatch_mouse_up({gui::MouseButton::Left, p, 1, {}});
    draw();
  }
};

TEST_F(MotionTab, PoseRowsReadAsTheirUnitsAndStepATwentiethOfTheirRange) {
  set([](Transform3dSegment& s) {
    s.end = {-0.9f, 0.5f, 0.7f, 0.35f, -0.35f, 1.35f};
    s.end_ms = s.start_ms + 1234;
  });
  const std::pair<const char*, const char*> texts[] = {{"xform3d-yaw-value", "-52\u00B0"},  {"xform3d-pitch-value", "29\u00B0"},
                                                       {"xform3d-persp-value", "70%"},      {"xform3d-x-value", "35"},
                                                       {"xform3d-y-value", "-35"},          {"xform3d-scale-value", "135%"},
                                                       {"xform3d-dur-value", "1.2s"},       {"xform3d-str-value", "Balanced"}};
  for (const auto& [id, want] : texts) EXPECT_EQ(text(id), want) << id;

  const struct {
    float Transform3dPose::*member;
    float from;
    const char* button;
    float want;
  } steps[] = {
      {&Transform3dPose::yaw, 0.9f, "xform3d-yaw-plus", 0.9f},       {&Transform3dPose::yaw, 0, "xform3d-yaw-minus", -0.09f},
      {&Transform3dPose::yaw, 0, "xform3d-yaw-plus", 0.09f},         {&Transform3dPose::persp, 0.68f, "xform3d-persp-plus", 0.7f},
      {&Transform3dPose::persp, 0, "xform3d-persp-plus", 0.035f},    {&Transform3dPose::scale, 1.33f, "xform3d-scale-plus", 1.35f},
      {&Transform3dPose::x, 0, "xform3d-x-minus", -0.035f},          {&Transform3dPose::pitch, -0.5f, "xform3d-pitch-minus", -0.5f},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.button);
    set([&](Transform3dSegment& r) {
      r.end = Transform3dPose::flat();
      r.end.*s.member = s.from;
    });
    click(s.button);
    EXPECT_NEAR(first().end.*s.member, s.want, 1e-5f);
  }
  // One step down from a flat pose reads as -5 degrees.
  set([](Transform3dSegment& r) { r.end = Transform3dPose::flat(); });
  click("xform3d-yaw-minus");
  EXPECT_EQ(text("xform3d-yaw-value"), "-5\u00B0");
  // A stored value out of range is clamped as soon as the pose is edited.
  set([](Transform3dSegment& r) { r.end = {1.2f, 0, 0, 0, 0, 1}; });
  click("xform3d-y-plus");
  EXPECT_FLOAT_EQ(first().end.yaw, 0.9f);
}

TEST_F(MotionTab, EditingTheStartPoseEndsContinuityAndTheSwitchCopiesThePreviousPose) {
  // The second range follows the first, which ends turned.
  change([](EditorView& v, Cx&) {
    auto& list = v.project->edit.transform3d.edit();
    list[0].end = {0.4f, 0.1f, 0.2f, 0, 0, 1};
    list[1].start_ms = 3500;  // straight after it: the pose it left has not eased back yet
    list[1].continuity = true;
    list[1].start = Transform3dPose::flat();
    v.selected_transform3d = 1;
  });
  const Transform3dPose previous = transform3d::idle_pose_at(read().project->edit.transform3d, 3500).clamped();
  ASSERT_GT(previous.yaw, 0.1f);

  // The end pose: continuity stays.
  click("xform3d-pitch-plus");
  EXPECT_TRUE(read().project->edit.transform3d[1].continuity);
  // The start pose shows what the first range left; editing it keeps that
  // pose but the edited value, and the range no longer continues.
  click("x3d-pose-start");
  EXPECT_FALSE(read().transform3d_state->edit_end_pose);
  EXPECT_EQ(text("xform3d-yaw-value"), fmt::format("{}\u00B0", std::llround(previous.yaw * 57.29578f)));
  click("xform3d-scale-plus");
  const auto& second = read().project->edit.transform3d[1];
  EXPECT_FALSE(second.continuity);
  EXPECT_FLOAT_EQ(second.start.yaw, previous.yaw);
  EXPECT_NEAR(second.start.scale, previous.scale + 0.04f, 1e-5f);

  // Switched on, the start pose becomes the previous one; switched off it stays.
  change([](EditorView& v, Cx&) { v.project->edit.transform3d.edit(1).start = {-0.3f, 0, 0, 0, 0, 1}; });
  click("xform3d-cont");
  EXPECT_TRUE(read().project->edit.transform3d[1].continuity);
  EXPECT_EQ(read().project->edit.transform3d[1].start, previous);
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Toggle{13}}));
  click("xform3d-cont");
  EXPECT_FALSE(read().project->edit.transform3d[1].continuity);
  EXPECT_EQ(read().project->edit.transform3d[1].start, previous);
  click("xform3d-breathe");
  EXPECT_TRUE(read().project->edit.transform3d[1].breathe);
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Toggle{12}}));
}

TEST_F(MotionTab, CameraMovesEasingAndStrength) {
  // The move the range has: nothing changes, not even the ease, and no undo step.
  set([](Transform3dSegment& s) { s.ease = MotionEase::linear; });
  const std::size_t undo = read().undo_stack.size();
  click("x3d-turn");
  EXPECT_EQ(first().ease, MotionEase::linear);
  EXPECT_EQ(first().end, Transform3dPose::flat());
  EXPECT_EQ(read().undo_stack.size(), undo);
  EXPECT_EQ(text("xform3d-action-hint"), "A small in-place turn. Distance stays put.");

  // Another move: one undo step, its ease, its poses.
  click("x3d-hero");
  EXPECT_EQ(first().action, Transform3dAction::hero);
  EXPECT_EQ(first().ease, MotionEase::ease_out);
  EXPECT_NE(first().end, Transform3dPose::flat());
  EXPECT_EQ(read().undo_stack.size(), undo + 1);
  EXPECT_EQ(text("xform3d-action-hint"), "Land on a three-quarter product angle and hold it.");

  const std::pair<const char*, MotionEase> eases[] = {{"x3d-ease-spring", MotionEase::spring},
                                                      {"x3d-ease-smooth", MotionEase::smooth},
                                                      {"x3d-ease-lin", MotionEase::linear},
                                                      {"x3d-ease-out", MotionEase::ease_out}};
  for (const auto& [chip, ease] : eases) {
    click(chip);
    EXPECT_EQ(first().ease, ease) << chip;
  }

  // A strength that moves less than 0.001 keeps poses set by hand; a real change re-applies the move.
  set([](Transform3dSegment& s) {
    s.strength = 0.6f + 0.0004f;
    s.end.yaw = 0.05f;
  });
  change([](EditorView& v, Cx&) { motion::set_strength_fraction(v, (0.6f - 0.25f) / 0.75f); });
  EXPECT_FLOAT_EQ(first().end.yaw, 0.05f);
  click("xform3d-str-plus");
  EXPECT_NEAR(first().strength, 0.6004f + 0.0375f, 1e-4f) << "a twentieth of the range from the value shown";
  EXPECT_NE(first().end.yaw, 0.05f) << "the hero pose at the new strength";
  const std::pair<float, const char*> tiers[] = {{0.3f, "Tutorial"}, {0.45f, "Balanced"}, {0.75f, "Balanced"}, {0.8f, "Promo"}};
  for (const auto& [s, name] : tiers) {
    set([s = s](Transform3dSegment& r) { r.strength = s; });
    EXPECT_EQ(text("xform3d-str-value"), name) << s;
  }
}

TEST_F(MotionTab, TheSpanReachesTheNextRangeOrTheEndAndLastsHalfASecondAtLeast) {
  const struct {
    std::uint64_t start, next;  // next: 0 for the last range of a 10 s timeline
    float t;
    std::uint64_t want_ms;
  } cases[] = {
      {1000, 1300, 0, 300},   {1000, 1300, 0.5f, 300}, {1000, 1300, 1, 300},   // room of 300 ms: always 300
      {9000, 0, 0, 500},      {9000, 0, 1, 1000},                              // the last second of the recording
      {1000, 4000, 0, 500},   {1000, 4000, 1, 3000},   {1000, 4000, 0.5f, 1750},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.start, c.next, c.t));
    change([&](EditorView& v, Cx&) {
      v.project->edit.transform3d = {range(1, c.start, c.start + 200)};
      if (c.next) v.project->edit.transform3d.push_back(range(2, c.next, c.next + 500));
      v.selected_transform3d = 0;
      motion::set_span_fraction(v, c.t);
    });
    EXPECT_EQ(first().end_ms - first().start_ms, c.want_ms);
  }
  // The slider's own steps: minus at 0.05 gives 500 ms; plus at 1 ends at the next range.
  change([](EditorView& v, Cx&) {
    v.project->edit.transform3d = {range(1, 1000, 1000 + 575), range(2, 3000, 3500)};  // at 0.05
    v.selected_transform3d = 0;
  });
  draw();
  click("xform3d-dur-minus");
  EXPECT_EQ(first().end_ms, 1500u);
  change([](EditorView& v, Cx&) { v.project->edit.transform3d.edit(0).end_ms = 3000; });
  draw();
  click("xform3d-dur-plus");
  EXPECT_EQ(first().end_ms, 3000u);
  // The keyboard's stop on the span moves it the same way.
  change([](EditorView& v, Cx&) { v.nudge_slider(11, -1); });
  EXPECT_EQ(first().end_ms, 1000u + 500 + 1425);
}

TEST_F(MotionTab, ThePadAimsSlidesAndScrollsTheEditedPose) {
  drag_pad({{50, 0}, {50, 0}});
  EXPECT_NEAR(first().end.yaw, 0.8f, 1e-5f);
  drag_pad({{25, 0}});
  EXPECT_FLOAT_EQ(first().end.yaw, 0.9f) << "at its limit";
  drag_pad({{0, 100}});
  EXPECT_FLOAT_EQ(first().end.pitch, -0.5f) << "-0.6 clamped";
  EXPECT_FALSE(read().transform3d_state->xform3d_pad_drag) << "the release ends the drag";

  // A jitter of 0.1 px counts for nothing, but adds up with the next move.
  set([](Transform3dSegment& s) { s.end = Transform3dPose::flat(); });
  drag_pad({{0.1f, 0.1f}});
  EXPECT_EQ(first().end, Transform3dPose::flat());
  drag_pad({{0.1f, 0}, {0.15f, 0}});
  EXPECT_NEAR(first().end.yaw, 0.008f * 0.25f, 1e-6f);

  click("x3d-pad-slide");
  EXPECT_TRUE(read().transform3d_state->xform3d_pad_slide);
  set([](Transform3dSegment& s) { s.end = Transform3dPose::flat(); });
  drag_pad({{0, -50}}, true);
  EXPECT_NEAR(first().end.y, 0.2f, 1e-5f);
  EXPECT_FLOAT_EQ(first().end.x, 0);

  // The wheel: a step of 0.08 per event however large, none below 0.1 px.
  const gui::Point pad = at("xform3d-pad").center();
  const struct {
    float from, dy, want;
  } wheel[] = {{1, 3, 0.92f}, {1, 400, 0.92f}, {1, -1, 1.08f}, {1, 0.05f, 1}, {1.35f, -3, 1.35f}};
  for (const auto& s : wheel) {
    set([&](Transform3dSegment& r) { r.end.scale = s.from; });
    w->dispatch_scroll({pad, {0, s.dy}, {}});
    EXPECT_NEAR(first().end.scale, s.want, 1e-5f) << s.dy;
  }
  // On the start pose a drag ends continuity; on the end pose it does not.
  set([](Transform3dSegment& s) { s.continuity = true; });
  drag_pad({{10, 0}});
  EXPECT_TRUE(first().continuity);
  click("x3d-pose-start");
  scroll_into_view("xform3d-pad");  // the click scrolled the toggle above it into a low window
  w->dispatch_scroll({at("xform3d-pad").center(), {0, 3}, {}});
  EXPECT_FALSE(first().continuity);
}

TEST_F(MotionTab, RemovingTakesTheRangeDrawnAndSaysSo) {
  click("xform3d-del");
  ASSERT_EQ(read().project->edit.transform3d.size(), 1u);
  EXPECT_EQ(read().project->edit.transform3d[0].id, 2u);
  EXPECT_FALSE(read().selected_transform3d);
  EXPECT_EQ(toast(), "3D range removed");
  EXPECT_EQ(node("xform3d-pad"), nullptr) << "no range selected: no range inspector";
  EXPECT_NE(node("xform3d-add"), nullptr);
}

// ---------------------------------------------------------------- saved moves

struct SavedMoves : MotionTab {
  SavedMoves() {
    fs::remove_all(folder());  // the configuration folder is the process's
    draw();
  }
  fs::path folder() { return motion_preset::presets_dir(); }
  std::vector<transform3d::MotionPreset> saved() { return motion_preset::list_presets(); }
  void put(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(base::replace_file(p, text));
  }
  void put_move(const std::string& name, std::uint64_t span_ms) {
    transform3d::MotionMove m;
    m.action = Transform3dAction::orbit;
    m.span_ms = span_ms;
    m.end = {0.3f, 0, 0, 0, 0, 1};
    ASSERT_TRUE(motion_preset::create_preset(name, m));
  }
};

TEST_F(SavedMoves, KeptMovesAreListedAndAppliedWithoutOverlapping) {
  EXPECT_EQ(text("xform3d-presets-empty"), "No saved moves yet");
  ASSERT_NE(node("xform3d-preset-save"), nullptr);

  // Kept under the move's label; a range that continues keeps the pose it starts from.
  change([](EditorView& v, Cx&) {
    auto& list = v.project->edit.transform3d.edit();
    list[0].end = {0.4f, 0, 0, 0, 0, 1};
    list[1].continuity = true;
    list[1].start = {-0.2f, 0, 0, 0, 0, 1};
    v.selected_transform3d = 1;
  });
  click("xform3d-preset-save");
  EXPECT_EQ(toast(), "Saved \u201CTurn\u201D");
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_EQ(saved()[0].move.start, transform3d::idle_pose_at(read().project->edit.transform3d, 5000).clamped());
  EXPECT_EQ(saved()[0].move.span_ms, 2000u);
  draw();
  EXPECT_EQ(node("xform3d-presets-empty"), nullptr);
  EXPECT_EQ(text("x3d-pre-" + saved()[0].id), "Turn");

  // Applied: the span clamped to 0.5..20 s and then to the room before the next range.
  const struct {
    std::uint64_t span, start, next;
    std::uint64_t want_ms;
  } cases[] = {{200, 1000, 8000, 500}, {4000, 1000, 8000, 4000}, {4000, 1000, 2000, 1000}, {4000, 1000, 1300, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ms into {}..{}", c.span, c.start, c.next));
    for (const auto& p : saved()) ASSERT_TRUE(motion_preset::remove_preset(p.id));
    put_move("Wide", c.span);
    change([&](EditorView& v, Cx&) {
      v.project->edit.transform3d = {range(1, c.start, c.start + 100), range(2, c.next, c.next + 500)};
      v.selected_transform3d = 0;
    });
    draw();
    const std::size_t undo = read().undo_stack.size();
    click("x3d-pre-" + saved()[0].id);
    EXPECT_EQ(first().end_ms - first().start_ms, c.want_ms);
    EXPECT_LE(first().end_ms, c.next) << "never into the next range";
    EXPECT_EQ(first().action, Transform3dAction::orbit);
    EXPECT_FALSE(first().continuity);
    EXPECT_EQ(read().undo_stack.size(), undo + 1);
    EXPECT_EQ(toast(), "Applied \u201CWide\u201D");
  }
  // The last range is limited by the recording: 30 s clamps to 20 s, then to 10 s - 1 s.
  for (const auto& p : saved()) ASSERT_TRUE(motion_preset::remove_preset(p.id));
  put_move("Long", 30'000);
  change([](EditorView& v, Cx&) {
    v.project->edit.transform3d = {range(1, 1000, 2000)};
    v.selected_transform3d = 0;
  });
  draw();
  click("x3d-pre-" + saved()[0].id);
  EXPECT_EQ(first().end_ms, 10'000u);
}

TEST_F(SavedMoves, ApplyingWithNothingSelectedPlacesARangeFirst) {
  put_move("Orbit", 2000);
  const std::string id = saved()[0].id;
  // The playhead inside a range: that range takes the move.
  change([](EditorView& v, Cx&) {
    v.selected_transform3d.reset();
    v.playhead_ms = 6000;
  });
  draw();
  click("x3d-pre-" + id);
  EXPECT_EQ(read().selected_transform3d, 1u);
  EXPECT_EQ(read().project->edit.transform3d[1].action, Transform3dAction::orbit);
  // In free space a new range comes first.
  change([](EditorView& v, Cx&) {
    v.selected_transform3d.reset();
    v.playhead_ms = 8200;
  });
  draw();
  click("x3d-pre-" + id);
  ASSERT_EQ(read().project->edit.transform3d.size(), 3u);
  EXPECT_EQ(read().project->edit.transform3d[*read().selected_transform3d].action, Transform3dAction::orbit);
  // No room anywhere near the playhead: nothing is added.
  change([](EditorView& v, Cx&) {
    v.project->edit.transform3d = {range(1, 0, 10'000)};
    v.selected_transform3d.reset();
    v.playhead_ms = 10'000;
  });
  draw();
  click("x3d-pre-" + id);
  EXPECT_EQ(read().project->edit.transform3d.size(), 1u);
  EXPECT_EQ(toast(), "No room here for a 3D range");
  // A move removed from disk after its row was drawn is gone. (Its row is
  // read again at every build, so the press alone would drop it: the row's
  // action is called as its click calls it.)
  ASSERT_TRUE(motion_preset::remove_preset(id));
  change([&](EditorView& v, Cx& cx) { motion::apply_saved_move(v, id, cx); });
  EXPECT_EQ(toast(), "That move is gone");
}

TEST_F(SavedMoves, ImportExportAndRemoveRoundTripThroughFiles) {
  // The current move exported under its label, into the moves folder by default.
  const fs::path out = dir.path() / "out" / "Turn.json";
  dialogs->queue_answer({out});
  click("xform3d-preset-export");
  ASSERT_FALSE(dialogs->requests.empty());
  EXPECT_EQ(dialogs->requests.back().suggested_name, "Turn.json");
  EXPECT_EQ(dialogs->requests.back().directory, folder());
  ASSERT_TRUE(wait([&](const EditorView&) { return fs::exists(out); }));
  EXPECT_EQ(toast(), "Move exported");

  // Imported back: a new saved move with the file's contents.
  dialogs->queue_answer({out});
  click("xform3d-preset-import");
  ASSERT_TRUE(wait([&](const EditorView&) { return saved().size() == 1; }));
  EXPECT_EQ(toast(), "Imported \u201CTurn\u201D");
  const auto imported = saved()[0];
  EXPECT_EQ(imported.move, *motion::selected_move(read()));

  // A file that is no move is refused with the store's own words.
  put(dir.path() / "style.json", R"({"id": "p1", "name": "s", "style": {}})");
  dialogs->queue_answer({dir.path() / "style.json"});
  click("xform3d-preset-import");
  ASSERT_TRUE(wait([&](const EditorView& v) { return v.toast_is_error(); }));
  EXPECT_EQ(toast(), "not a Pivra camera move");
  EXPECT_EQ(saved().size(), 1u);

  // A saved move exports under its own name; a cancelled dialog writes nothing.
  draw();
  dialogs->queue_answer({});
  click("x3d-pre-ex-" + imported.id);
  EXPECT_EQ(dialogs->requests.back().suggested_name, "Turn.json");

  // Removed, also when the file went meanwhile.
  click("x3d-pre-rm-" + imported.id);
  EXPECT_TRUE(saved().empty());
  EXPECT_EQ(text("xform3d-presets-empty"), "No saved moves yet");

  // Without a selected range there is no current move to keep or export.
  change([](EditorView& v, Cx&) { v.selected_transform3d.reset(); });
  draw();
  click("xform3d-preset-save");
  EXPECT_EQ(toast(), "Select a 3D range first");
}

TEST_F(SavedMoves, AFileClaimingAnotherIdIsAppliedByItsOwnName) {
  put(folder() / "mine.json", R"({"id": "../x", "name": "Climb", "move": {"action": "rise", "span_ms": 1500}})");
  put(folder().parent_path() / "x.json", R"({"id": "x", "name": "Outside", "move": {"action": "pan"}})");
  draw();
  ASSERT_NE(node("x3d-pre-mine"), nullptr);
  click("x3d-pre-mine");
  EXPECT_EQ(first().action, Transform3dAction::rise);
  EXPECT_EQ(first().end_ms - first().start_ms, 1500u);
  click("x3d-pre-rm-mine");
  EXPECT_FALSE(fs::exists(folder() / "mine.json"));
  EXPECT_TRUE(fs::exists(folder().parent_path() / "x.json"));
}

// ---------------------------------------------------------------- camera layouts

using camera_layout::CameraLayoutSegment;
using camera_layout::CameraStage;
using camera_layout::SplitSide;

CameraLayoutSegment layout(std::uint64_t id, std::uint64_t start, std::uint64_t end, std::uint32_t transition = 300) {
  CameraLayoutSegment s;
  s.id = id;
  s.start_ms = start;
  s.end_ms = end;
  s.transition_in_ms = s.transition_out_ms = transition;
  s.stage = CameraStage::full;
  return s;
}

struct LayoutRange : ::testing::Test, EditorWindowHarness {
  LayoutRange() {
    w = open_window({1280, 1600});
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.project->edit.camera_layouts = {layout(1, 1000, 4000), layout(2, 6000, 8000)};
      v.duration_ms = 10'000;
      v.ui_ready = true;
      v.tracks_present.camera = true;
      v.inspector_tab = InspectorTab::CameraLayout;
      v.selected_camera_layout = 0;
    });
    draw();
  }
  const CameraLayoutSegment& first() { return read().project->edit.camera_layouts[0]; }
  template <class F>
  void set(F&& fn) {
    change([&](EditorView& v, Cx&) { fn(v.project->edit.camera_layouts.edit(0)); });
    draw();
  }
};

TEST_F(LayoutRange, SpanAndTransitionKeepTheirBounds) {
  EXPECT_EQ(text("cam-layout-dur-value"), "3.0s");
  EXPECT_EQ(text("cam-layout-trans-value"), "300 ms");
  // The span: 400 ms at least, up to the next range or the end; transitions
  // come down to a third of a shortened range and stay down.
  const struct {
    std::uint64_t start, end, next;  // next 0: the last range
    std::uint32_t in, out;
    float t;
    std::uint64_t want_end;
    std::uint32_t want_in, want_out;
  } spans[] = {
      {1000, 1900, 6000, 500, 500, 0, 1400, 133, 133},      {1000, 1900, 6000, 500, 200, (900.0f - 400) / 4600, 1900, 300, 200},
      {1000, 1900, 6000, 100, 100, 1, 6000, 100, 100},      {1000, 1200, 1300, 50, 50, 0.5f, 1300, 50, 50},
      {9000, 9500, 0, 500, 500, 1, 10'000, 333, 333},       {0, 600, 0, 0, 0, 0, 400, 0, 0},
  };
  for (const auto& c : spans) {
    SCOPED_TRACE(fmt::format("{}..{} t {}", c.start, c.end, c.t));
    change([&](EditorView& v, Cx&) {
      CameraLayoutSegment s = layout(1, c.start, c.end);
      s.transition_in_ms = c.in;
      s.transition_out_ms = c.out;
      v.project->edit.camera_layouts = {s};
      if (c.next) v.project->edit.camera_layouts.push_back(layout(2, c.next, c.next + 1000));
      v.selected_camera_layout = 0;
      motion::set_layout_span_fraction(v, c.t);
    });
    EXPECT_EQ(first().end_ms, c.want_end);
    EXPECT_EQ(first().transition_in_ms, c.want_in);
    EXPECT_EQ(first().transition_out_ms, c.want_out);
  }
  // A range that ends at the next one's start shows a full slider; "+" leaves it.
  change([](EditorView& v, Cx&) { v.project->edit.camera_layouts = {layout(1, 1000, 6000), layout(2, 6000, 8000)}; });
  draw();
  EXPECT_FLOAT_EQ(motion::layout_span_fraction(read().project->edit.camera_layouts, 0, 10'000), 1);
  click("cam-layout-dur-plus");
  EXPECT_EQ(first().end_ms, 6000u);

  // The transition: both directions one value, at most a third of the range and 1.5 s.
  const struct {
    std::uint64_t length;
    float t;
    std::uint32_t want;
  } transitions[] = {{6000, 1, 1500}, {1200, 1, 400}, {3000, 0.7f, 1000}, {3000, 0.5f, 750}, {3000, 0, 0}};
  for (const auto& c : transitions) {
    set([&](CameraLayoutSegment& s) {
      s.end_ms = s.start_ms + c.length;
      s.transition_in_ms = 100;
      s.transition_out_ms = 900;
    });
    change([&](EditorView& v, Cx&) { motion::set_layout_transition_fraction(v, c.t); });
    EXPECT_EQ(first().transition_in_ms, c.want) << c.length << " " << c.t;
    EXPECT_EQ(first().transition_out_ms, c.want);
  }
  // The larger of the two shows; a step moves it by 75 ms.
  set([](CameraLayoutSegment& s) {
    s.end_ms = s.start_ms + 6000;
    s.transition_in_ms = 300;
    s.transition_out_ms = 600;
  });
  EXPECT_EQ(text("cam-layout-trans-value"), "600 ms");
  click("cam-layout-trans-plus");
  EXPECT_EQ(first().transition_in_ms, 675u);
  EXPECT_EQ(first().transition_out_ms, 675u);
}

TEST_F(LayoutRange, StageAndSideChipsTakeOneUndoStepOnlyWhenTheyChangeSomething) {
  EXPECT_EQ(node("cam-r-sl-left"), nullptr) << "the side chips belong to a split";
  const std::size_t undo = read().undo_stack.size();
  click("cam-r-full");
  EXPECT_EQ(read().undo_stack.size(), undo) << "the stage it has";
  EXPECT_EQ(read().inspector_focus(), (InspectorFocus{InspectorFocus::Chip{"cam-r-full"}}));
  click("cam-r-split");
  EXPECT_EQ(first().stage, CameraStage::split);
  EXPECT_EQ(read().undo_stack.size(), undo + 1);
  ASSERT_NE(node("cam-r-sl-right"), nullptr);
  click("cam-r-sl-right");
  EXPECT_EQ(first().split_side, SplitSide::right);
  EXPECT_EQ(read().undo_stack.size(), undo + 2);
  click("cam-r-pip");
  EXPECT_EQ(node("cam-r-sl-right"), nullptr);
  EXPECT_EQ(first().split_side, SplitSide::right) << "kept for the next split";
  click("cam-ease-spring");
  EXPECT_EQ(first().ease, transform3d::MotionEase::spring);
  EXPECT_EQ(read().undo_stack.size(), undo + 4) << "the ease is a step of its own";
  // The default layout's chips write the whole video's.
  click("cam-g-split");
  EXPECT_EQ(read().project->edit.camera_stage, CameraStage::split);
  click("cam-g-sl-top");
  EXPECT_EQ(read().project->edit.camera_split, SplitSide::top);
  EXPECT_EQ(first().stage, CameraStage::pip);

  const std::pair<const char*, CameraStage> stages[] = {
      {"cam-r-pip", CameraStage::pip}, {"cam-g-split", CameraStage::split}, {"cam-r-full", CameraStage::full},
      {"cam-r-screen", CameraStage::screen}, {"cam-r-other", CameraStage::screen}};
  for (const auto& [id, want] : stages) EXPECT_EQ(motion::stage_from_chip(id), want) << id;
  const std::pair<const char*, SplitSide> sides[] = {
      {"cam-r-sl-left", SplitSide::left}, {"cam-g-sl-right", SplitSide::right}, {"cam-r-sl-top", SplitSide::top},
      {"cam-r-sl-x", SplitSide::bottom}};
  for (const auto& [id, want] : sides) EXPECT_EQ(motion::side_from_chip(id), want) << id;
}

TEST_F(LayoutRange, RemovingTakesTheRangeDrawnAndTheTabWithoutACameraOnlySaysSo) {
  click("cam-layout-del");
  ASSERT_EQ(read().project->edit.camera_layouts.size(), 1u);
  EXPECT_EQ(first().id, 2u);
  EXPECT_FALSE(read().selected_camera_layout);
  EXPECT_EQ(read().toast_text().value_or(""), "Range removed \u2014 back to the default layout");
  EXPECT_EQ(node("cam-layout-dur"), nullptr);

  change([](EditorView& v, Cx&) { v.tracks_present.camera = false; });
  draw();
  EXPECT_EQ(text("camera-inspector"), "This recording has no camera track.");
  EXPECT_EQ(node("cam-toggle"), nullptr);
}

}  // namespace
}  // namespace pivra::editor::testing
