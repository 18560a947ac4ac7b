// The timeline's 3D, camera-layout, audio, transition and caption rows:
// where their chips sit (also over clips played out of source order), what
// they say, the transitions picked, stretched and timed at a cut (held to
// what the neighbouring clips allow, as the export holds them), the custom
// duration dialog, and the audio track menu's mute; then the rows and the
// transition gestures in a window.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <QImage>
#include <tuple>

#include "gui/text.h"
#include "model/project/overlay_segment.h"
#include "ui/editor/dialogs/transition_duration.h"
#include "ui/editor/inspector/library_state.h"
#include "ui/editor/pointer_state.h"
#include "ui/editor/segments.h"
#include "ui/editor/tests/window_harness.h"
#include "ui/editor/timeline/segment_chips.h"

namespace pivra::editor::testing {
namespace {

using project::TransitionKind;

project::ClipTransition at_cut(std::uint64_t b, std::uint64_t ms, TransitionKind k = TransitionKind::crossfade) {
  return project::ClipTransition{b, k, ms};
}

std::optional<std::uint64_t> duration_at(const EditorView& v, std::size_t cut) {
  if (const auto* t = transition_at(v.project->edit, cut)) return t->duration_ms;
  return std::nullopt;
}

// ---------------------------------------------------------------- placement

TEST(TimelineRowsTest, ChipsSitWhereTheirTimePlays) {
  const Clips in_order{clip(0, 5000), clip(5000, 10'000)};
  // The second half plays first.
  const Clips reordered{clip(5000, 10'000), clip(0, 5000)};
  const Clips with_cut{clip(0, 4000), clip(6000, 10'000)};  // 4–6 s cut away
  const Clips trimmed{clip(2000, 5000), clip(5000, 8000)};  // before 2 s and after 8 s dropped
  const struct {
    const char* name;
    const Clips* clips;
    std::uint64_t start, end;
    float min_width;
    std::optional<ChipPlace> want;
  } cases[] = {
      {"a 3D range in order", &in_order, 1000, 2000, kSlimChipMin, ChipPlace{0.1f, 0.1f}},
      {"the same range played second", &reordered, 1000, 2000, kSlimChipMin, ChipPlace{0.6f, 0.1f}},
      {"a range of the part played first", &reordered, 6000, 7000, kSlimChipMin, ChipPlace{0.1f, 0.1f}},
      {"a range whose ends play in reverse order has no chip", &reordered, 4000, 6000, kSlimChipMin, std::nullopt},
      {"a short 3D range is 1.2 % wide", &in_order, 1000, 1010, kSlimChipMin, ChipPlace{0.1f, 0.012f}},
      {"a short cue is 0.8 % wide", &in_order, 1000, 1010, kCueChipMin, ChipPlace{0.1f, 0.008f}},
      {"a cue in cut-away time sits at the cut", &with_cut, 4500, 5500, kCueChipMin, ChipPlace{0.5f, 0.008f}},
      {"an empty range has no chip", &in_order, 3000, 3000, kSlimChipMin, std::nullopt},
      {"a cue dropped before the first clip has none", &trimmed, 500, 1500, kCueChipMin, std::nullopt},
      {"an overlay dropped before the first clip has none", &trimmed, 0, 2000, kWideChipMin, std::nullopt},
      {"a zoom dropped after the last clip has none", &trimmed, 9000, 9500, kWideChipMin, std::nullopt},
      {"a range partly kept starts the lane", &trimmed, 1000, 3000, kWideChipMin, ChipPlace{0, 1.0f / 6}},
      {"a range from before the clips to their end spans the lane", &trimmed, 0, 8000, kWideChipMin, ChipPlace{0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = chip_place(*c.clips, timeline_total(*c.clips), c.start, c.end, c.min_width);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->left, c.want->left, 1e-4f);
    EXPECT_NEAR(got->width, c.want->width, 1e-4f);
  }
  // Without clips every range spans the whole lane from 0.
  const auto whole = chip_place({}, 1, 2000, 3000, kSlimChipMin);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->left, 0.0f);
}

TEST(TimelineRowsTest, TransitionChipsCentreOnTheirCut) {
  const Clips clips{clip(0, 40'000), clip(40'000, 100'000)};
  const Clips reordered{clip(60'000, 100'000), clip(0, 60'000)};
  const struct {
    const char* name;
    const Clips* clips;
    project::ClipTransition t;
    std::optional<ChipPlace> want;
  } cases[] = {
      {"400 ms over the cut at 40 %", &clips, at_cut(0, 400), ChipPlace{0.398f, 0.004f + 0.001f}},
      {"a 200 ms one gets the 0.5 % floor", &clips, at_cut(0, 200), ChipPlace{0.3975f, 0.005f}},
      {"2 s wide", &clips, at_cut(0, 2000), ChipPlace{0.39f, 0.02f}},
      {"the cut of reordered clips is where they meet when played", &reordered, at_cut(0, 2000), ChipPlace{0.39f, 0.02f}},
      {"a cut with no clip after it has no chip", &clips, at_cut(1, 400), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = transition_chip_place(clip_spans(*c.clips), timeline_total(*c.clips), c.t);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->width, c.want->width, 1e-4f);
    EXPECT_NEAR(got->left + got->width / 2, 0.4f, 1e-4f) << "centred on the cut";
  }
  // One that would start before the lane starts at 0.
  const Clips early{clip(0, 100), clip(100, 100'000)};
  EXPECT_EQ(transition_chip_place(clip_spans(early), timeline_total(early), at_cut(0, 2000))->left, 0.0f);
}

TEST(TimelineRowsTest, ChipTextsAndColours) {
  transform3d::Transform3dSegment move;
  move.start_ms = 1000;
  move.end_ms = 4000;
  move.action = transform3d::Transform3dAction::push_in;
  EXPECT_EQ(transform3d_chip_tip(move), "Dolly in · 00:01.00–00:04.00");
  move.breathe = true;
  EXPECT_EQ(transform3d_chip_tip(move), "Dolly in · Breathe · 00:01.00–00:04.00");
  EXPECT_EQ(transform3d_look(transform3d::Transform3dAction::reset).fill, 0x57534Eu);

  camera_layout::CameraLayoutSegment layout;
  layout.stage = camera_layout::CameraStage::split;
  layout.start_ms = 1500;
  layout.end_ms = 64'250;
  EXPECT_EQ(camera_layout_chip_tip(layout), "Split screen · 00:01.50–01:04.25");
  layout.end_ms = 3'725'040;
  EXPECT_EQ(camera_layout_chip_tip(layout), "Split screen · 00:01.50–1:02:05.04");

  EXPECT_EQ(caption_chip_tip(captions::CaptionCue{3200, 5750, "Hello world"}), "00:03.20–00:05.75 · Hello world");
  captions::CueStyle yellow, named, plain;
  yellow.highlight = "#FFEE00";
  yellow.bold = true;
  named.highlight = "yellow";
  named.color = "#FF0000";
  const struct {
    const char* name;
    const captions::CueStyle* style;
    CueLook want;
  } looks[] = {
      {"no style entry", nullptr, {gui::rgb(0x636366), gui::rgb(0xF5F5F7), false}},
      {"a style that overrides nothing", &plain, {gui::rgb(0x636366), gui::rgb(0xF5F5F7), false}},
      {"a yellow highlight, bold", &yellow, {gui::rgb(0xFFEE00), gui::rgb(0xF5F5F7), true}},
      {"a colour name is no colour", &named, {gui::rgb(0x1C1C1E), gui::rgb(0xFF0000), false}},
  };
  for (const auto& c : looks) {
    SCOPED_TRACE(c.name);
    const CueLook got = cue_look(c.style);
    EXPECT_EQ(got.fill, c.want.fill);
    EXPECT_EQ(got.text, c.want.text);
    EXPECT_EQ(got.bold, c.want.bold);
  }
  // The picker's ids carry the kinds' codes.
  EXPECT_EQ(transition_kind_look(TransitionKind::fade_black).code, 1);
  EXPECT_EQ(transition_kind_look(TransitionKind::slide_right).code, 4);
  EXPECT_EQ(transition_kind_label(TransitionKind::fade_zoom), "Fade Zoom");
}

TEST(TimelineRowsTest, AudioTracksStartWhereTheirSoundDoesAndMenusStayInside) {
  const Clips clips{clip(0, 4000), clip(4000, 6000, 1, true), clip(6000, 10'000)};
  const struct {
    const char* name;
    std::uint64_t offset;
    float want;
  } starts[] = {
      {"from the start", 0, 0.0f},
      {"inside a kept clip", 1000, 0.1f},
      {"inside a gap: at the gap's start", 5000, 0.4f},
      {"after the last clip: capped at 0.98", 20'000, 0.98f},
  };
  for (const auto& c : starts) {
    EXPECT_NEAR(track_start_fraction(clips, timeline_total(clips), c.offset), c.want, 1e-5f) << c.name;
  }
  EXPECT_NEAR(track_start_fraction({}, 1, 0), 0.0f, 1e-6f);
  EXPECT_EQ(track_offset_ms(std::nullopt, {5'000'000}), 0u);
  EXPECT_EQ(track_offset_ms(2'000'000'000, {1'500'000'000}), 500u);
  EXPECT_EQ(track_offset_ms(1'000'000'000, {1'500'000'000}), 0u) << "a track before the screen starts with it";
  EXPECT_TRUE(track_muted(0.001f));
  EXPECT_FALSE(track_muted(0.0011f));

  const struct {
    gui::Point anchor;
    gui::Size window;
    gui::Point want;
  } menus[] = {
      {{900, 100}, {1000, 700}, {824, 100}},
      {{3, 100}, {1000, 700}, {8, 100}},
      {{100, 650}, {1000, 700}, {100, 570}},
      {{100, 60}, {1000, 100}, {100, 8}},
  };
  for (const auto& m : menus) {
    const gui::Point got = track_menu_position(m.anchor, m.window);
    EXPECT_EQ(got.x, m.want.x);
    EXPECT_EQ(got.y, m.want.y);
  }
}

// ---------------------------------------------------------------- the view

struct TransitionViewTest : ::testing::Test, EditorHarness {
  TransitionViewTest() { make(); }
  void set(Clips clips, std::vector<project::ClipTransition> transitions = {}) {
    change([&](EditorView& v, Cx&) {
      v.project = memory_project(std::move(clips));
      v.project->edit.transitions = std::move(transitions);
      v.duration_ms = 100'000;
      v.undo_stack.clear();
      v.undo_pending = false;
      v.toast_text().reset();
      v.selected_cut.reset();
    });
  }
};

TEST_F(TransitionViewTest, APickedKindAddsATransitionTheNeighboursHaveRoomFor) {
  const struct {
    const char* name;
    Clips clips;
    std::vector<project::ClipTransition> before;
    std::size_t cut;
    std::optional<std::uint64_t> want;  // none: too short, the toast
  } cases[] = {
      {"1 000 and 1 000 ms: 400", {clip(0, 1000), clip(1000, 2000)}, {}, 0, 400},
      {"1 000 and 300 ms: 400", {clip(0, 1000), clip(1000, 1300)}, {}, 0, 400},
      {"1 000 and 150 ms: 300", {clip(0, 1000), clip(1000, 1150)}, {}, 0, 300},
      {"100 and 1 000 ms: 200", {clip(0, 100), clip(100, 1100)}, {}, 0, 200},
      {"1 000 and 50 ms: too short", {clip(0, 1000), clip(1000, 1050)}, {}, 0, std::nullopt},
      {"a middle clip shared with cut 0 counts half",
       {clip(0, 900), clip(900, 1400), clip(1400, 2300)}, {at_cut(0, 400)}, 1, 400},
      {"a middle clip of 100 ms shared: too short",
       {clip(0, 900), clip(900, 1000), clip(1000, 1900)}, {at_cut(0, 120)}, 1, std::nullopt},
      {"300 ms shared with the cut before: 300",
       {clip(0, 1000), clip(1000, 1300), clip(1300, 2300)}, {at_cut(0, 120)}, 1, 300},
      {"the last cut has no clip after it", {clip(0, 1000), clip(1000, 2000)}, {}, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.clips, c.before);
    change([&](EditorView& v, Cx& cx) {
      v.transition_popover = c.cut;
      choose_transition_kind(v, c.cut, TransitionKind::fade_zoom, cx);
    });
    const EditorView& v = read();
    EXPECT_FALSE(v.transition_popover) << "the picker closes";
    EXPECT_EQ(duration_at(v, c.cut), c.want);
    if (c.want) {
      EXPECT_EQ(transition_at(v.project->edit, c.cut)->kind, TransitionKind::fade_zoom);
      EXPECT_EQ(v.selected_cut, c.cut);
      EXPECT_EQ(v.inspector_tab, InspectorTab::Transition);
      EXPECT_EQ(v.undo_stack.size(), 1u);
      EXPECT_FALSE(v.toast_text());
    } else {
      EXPECT_EQ(v.toast_text(), "Adjacent clips too short for a transition");
      EXPECT_TRUE(v.undo_stack.empty());
      EXPECT_EQ(v.project->edit.transitions.size(), c.before.size());
    }
  }
  // At a cut that has one, only the kind changes.
  set({clip(0, 1000), clip(1000, 2000)}, {at_cut(0, 650)});
  change([](EditorView& v, Cx& cx) { choose_transition_kind(v, 0, TransitionKind::slide_left, cx); });
  EXPECT_EQ(read().project->edit.transitions, (std::vector{at_cut(0, 650, TransitionKind::slide_left)}));
}

TEST_F(TransitionViewTest, PresetAndTypedDurationsStayWithinTheCutsRoom) {
  const Clips ten_s{clip(0, 10'000), clip(10'000, 20'000)};
  const Clips short_right{clip(0, 1000), clip(1000, 1300)};  // room 600
  const Clips tiny{clip(0, 40), clip(40, 80)};
  const struct {
    const char* name;
    Clips clips;
    bool typed;
    std::string text;  // typed, or the preset
    std::uint64_t want;
  } cases[] = {
      {"preset 1000 where 600 fit", short_right, false, "1000", 600},
      {"preset 300 as it is", short_right, false, "300", 300},
      {"preset between two 40 ms clips: the floor", tiny, false, "200", 120},
      {"typed 2500 between 10 s clips", ten_s, true, "2500", 2500},
      {"typed 99999: the room, at most 10 s", ten_s, true, "99999", 10'000},
      {"typed 90: the floor", short_right, true, "90", 120},
      {"typed 5000 where 600 fit", short_right, true, "5000", 600},
      {"typed 333.5 rounds", ten_s, true, "333.5", 334},
      {"typed 150.4 rounds", ten_s, true, "150.4", 150},
      {"typed with its unit", ten_s, true, "700 s", 700},
      {"typed between 40 ms clips", tiny, true, "500", 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.clips, {at_cut(0, 400)});
    change([&](EditorView& v, Cx&) {
      v.selected_cut = 0;
      if (!c.typed) {
        set_transition_duration(v, 0, std::stoull(c.text));
        return;
      }
      open_custom_transition_duration(v);
      v.inline_edit->text = c.text;
      finish_custom_duration(v, true);
    });
    EXPECT_EQ(duration_at(read(), 0), c.want);
    EXPECT_FALSE(read().transition_custom_open);
    EXPECT_FALSE(read().inline_edit);
    EXPECT_EQ(read().undo_stack.size(), c.want == 400 ? 0u : 1u);
  }
}

TEST_F(TransitionViewTest, TheDurationDialogOpensOnTheDurationAndCancelsCleanly) {
  set({clip(0, 1000), clip(1000, 1300)}, {at_cut(0, 450)});
  change([](EditorView& v, Cx&) {
    v.selected_cut = 0;
    v.transition_duration_menu_open = true;
    open_custom_transition_duration(v);
  });
  EXPECT_FALSE(read().transition_duration_menu_open);
  EXPECT_TRUE(read().transition_custom_open);
  ASSERT_TRUE(read().inline_edit);
  EXPECT_EQ(read().inline_edit->text, "450");
  EXPECT_EQ(custom_duration_ceiling(read()), 600u) << "the hint's upper bound";
  // Escape after typing: nothing changes, no undo step.
  change([](EditorView& v, Cx&) {
    v.inline_edit->text = "900";
    EXPECT_TRUE(custom_duration_key(v, "escape"));
  });
  EXPECT_EQ(duration_at(read(), 0), 450u);
  EXPECT_FALSE(read().transition_custom_open);
  EXPECT_TRUE(read().undo_stack.empty());
  // Text that is no number changes nothing and closes; Enter is Done.
  change([](EditorView& v, Cx&) {
    open_custom_transition_duration(v);
    v.inline_edit->text = "abc";
    EXPECT_TRUE(custom_duration_key(v, "enter"));
  });
  EXPECT_EQ(duration_at(read(), 0), 450u);
  EXPECT_FALSE(read().transition_custom_open);
  EXPECT_TRUE(read().undo_stack.empty()) << "an unchanged edit leaves no step";
  change([](EditorView& v, Cx&) { EXPECT_FALSE(custom_duration_key(v, "enter")) << "closed: the key goes on"; });
  // The bounds of the hint: 120 at the last cut, 10 s with none selected.
  change([](EditorView& v, Cx&) { v.selected_cut = 1; });
  EXPECT_EQ(custom_duration_ceiling(read()), 120u);
  change([](EditorView& v, Cx&) { v.selected_cut.reset(); });
  EXPECT_EQ(custom_duration_ceiling(read()), 10'000u);
}

TEST_F(TransitionViewTest, AStretchMeasuresThePointersTravelOnTheOutputTimeline) {
  // Played order: 5–10 s, then 0–5 s; the axis is 10 000 px wide so 1 px = 1 ms of output.
  const Clips reordered{clip(5000, 10'000), clip(0, 5000)};
  set(reordered, {at_cut(0, 400)});
  change([](EditorView& v, Cx& cx) {
    *v.timeline_bounds = TimelineBounds{0, 10'000};
    // From the cut (output 5 000 ms, source 0 ms) 100 px right, into the
    // clip played second: its source time runs 0 → 100.
    on_transition_edge_press(v, 0, true, 5000, cx);
    on_transition_edge_move(v, 5100, cx);
  });
  EXPECT_EQ(duration_at(read(), 0), 600u);
  // Back over the cut into the clip played first, whose source times are
  // larger: the source travel would be +4 900 ms; the output's is −100.
  change([](EditorView& v, Cx& cx) { on_transition_edge_move(v, 4900, cx); });
  EXPECT_EQ(duration_at(read(), 0), 200u);
  change([](EditorView& v, Cx& cx) {
    on_transition_edge_release(v, cx);
    // Another release (every lane's) finds no stretch and settles nothing.
    v.snapshot_for_undo();
    on_transition_edge_release(v, cx);
  });
  EXPECT_TRUE(read().undo_pending) << "a release without a stretch leaves other steps alone";
}

TEST_F(TransitionViewTest, KindAndRemovalAreOneUndoStepEach) {
  set({clip(0, 1000), clip(1000, 2000), clip(2000, 3000)}, {at_cut(0, 300), at_cut(1, 300)});
  change([](EditorView& v, Cx&) {
    v.selected_cut = 1;
    v.set_transition_kind(1, TransitionKind::fade_white);
    v.set_transition_kind(7, TransitionKind::fade_white);  // no transition there: nothing
    v.delete_transition(1);
  });
  EXPECT_EQ(read().project->edit.transitions, (std::vector{at_cut(0, 300)}));
  EXPECT_FALSE(read().selected_cut);
  EXPECT_EQ(read().undo_stack.size(), 2u);
  change([](EditorView& v, Cx&) { v.step_history(false); });
  EXPECT_EQ(read().project->edit.transitions,
            (std::vector{at_cut(0, 300), at_cut(1, 300, TransitionKind::fade_white)}));
}

// ---------------------------------------------------------------- the mute switch

TEST_F(TransitionViewTest, MutingATrackSilencesItsSourceAndIsOneUndoStep) {
  const fs::path dir = fs::path(::testing::TempDir()) / "mute.cobrune";
  fs::create_directories(dir);
  for (const char* name : {"audio_mic.wav", "audio_sys.wav"}) std::ofstream(dir / name) << std::string(200, 'x');
  change([&](EditorView& v, Cx&) {
    v.project = memory_project({clip(0, 10'000)});
    v.project->bundle_dir = dir;
    v.project->manifest.tracks = {{store::TrackKind::mic_audio, "audio_mic.wav"},
                                  {store::TrackKind::system_audio, "audio_sys.wav"}};
    v.project->edit.audio.mic_volume = 0.7f;
    v.duration_ms = 10'000;
  });
  const auto gains = [&] {
    std::pair<float, float> g{-1, -1};
    for (const AudioSource& s : read().audio_sources()) (s.role == kVoiceRole ? g.first : g.second) = s.gain;
    return g;
  };
  EXPECT_EQ(gains(), (std::pair{0.7f, 1.0f}));
  const struct {
    const char* name;
    AudioTrack track;
    std::pair<float, float> want;
  } steps[] = {
      {"the microphone muted", AudioTrack::Microphone, {0.0f, 1.0f}},
      {"the system sound muted", AudioTrack::SystemAudio, {0.0f, 0.0f}},
      {"the microphone back at full volume, not 0.7", AudioTrack::Microphone, {1.0f, 0.0f}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].name);
    change([&](EditorView& v, Cx& cx) {
      v.mic_track_menu = gui::Point{10, 10};
      toggle_track_mute(v, steps[i].track, cx);
    });
    EXPECT_EQ(gains(), steps[i].want);
    EXPECT_FALSE(read().mic_track_menu) << "the menu closes";
    EXPECT_EQ(read().undo_stack.size(), i + 1);
  }
  change([](EditorView& v, Cx&) { v.step_history(false); });
  EXPECT_EQ(gains(), (std::pair{0.0f, 0.0f}));
}

// ---------------------------------------------------------------- in a window

struct TimelineRowsWindowTest : EditorWindowTest {
  // Two clips, a camera, both sounds, three cues, a 3D move and a camera layout.
  void show_fixture() {
    project::Project p = memory_project({clip_with_id(1, 0, 5000), clip_with_id(2, 5000, 10'000)});
    transform3d::Transform3dSegment move;
    move.start_ms = 1000;
    move.end_ms = 3000;
    p.edit.transform3d = {move};
    camera_layout::CameraLayoutSegment layout;
    layout.start_ms = 6000;
    layout.end_ms = 9000;
    layout.stage = camera_layout::CameraStage::split;
    p.edit.camera_layouts = {layout};
    show({1440, 1000}, std::move(p), 10'000);
    change([](EditorView& v, Cx&) {
      v.tracks_present = TrackPresence{true, true, true};
      v.timeline_well_h = 560;  // every lane in view
      v.caption_cues = {{500, 1500, "One"}, {2000, 2500, "Two"}, {7000, 8000, "Three"}};
      v.cue_styles = {captions::CueStyle{}, captions::CueStyle{std::nullopt, std::string("#FFEE00"), true, {}}};
    });
    draw();
  }
  // A chip's left edge where its time lies on the ruler.
  void expect_on_ruler(std::string_view chip, std::string_view lane, float fraction) {
    const gui::Bounds c = at(chip), l = at(lane), r = at("tl-ruler");
    EXPECT_NEAR(c.left(), r.left() + fraction * r.size.width, 1.0f) << chip;
    EXPECT_TRUE(inside(c, l)) << chip << " in " << lane;
  }
};

TEST_F(TimelineRowsWindowTest, EveryRowShowsItsChipsAlignedWithTheRuler) {
  show_fixture();
  expect_on_ruler("xform3d-0", "tl-xform3d", 0.1f);
  expect_on_ruler("cam-layout-0", "tl-camera", 0.6f);
  expect_on_ruler("cchip-0", "tl-captions", 0.05f);
  expect_on_ruler("cchip-1", "tl-captions", 0.2f);
  expect_on_ruler("cchip-2", "tl-captions", 0.7f);
  expect_on_ruler("sys-chip", "tl-sys-audio", 0.0f);
  expect_on_ruler("mic-chip", "tl-mic-audio", 0.0f);
  // In a window as tall as the test asks for, every lane shows at once; in
  // a lower one (a 1366 x 768 screen) the lanes scroll, and the wheel brings
  // the last one in whole.
  if (w->viewport_size().height < 1000) scroll_whole_into_view("tl-captions");
  EXPECT_LE(at("tl-captions").bottom(), at("tl-v-scroll").bottom()) << "all in view";
  for (const char* lane : {"tl-xform3d", "tl-camera", "tl-captions", "tl-sys-audio", "tl-mic-audio"}) {
    EXPECT_FLOAT_EQ(at(std::string(lane) + "-header").top(), at(lane).top()) << lane;
  }
  // A press on a cue selects it and shows the captions tab; on the 3D chip
  // it selects the move and adds none.
  press(at("cchip-2").center());
  EXPECT_EQ(read().selected_cue, 2u);
  EXPECT_EQ(read().inspector_tab, InspectorTab::Captions);
  EXPECT_EQ(read().playhead_ms, 7000u);
  press(at("xform3d-0").center());
  release(at("xform3d-0").center());
  EXPECT_EQ(read().selected_transform3d, 0u);
  EXPECT_EQ(read().project->edit.transform3d.size(), 1u) << "the press on the chip adds no range";
  press(at("cam-layout-0").center());
  release(at("cam-layout-0").center());
  EXPECT_EQ(read().selected_camera_layout, 0u);
  EXPECT_EQ(read().project->edit.camera_layouts.size(), 1u);
}

TEST_F(TimelineRowsWindowTest, APickedTransitionShowsItsChipAndTheDialogSetsItsWidth) {
  show_fixture();
  // The "+" shows at the cut while the pointer is over the video row.
  EXPECT_FALSE(node("tr-add-0"));
  move(at("tl-clips").center(), false);
  draw();
  const gui::Bounds plus = at("tr-add-0");
  EXPECT_NEAR(plus.center().x, at("tl-ruler").left() + 0.5f * at("tl-ruler").size.width, 1.0f);
  press(plus.center());
  release(plus.center());
  draw();
  ASSERT_TRUE(node("ed-trans-pick"));
  press(at("tr-kind-11").center());  // Fade Zoom
  release(at("tr-kind-11").center());
  draw();
  EXPECT_FALSE(node("ed-trans-pick"));
  EXPECT_EQ(duration_at(read(), 0), 400u);
  const float narrow = at("tr-chip-0").size.width;
  // The Transition tab edits it: the duration menu's custom entry opens the dialog.
  ASSERT_TRUE(node("tr-panel"));
  w->dispatch_scroll({at("inspector-body").center(), {0, -400}, {}});  // down to the duration
  draw();
  click(at("tr-dur").center());
  draw();
  ASSERT_TRUE(node("tr-dur-menu"));
  press(at("tr-dur-custom").center());
  release(at("tr-dur-custom").center());
  draw();
  ASSERT_TRUE(node("tr-custom-dialog"));
  change([](EditorView& v, Cx&) { v.inline_edit->text = "1600"; });
  draw();
  click(at("tr-custom-ok").center());
  draw();
  EXPECT_FALSE(node("tr-custom-dialog"));
  EXPECT_EQ(duration_at(read(), 0), 1600u);
  EXPECT_NEAR(at("tr-chip-0").size.width, narrow * 4, 1.0f) << "four times as long, four times as wide";
  EXPECT_EQ(read().undo_stack.size(), 2u) << "the new transition and the typed duration";
  // Delete from the tab.
  click(at("tr-delete").center());
  draw();
  EXPECT_FALSE(node("tr-chip-0"));
  EXPECT_TRUE(node("tr-empty"));
}

// The segment rows as the window paints them: a long cue's text stays in
// its bar, overlapping overlays each keep their name in sight (three in two
// rows, the third back in the first once the first has ended), and what
// "Drop everything before the playhead" drops leaves the rows, to come back
// with Undo and go again with Redo.
TEST_F(TimelineRowsWindowTest, LongCuesOverlapsAndDroppedSegmentsStayReadable) {
  project::Project p = memory_project({clip_with_id(1, 0, 10'000)});
  p.edit.view.show_overlays = true;
  p.edit.overlays = {overlay::OverlaySegment::new_with_mode(1, 2000, 4000, overlay::OverlayMode::box),
                     overlay::OverlaySegment::new_with_mode(2, 3000, 6000, overlay::OverlayMode::arrow),
                     overlay::OverlaySegment::new_with_mode(3, 5000, 8000, overlay::OverlayMode::blur)};
  show({1440, 1000}, std::move(p), 10'000);
  const std::string long_cue =
      "This cue runs on and on well past the width of its own short bar on the timeline, over its neighbours";
  change([&](EditorView& v, Cx&) {
    v.timeline_well_h = 560;
    v.caption_cues = {{500, 1500, "One"}, {1600, 2600, long_cue}, {2700, 3700, "Three"}, {6000, 7000, "Four"}};
  });
  draw();
  const auto keep = [&](const char* name) {
    if (const char* dir = std::getenv("PIVRA_TEST_SHOTS"))
      w->grab().save(QString::fromStdString(fmt::format("{}/rows-{}.png", dir, name)));
  };
  keep("before");
  // Every text of a chip inside the chip's box, and above the box of any chip
  // drawn over it.
  const auto text_nodes = [&](const gui::Node* n) {
    std::vector<const gui::Node*> out;
    std::function<void(const gui::Node&)> walk = [&](const gui::Node& m) {
      if (!m.text.empty()) out.push_back(&m);
      for (const auto& c : m.children) walk(*c);
    };
    if (n) walk(*n);
    return out;
  };
  const auto shown_in = [](const gui::Bounds& text, const gui::Bounds& box) {
    return text.top() >= box.top() - 0.5f && text.bottom() <= box.bottom() + 0.5f && text.left() >= box.left() - 0.5f;
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string id = fmt::format("cchip-{}", i);
    ASSERT_TRUE(node(id));
    for (const gui::Node* t : text_nodes(node(id))) EXPECT_TRUE(shown_in(t->bounds, at(id))) << t->text;
  }
  EXPECT_EQ(text("cchip-1"), long_cue);
  const std::vector<std::size_t> rows = overlay_stack_lanes(read().project->edit.overlays);
  EXPECT_EQ(rows, (std::vector<std::size_t>{0, 1, 0})) << "the third overlaps only the second";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string id = fmt::format("ochip-{}", i);
    ASSERT_TRUE(node(id));
    const auto texts = text_nodes(node(id));
    ASSERT_FALSE(texts.empty());
    const gui::Node* name = texts.front();
    EXPECT_TRUE(shown_in(name->bounds, at(id))) << name->text;
    for (int j = 0; j < 3; ++j) {
      if (rows[std::size_t(j)] <= rows[std::size_t(i)]) continue;  // drawn under, or beside in its row
      const gui::Bounds over = at(fmt::format("ochip-{}", j));
      const bool covered = name->bounds.bottom() > over.top() + 0.5f && name->bounds.top() < over.bottom() &&
                           name->bounds.right() > over.left() && name->bounds.left() < over.right();
      EXPECT_FALSE(covered) << name->text << " under ochip-" << j;
    }
  }

  // The playhead at 4.5 s: the first overlay and the first three cues lie before it.
  change([](EditorView& v, Cx&) {
    v.playhead_ms = 4500;
    v.trim_before_playhead();
  });
  draw();
  keep("dropped");
  EXPECT_FALSE(node("ochip-0")) << "no sliver at 0:00";
  EXPECT_TRUE(node("ochip-1") && node("ochip-2"));
  for (const char* gone : {"cchip-0", "cchip-1", "cchip-2"}) EXPECT_FALSE(node(gone)) << gone;
  EXPECT_TRUE(node("cchip-3"));
  EXPECT_EQ(read().project->edit.overlays.size(), 3u) << "kept in the edit, for Undo and Reset";
  change([](EditorView& v, Cx&) { v.undo(); });
  draw();
  keep("undone");
  for (const char* back : {"ochip-0", "cchip-0", "cchip-1", "cchip-2"}) EXPECT_TRUE(node(back)) << back;
  change([](EditorView& v, Cx&) { v.redo(); });
  draw();
  EXPECT_FALSE(node("ochip-0"));
  EXPECT_FALSE(node("cchip-1"));
}

// The clip row's waveform as the window paints it: a take recorded with a
// microphone, system audio or a sound track in its screen movie shows bars
// (its levels read or not yet), a take recorded without sound none, on a
// clip with its texts and on clips painted together alike.
TEST_F(TimelineRowsWindowTest, ATakeWithoutSoundDrawsNoWaveform) {
  const struct {
    const char* what;
    TrackPresence tracks;
    bool screen_sound;
    std::size_t clips;
    bool bars;
  } cases[] = {
      {"no sound", {}, false, 1, false},
      {"no sound, many clips", {}, false, 60, false},
      {"a camera but no sound", {true, false, false}, false, 1, false},
      {"a microphone", {false, false, true}, false, 1, true},
      {"system audio, many clips", {false, true, false}, false, 60, true},
      {"the screen movie's sound", {}, true, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (w) w->close();
    Clips clips;
    for (std::size_t i = 0; i < c.clips; ++i) clips.push_back(clip_with_id(i + 1, i * 1000, (i + 1) * 1000));
    show({1440, 900}, std::move(clips), c.clips * 1000);
    change([&](EditorView& v, Cx&) {
      v.tracks_present = c.tracks;
      v.screen_has_audio = c.screen_sound;
    });
    draw();
    const EditorTheme theme = read().theme(app);
    // A bar's red over the chip's fill: well above the fill's, and the
    // borders' at the clips' edges (with the grid's lines over them).
    const float fill = theme.indigo.r, bar = fill + (1 - fill) * theme.white_translucent.a;
    ASSERT_GT(bar - 0.02f, theme.indigo_alt.r + (1 - theme.indigo_alt.r) * theme.border.a);
    const int threshold = int(std::lround(255 * (bar - 0.02f)));
    const QImage shot = w->grab().convertToFormat(QImage::Format_RGB32);
    if (const char* keep = std::getenv("PIVRA_TEST_SHOTS")) shot.save(QString::fromStdString(fmt::format("{}/wave-{}.png", keep, c.what)));
    const float scale = float(shot.width()) / w->viewport_size().width;
    // The waveform's box, right of the first clip's texts.
    const gui::Bounds lane = at("tl-clips");
    int lit = 0;
    for (int y = int((lane.top() + 15) * scale); y < int((lane.bottom() - 5) * scale); ++y)
      for (int x = int((lane.left() + 200) * scale); x < int((lane.right() - 10) * scale); ++x)
        if (qRed(shot.pixel(x, y)) > threshold) ++lit;
    if (c.bars) EXPECT_GT(lit, 200);
    else EXPECT_EQ(lit, 0);
  }
}

// A "+" at a cut stands over the playhead: a split leaves the playhead on
// the cut it made, and the "+" there is drawn, hit and pressed first.
TEST_F(TimelineRowsWindowTest, ThePlusOfACutIsOverThePlayheadStandingOnIt) {
  show_fixture();
  change([](EditorView& v, Cx&) { v.playhead_ms = 5000; });
  move(at("tl-clips").center(), false);
  draw();
  const gui::Bounds plus = at("tr-add-0");
  EXPECT_NEAR(at("tl-playhead").center().x, plus.center().x, 1.0f) << "the playhead on the cut";
  const std::vector<std::string> ids = w->element_ids_at(plus.center());
  const auto first = [&](std::string_view id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  EXPECT_LT(first("tr-add-0"), first("tl-playhead")) << fmt::format("{}", fmt::join(ids, " "));
  press(plus.center());
  release(plus.center());
  draw();
  EXPECT_TRUE(node("ed-trans-pick")) << "the picker opened";
  // The "+" at the lane's edge while scrolled never reaches over the track headers.
  EXPECT_GE(plus.left(), at("tl-clips").left());
}

// Every kind, in the picker and in the Transition tab, shows its name beside
// its icon, whole, in English and in Chinese; the tab without a transition
// names the track the "+" is on.
TEST_F(TimelineRowsWindowTest, EveryTransitionKindShowsItsNameAndTheTabSaysWhereThePlusIs) {
  for (const char* locale : {"en-US", "zh-CN"}) {
    SCOPED_TRACE(locale);
    manager::init(locale, {});
    show_fixture();
    change([](EditorView& v, Cx&) {
      v.inspector_tab = InspectorTab::Transition;
      v.selected_cut.reset();
    });
    draw();
    EXPECT_NE(text("tr-empty").find(manager::t("editor-track-video")), std::string::npos)
        << "the note names the track of the \"+\": " << text("tr-empty");
    for (const char* none : {"Transition track", "转场轨道"})
      EXPECT_EQ(text("tr-empty").find(none), std::string::npos) << "there is no " << none;
    // Each kind's name, whole, in its tile.
    const auto named = [&](const std::string& tile, TransitionKind kind, std::string_view box) {
      SCOPED_TRACE(tile);
      scroll_whole_into_view(tile);  // the Transition tab's tiles lie past a low window's fold
      ASSERT_TRUE(node(tile));
      const gui::Node* name = nullptr;
      std::function<void(const gui::Node&)> find = [&](const gui::Node& n) {
        if (n.kind == gui::NodeKind::Text) name = &n;
        for (const auto& c : n.children) find(*c);
      };
      find(*node(tile));
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text, transition_kind_label(kind));
      ASSERT_TRUE(name->text_layout);
      EXPECT_FALSE(name->text_layout->elided());
      EXPECT_TRUE(inside(at(tile), at(box)));
    };
    change([](EditorView& v, Cx&) { v.transition_popover = 0; });
    draw();
    for (std::size_t k = 0; k < kTransitionKindCount; ++k) {
      const auto kind = static_cast<TransitionKind>(k);
      named(fmt::format("tr-kind-{}", transition_kind_look(kind).code), kind, "ed-trans-pick");
    }
    change([](EditorView& v, Cx&) {
      v.transition_popover.reset();
      v.project->edit.transitions = {at_cut(0, 400)};
      v.selected_cut = 0;
      v.inspector_tab = InspectorTab::Transition;
    });
    draw();
    for (std::size_t k = 0; k < kTransitionKindCount; ++k) {
      const auto kind = static_cast<TransitionKind>(k);
      named(fmt::format("tr-k-{}", transition_kind_look(kind).code), kind, "editor-inspector");
    }
    if (w) w->close();
    w = nullptr;
  }
  manager::init("en-US", {});
}

TEST_F(TimelineRowsWindowTest, TheTrackMenuMutesItsTrack) {
  show_fixture();
  const gui::Point p = at("mic-chip").center();
  press(p, MouseButton::Right);
  draw();
  EXPECT_EQ(read().inspector_tab, InspectorTab::Audio);
  ASSERT_TRUE(node("mic-audio-menu"));
  click(at("mic-menu-mute").center());
  draw();
  EXPECT_FALSE(node("mic-audio-menu"));
  EXPECT_EQ(read().project->edit.audio.mic_volume, 0.0f);
  EXPECT_EQ(read().undo_stack.size(), 1u);
  press(p, MouseButton::Right);
  draw();
  EXPECT_EQ(node("mic-menu-mute")->children.back()->text, "Unmute");
}

TEST_F(TimelineRowsWindowTest, TheTransitionAndCaptionChipsMenusActOnWhatTheyWereOpenedFor) {
  show_fixture();
  change([](EditorView& v, Cx&) {
    v.project->edit.transitions = {project::ClipTransition{0, TransitionKind::crossfade, 400}};
    v.undo_stack.clear();
    v.undo_pending = false;
  });
  draw();
  // The transition's menu: Change Type shows its kinds, Delete Transition removes it in one undo step.
  const auto transition_menu = [&] {
    press(at("tr-chip-0").center(), MouseButton::Right);
    draw();
    return node("transition-menu") != nullptr;
  };
  ASSERT_TRUE(transition_menu());
  EXPECT_TRUE(node("Change Type") && node("Delete Transition"));
  click(at("Change Type").center());
  draw();
  EXPECT_FALSE(node("transition-menu"));
  EXPECT_EQ(read().inspector_tab, InspectorTab::Transition);
  EXPECT_EQ(read().selected_cut, 0u);
  EXPECT_EQ(read().transition_panel, 0u);
  ASSERT_TRUE(transition_menu());
  click(at("Delete Transition").center());
  draw();
  EXPECT_TRUE(read().project->edit.transitions.empty());
  EXPECT_EQ(read().toast_text(), "Transition deleted");
  EXPECT_EQ(read().undo_stack.size(), 1u);
  EXPECT_FALSE(node("transition-menu"));
  change([](EditorView& v, Cx& cx) {
    v.cut_menu = MenuAt{0, {400, 400}};
    cx.notify();
  });
  draw();
  EXPECT_FALSE(node("transition-menu")) << "no transition at the cut any more: no menu";
  change([](EditorView& v, Cx& cx) {
    v.clear_interaction();
    cx.notify();
  });

  // The caption's menu: Edit seeks to the cue and puts its text in the field.
  // (Its lane lies below the timeline's fold on a low screen.)
  scroll_into_view("cchip-1");
  press(at("cchip-1").center(), MouseButton::Right);
  draw();
  ASSERT_TRUE(node("caption-menu"));
  EXPECT_TRUE(node("Jump to Start") && node("Edit") && node("Delete Caption"));
  click(at("Edit").center());
  draw();
  EXPECT_FALSE(node("caption-menu"));
  EXPECT_EQ(read().selected_cue, 1u);
  EXPECT_EQ(read().playhead_ms, 2000u);
  ASSERT_TRUE(read().cue_text_input);
  EXPECT_EQ(read().cue_text_input->text, "Two");
  // Deleting a cue before the selected one: the selection follows its cue, the styles their cues.
  press(at("cchip-1").center(), MouseButton::Right);
  draw();
  change([](EditorView& v, Cx& cx) {
    v.selected_cue = 2;
    cx.notify();
  });
  click(at("Delete Caption").center());
  draw();
  ASSERT_EQ(read().caption_cues.size(), 2u);
  EXPECT_EQ(read().caption_cues[1].text, "Three");
  EXPECT_EQ(read().selected_cue, 1u);
  EXPECT_EQ(read().cue_styles.size(), 1u);
  EXPECT_EQ(read().toast_text(), "Caption deleted");
  change([](EditorView& v, Cx& cx) {
    v.caption_menu = MenuAt{5, {400, 400}};
    cx.notify();
  });
  draw();
  EXPECT_FALSE(node("caption-menu")) << "a cue index past the list: no menu";
}

// ---------------------------------------------------------------- the b-roll lane

struct BrollLaneTest : EditorWindowTest {
  // A movie at 1–3 s and a picture at 6–8 s of a 10-s take, on the lane.
  void show_fixture() {
    project::Project p = memory_project({clip_with_id(1, 0, 10'000)});
    broll::BrollSegment movie, picture;
    movie.id = 1;
    movie.asset_id = 1;
    movie.start_ms = 1000;
    movie.end_ms = 3000;
    picture.id = 2;
    picture.asset_id = 2;
    picture.start_ms = 6000;
    picture.end_ms = 8000;
    p.edit.brolls = {movie, picture};
    show({1440, 1000}, std::move(p), 10'000);
    change([](EditorView& v, Cx&) {
      v.assets.assets = {asset::Asset{1, asset::AssetKind::video, "1-city.mov", "city.mov", 5000, {}, 0},
                         asset::Asset{2, asset::AssetKind::image, "2-logo.png", "logo.png", 2000, {}, 0}};
      v.show_brolls = true;
      v.timeline_well_h = 560;
    });
    draw();
  }
  // A drag of the framework: the press, a few moves with the button held, the release.
  void drag(gui::Point from, gui::Point to) {
    press(from);
    for (float f : {0.25f, 0.5f, 0.75f, 1.0f}) move({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    release(to);
    draw();
  }
  std::pair<std::uint64_t, std::uint64_t> span(std::size_t i) {
    const auto& b = read().project->edit.brolls.at(i);
    return {b.start_ms, b.end_ms};
  }
  float ms_px() { return at("tl-ruler").size.width / 10'000.0f; }
};

TEST_F(BrollLaneTest, TheLaneShowsEachSegmentNamedAfterItsMediaWhereItPlays) {
  show_fixture();
  const gui::Bounds lane = at("tl-brolls"), ruler = at("tl-ruler");
  for (const auto& [chip, fraction, name] : {std::tuple{"broll-chip-0", 0.1f, "city.mov"}, std::tuple{"broll-chip-1", 0.6f, "logo.png"}}) {
    const gui::Bounds c = at(chip);
    EXPECT_NEAR(c.left(), ruler.left() + fraction * ruler.size.width, 1.0f) << chip;
    EXPECT_NEAR(c.size.width, 0.2f * ruler.size.width, 1.0f) << chip;
    EXPECT_TRUE(inside(c, lane)) << chip;
    EXPECT_NE(text(chip).find(name), std::string::npos) << text(chip);
  }
  EXPECT_FLOAT_EQ(at("tl-brolls-header").top(), lane.top());
  EXPECT_FALSE(node("tl-broll-empty")) << "the hint is for an empty lane";
  // The palette's switch hides the lane; an empty lane says how to fill it.
  change([](EditorView& v, Cx&) { v.show_brolls = false; });
  draw();
  EXPECT_FALSE(node("tl-brolls"));
  change([](EditorView& v, Cx&) {
    v.show_brolls = true;
    v.project->edit.brolls.clear();
  });
  draw();
  EXPECT_EQ(text("tl-broll-empty"), "Drag a clip from the library here");
}

TEST_F(BrollLaneTest, ADragMovesOrTrimsASegmentAndDeleteRemovesItEachOneUndoStep) {
  show_fixture();
  const float px = ms_px();
  // The body 1 s on: the whole segment moves, selected, its tab shown.
  drag(at("broll-chip-0").center(), {at("broll-chip-0").center().x + 1000 * px, at("broll-chip-0").center().y});
  EXPECT_NEAR(double(span(0).first), 2000, 40);
  EXPECT_EQ(span(0).second - span(0).first, 2000u) << "a move keeps the length";
  EXPECT_EQ(read().selected_broll, 0u);
  EXPECT_EQ(read().inspector_tab, InspectorTab::Broll);
  EXPECT_EQ(read().undo_stack.size(), 1u) << "the whole drag is one step";
  EXPECT_FALSE(read().pointer_state->broll_drag) << "the release ends it";
  // The picture's end handle 1 s back: it ends at 7 s, its start stays.
  const gui::Bounds handle = at("broll-chip-1-r");
  drag(handle.center(), {handle.center().x - 1000 * px, handle.center().y});
  EXPECT_EQ(span(1).first, 6000u);
  EXPECT_NEAR(double(span(1).second), 7000, 40);
  EXPECT_EQ(read().undo_stack.size(), 2u);
  // Far past the start: it keeps its shortest length.
  drag(at("broll-chip-1-r").center(), {at("tl-ruler").left(), at("broll-chip-1-r").center().y});
  EXPECT_EQ(span(1).second - span(1).first, kBrollMinMs);
  // Delete removes the selected one; undo brings the drags back one by one.
  w->dispatch_key_down({"delete", "", {}, false});
  draw();
  ASSERT_EQ(read().project->edit.brolls.size(), 1u);
  EXPECT_EQ(read().project->edit.brolls[0].asset_id, 1u) << "the picture, selected by the last drag, went";
  EXPECT_FALSE(node("broll-chip-1"));
  change([](EditorView& v, Cx&) { v.undo(); });
  ASSERT_EQ(read().project->edit.brolls.size(), 2u);
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_NEAR(double(span(1).second), 7000, 40);
  change([](EditorView& v, Cx&) {
    v.undo();
    v.undo();
  });
  EXPECT_EQ(span(0), (std::pair<std::uint64_t, std::uint64_t>{1000, 3000}));
  EXPECT_EQ(span(1), (std::pair<std::uint64_t, std::uint64_t>{6000, 8000}));
}

TEST_F(BrollLaneTest, PlusPutsTheLibrarysChoiceAtThePlayheadForItsLength) {
  show_fixture();
  change([](EditorView& v, Cx&) {
    v.project->edit.brolls.clear();
    v.playhead_ms = 9000;
  });
  draw();
  click("tl-broll-add");
  EXPECT_EQ(read().toast_text(), "Select a clip in the library first");
  EXPECT_TRUE(read().project->edit.brolls.empty());
  EXPECT_EQ(read().inspector_tab, InspectorTab::Broll) << "the library is shown to choose from";
  const struct {
    const char* name;
    std::uint64_t asset, playhead;
    std::pair<std::uint64_t, std::uint64_t> want;
  } cases[] = {
      {"the 5-s movie near the end starts earlier to fit", 1, 9000, {5000, 10'000}},
      {"the picture for its 2-s card at the playhead", 2, 1500, {1500, 3500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    change([&](EditorView& v, Cx&) {
      v.library_pick = c.asset;
      v.playhead_ms = c.playhead;
    });
    draw();
    const std::size_t steps = read().undo_stack.size();
    click("tl-broll-add");
    const auto& list = read().project->edit.brolls;
    ASSERT_TRUE(read().selected_broll);
    const broll::BrollSegment& b = list.at(*read().selected_broll);
    EXPECT_EQ(b.asset_id, c.asset);
    EXPECT_EQ((std::pair{b.start_ms, b.end_ms}), c.want);
    EXPECT_EQ(read().playhead_ms, c.want.first) << "paused at its start";
    EXPECT_EQ(read().undo_stack.size(), steps + 1);
  }
  EXPECT_TRUE(node("broll-chip-1"));
}

// Several clips imported at once go on the lane one after the other, each
// for its own length, on a take of any length: near the take's end the run
// starts earlier; a take shorter than the run is shared out among them (a
// short clip keeps its length, the long ones are cut alike) rather than
// every clip stacked over the whole take; a clip shorter than the shortest
// b-roll is lengthened to it and a note says so; more clips than the take
// holds at that length start a second run; a take shorter than it places none.
TEST_F(BrollLaneTest, SeveralClipsGoEndToEndOnATakeOfAnyLength) {
  using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  const struct {
    const char* name;
    std::uint64_t take, playhead;
    std::vector<std::uint64_t> lengths;
    Spans want;
    std::size_t lengthened;
  } cases[] = {
      {"a 16.5-s take: each for its length", 16'500, 0, {3000, 34, 5000, 2000},
       {{0, 3000}, {3000, 3400}, {3400, 8400}, {8400, 10'400}}, 1},
      {"a 2.5-s take: the take shared out, the 34-ms clip 400 ms", 2500, 0, {3000, 34, 5000, 2000},
       {{0, 700}, {700, 1100}, {1100, 1800}, {1800, 2500}}, 1},
      {"near a long take's end: the run starts earlier", 16'500, 15'000, {3000, 2000}, {{11'500, 14'500}, {14'500, 16'500}}, 0},
      {"a short take with room after the playhead", 2500, 1000, {600, 600}, {{1000, 1600}, {1600, 2200}}, 0},
      {"a 1-s take holds two at 400 ms: the third starts a second run", 1000, 0, {34, 34, 34},
       {{0, 400}, {400, 800}, {0, 400}}, 3},
      {"one movie longer than the take fills it", 2500, 900, {5000}, {{0, 2500}}, 0},
      {"a 0.3-s take: none", 300, 0, {3000, 2000}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show({1440, 1000}, memory_project({clip_with_id(1, 0, c.take)}), c.take);
    std::vector<std::uint64_t> ids;
    change([&](EditorView& v, Cx&) {
      v.assets.assets.clear();
      for (std::size_t i = 0; i < c.lengths.size(); ++i) {
        const std::string name = "clip" + std::to_string(i + 1) + ".mp4";
        v.assets.assets.push_back(asset::Asset{i + 1, asset::AssetKind::video, std::to_string(i + 1) + "-" + name, name,
                                               c.lengths[i], {}, 0});
        ids.push_back(i + 1);
      }
    });
    std::vector<std::string> notes;
    change([&](EditorView& v, Cx&) { v.place_brolls(ids, c.playhead, notes); });
    Spans got;
    for (std::uint64_t id = 1; id <= c.lengths.size(); ++id)
      for (const broll::BrollSegment& b : read().project->edit.brolls)
        if (b.id == id) got.push_back({b.start_ms, b.end_ms});
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(notes.size(), c.lengthened);
    for (const std::string& n : notes)
      EXPECT_NE(n.find("lasts under 0.4 s: on the B-roll track it shows for 0.4 s"), std::string::npos) << n;
    if (c.want.empty()) {
      EXPECT_EQ(read().toast_text(), "This clip is too short for B-roll");
    }
    w->close();
    w = nullptr;
  }
}

// Overlapping bars stack as the overlay lane's chips do: a picture dropped
// from the library onto the movie's time, and the picture's bar dragged
// onto it, each leave both bars in view, the lane a row taller, and a press
// on what shows of each selecting its own segment.
TEST_F(BrollLaneTest, OverlappingBarsStackAndEachStaysPressable) {
  for (const bool dropped : {true, false}) {
    SCOPED_TRACE(dropped ? "a drop from the library" : "a drag of the picture's bar");
    show_fixture();
    const float single = at("tl-brolls").size.height;
    if (dropped) {
      change([](EditorView& v, Cx&) {
        v.project->edit.brolls.pop_back();  // the picture from the library instead
        v.selected_broll.reset();
        v.inspector_tab = InspectorTab::Broll;
      });
      draw();
      scroll_into_view("lib-asset-2");  // the library in a low window shows it once turned down to it
      ASSERT_TRUE(node("lib-asset-2"));
      drag(at("lib-asset-2").center(), {on_ruler(0.15f).x, at("tl-brolls").center().y});
    } else {
      drag(at("broll-chip-1").center(), {at("broll-chip-1").center().x - 4500 * ms_px(), at("broll-chip-1").center().y});
    }
    ASSERT_EQ(read().project->edit.brolls.size(), 2u);
    ASSERT_NEAR(double(span(1).first), 1500, 40) << "the picture over the movie's 1–3 s";
    const std::uint64_t movie = read().project->edit.brolls[0].id, picture = read().project->edit.brolls[1].id;
    const gui::Bounds a = at("broll-chip-0"), b = at("broll-chip-1");
    EXPECT_TRUE(overlap(a, b));
    EXPECT_GE(b.top(), a.top() + 12) << "the later bar a row lower";
    // The movie's name in the band the picture's bar leaves of it.
    const gui::Node* name = nullptr;
    std::function<void(const gui::Node&)> find = [&](const gui::Node& n) {
      if (n.text == "city.mov") name = &n;
      for (const auto& c : n.children) find(*c);
    };
    find(*node("broll-chip-0"));
    ASSERT_TRUE(name);
    EXPECT_GE(name->bounds.top(), a.top());
    EXPECT_LE(name->bounds.bottom(), b.top() + 0.5f) << "above the bar drawn over it";
    EXPECT_GT(at("tl-brolls").size.height, single) << "the lane grows a row";
    EXPECT_TRUE(inside(b, at("tl-brolls")));
    // Where both stand in time: the movie's upper half, the picture's lower part.
    const float x = (std::max(a.left(), b.left()) + std::min(a.right(), b.right())) / 2;
    const auto selected_id = [&] {
      const auto& sel = read().selected_broll;
      return sel ? read().project->edit.brolls.at(*sel).id : 0;
    };
    click(gui::Point{x, a.top() + 4});
    EXPECT_EQ(selected_id(), movie);
    click(gui::Point{x, b.bottom() - 4});
    EXPECT_EQ(selected_id(), picture);
    w->close();
    w = nullptr;
  }
}

// A movie's start handle trims its head: the in-point moves with the start
// (the movie loses, or gets back, what it would have shown first), and the
// start goes back no further than the movie's first frame; a picture's start
// trims without one.
TEST_F(BrollLaneTest, ALeftTrimTakesTheMoviesHeadWithIt) {
  show_fixture();
  const float px = ms_px();
  const auto in_point = [&](std::size_t i) { return read().project->edit.brolls.at(i).asset_in_ms; };
  const gui::Bounds l = at("broll-chip-0-l");
  drag(l.center(), {l.center().x + 500 * px, l.center().y});
  EXPECT_NEAR(double(span(0).first), 1500, 40);
  EXPECT_EQ(span(0).second, 3000u) << "its end stays";
  EXPECT_EQ(in_point(0), span(0).first - 1000) << "the head it lost";
  // Back past where it began: its first frame, at its old start.
  const gui::Bounds back = at("broll-chip-0-l");
  drag(back.center(), {back.center().x - 2000 * px, back.center().y});
  EXPECT_EQ(span(0).first, 1000u);
  EXPECT_EQ(in_point(0), 0u);
  const gui::Bounds p = at("broll-chip-1-l");
  drag(p.center(), {p.center().x + 500 * px, p.center().y});
  EXPECT_NEAR(double(span(1).first), 6500, 40);
  EXPECT_EQ(in_point(1), 0u) << "a picture has no in-point";
}

// The bar's tooltip reads the timeline's time it stands at, as the ruler does.
TEST(BrollChipTip, ReadsTheTimelineTime) {
  asset::AssetLibrary assets;
  assets.assets = {asset::Asset{1, asset::AssetKind::video, "1-city.mov", "city.mov", 5000, {}, 0}};
  broll::BrollSegment b;
  b.asset_id = 1;
  b.start_ms = 26'130;
  b.end_ms = 28'130;
  // 10 s kept, then the recording from 16.15 s on.
  EXPECT_EQ(broll_chip_tip(assets, b, {clip(0, 10'000), clip(16'150, 40'000)}), "city.mov · 00:19.98–00:21.98");
  EXPECT_EQ(broll_chip_tip(assets, b, {}), "city.mov · 00:26.13–00:28.13") << "without clips the recording's";
  b.asset_id = 7;
  EXPECT_EQ(broll_chip_tip(assets, b, {}), "#7 · 00:26.13–00:28.13");
}

TEST_F(BrollLaneTest, TheLibraryFiltersAndOrdersTheMediaAndItsChoiceGoesOnTheLane) {
  show_fixture();
  change([](EditorView& v, Cx&) {
    v.assets.assets.clear();
    v.inspector_tab = InspectorTab::Broll;
  });
  draw();
  EXPECT_EQ(text("lib-empty"), "No media yet");
  change([](EditorView& v, Cx&) {
    v.assets.assets = {asset::Asset{1, asset::AssetKind::video, "1-city.mov", "city.mov", 5000, {}, 100},
                       asset::Asset{2, asset::AssetKind::image, "2-logo.png", "logo.png", 2000, {}, 200},
                       asset::Asset{3, asset::AssetKind::image, "3-atlas.png", "atlas.png", 2000, {}, 50}};
  });
  draw();
  // Newest first, then by name as chosen.
  const auto order = [&] {
    std::vector<std::string> ids;
    for (const auto& child : node("lib-grid")->children) ids.push_back(child->id);
    return ids;
  };
  EXPECT_EQ(order(), (std::vector<std::string>{"lib-asset-2", "lib-asset-1", "lib-asset-3"}));
  click("lib-sort-name");
  EXPECT_EQ(order(), (std::vector<std::string>{"lib-asset-3", "lib-asset-1", "lib-asset-2"}));
  // Typed into the filter field: only what matches; nothing matching says so.
  click("lib-filter");
  ASSERT_TRUE(read().library_state->library_filter_editing);
  change([this](EditorView& v, Cx& cx) { v.replace_text_in_range(std::nullopt, "PNG", *w, cx); });
  draw();
  EXPECT_EQ(order(), (std::vector<std::string>{"lib-asset-3", "lib-asset-2"}));
  change([this](EditorView& v, Cx& cx) { v.replace_text_in_range(std::nullopt, "x", *w, cx); });
  draw();
  EXPECT_EQ(text("lib-empty"), "Nothing matches");
  w->dispatch_key_down({"escape", "", {}, false});
  EXPECT_FALSE(read().library_state->library_filter_editing) << "Escape ends the typing, the filter stays";
  EXPECT_EQ(read().library_state->library_filter, "PNGx");
  change([](EditorView& v, Cx&) { v.library_state->library_filter = "logo"; });
  draw();
  // A click chooses the tile; the lane's "+" puts it at the playhead.
  click("lib-asset-2");
  EXPECT_EQ(read().library_pick, 2u);
  change([](EditorView& v, Cx&) { v.playhead_ms = 4000; });
  draw();
  const std::size_t before = read().project->edit.brolls.size();
  click("tl-broll-add");
  ASSERT_EQ(read().project->edit.brolls.size(), before + 1);
  const broll::BrollSegment& b = read().project->edit.brolls.at(*read().selected_broll);
  EXPECT_EQ((std::tuple{b.asset_id, b.start_ms, b.end_ms}), (std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>{2, 4000, 6000}));
  // The tab now shows the new segment; the library comes back with no selection.
  draw();
  EXPECT_TRUE(node("broll-inspector"));
  EXPECT_FALSE(node("lib-panel"));
  // A tile dragged onto the lane: its media from where it was let go.
  click(gui::Point{on_ruler(0.95f).x, at("tl-brolls").center().y});  // the lane's empty end
  draw();
  ASSERT_TRUE(node("lib-asset-2"));
  const std::size_t steps = read().undo_stack.size();
  drag(at("lib-asset-2").center(), {on_ruler(0.2f).x, at("tl-brolls").center().y});
  ASSERT_TRUE(read().selected_broll);
  const broll::BrollSegment& dropped = read().project->edit.brolls.at(*read().selected_broll);
  EXPECT_EQ(dropped.asset_id, 2u);
  EXPECT_NEAR(double(dropped.start_ms), 2000, 40);
  EXPECT_EQ(dropped.end_ms - dropped.start_ms, 2000u);
  EXPECT_EQ(read().undo_stack.size(), steps + 1);
}

}  // namespace
}  // namespace pivra::editor::testing
