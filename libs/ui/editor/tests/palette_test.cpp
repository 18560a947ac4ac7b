// The command palette without a screen: the matching rule, the ranking of
// the matches, the chords its rows show, the highlight kept within the
// matches, and what running a command (or Return without a match) does.

#include <gtest/gtest.h>

#include <set>

#include "i18n/manager.h"
#include "ui/editor/dialogs/palette.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/timeline/timeline_state.h"

namespace pivra::editor::testing {
namespace {

std::vector<std::string> labels_for(std::string_view query) {
  const auto entries = palette_commands(settings::EditingShortcuts{});
  std::vector<std::string> out;
  for (std::size_t i : palette_filter(entries, query)) out.push_back(entries[i].label);
  return out;
}

bool lists(const std::vector<std::string>& labels, std::string_view label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

TEST(PaletteFilterTest, CharactersInOrderLettersWithoutCase) {
  struct Case {
    const char* query;
    const char* text;
    bool contained;
  };
  for (const Case& c : {Case{"adz", "Add zoom", true}, Case{"add z", "Add zoom", true}, Case{"zda", "Add zoom", false},
                        Case{"ADD", "Add zoom", true}, Case{"", "anything", true}, Case{"a z", "Add zoom", true},
                        Case{"az z", "Add zoom", false}, Case{"画布", "画布 100%", true}, Case{"%", "Canvas 50%", true}}) {
    EXPECT_EQ(fuzzy_contains(c.query, c.text), c.contained) << c.query << " in " << c.text;
  }
}

// Every command has its row, listed in the palette's own order (not the
// values' order) when nothing is typed.
TEST(PaletteFilterTest, AnEmptyQueryListsEveryCommandInThePalettesOrder) {
  manager::init("en-US", {});
  using enum PaletteCommand;
  const std::vector<PaletteCommand> order = {
      PlayPause, PrevFrame, NextFrame, Undo, Redo, SplitBefore, SplitAtPlayhead, SplitAfter, DeleteSelection,
      CanvasFit, Canvas100, Canvas50, Canvas150, Canvas200, Export, SelectTool, Scissors, SmartClip, TypingSpeed,
      Scrubber, ZoomTrack, Transform3dTrack, MaskTrack, MarkerTrack, BrollTrack, AddZoom, Add3dRange,
      CoverSensitive, AddMarker, AddMusic, Loop, Qorm, Ripple, ShowCaptions, PasteClipboard, GotoBackground,
      GotoZoom, GotoTransform3d, GotoCamera, GotoCursor, GotoCaptions, GotoMarker, GotoTransition,
      GotoTranscription};
  ASSERT_EQ(order.size(), 44u);
  const auto entries = palette_commands(settings::EditingShortcuts{});
  for (std::string_view blank : {"", "   "}) {
    std::vector<PaletteCommand> got;
    for (std::size_t i : palette_filter(entries, blank)) got.push_back(entries[i].code);
    EXPECT_EQ(got, order) << "query \"" << blank << "\"";
  }
  std::set<std::string> labels;
  for (const auto& e : entries) EXPECT_TRUE(labels.insert(e.label).second) << "two rows read " << e.label;
}

TEST(PaletteFilterTest, TheBestMatchesComeFirst) {
  manager::init("en-US", {});

  struct Case {
    const char* query;
    std::vector<std::string> first;  // the head of the list, in order
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      // A label that starts with the query beats one that only holds its letters.
      {"sp", {"Split at playhead", "Speed Up Typing"}, {"Play / Pause"}},
      {"EXP", {"Export"}, {}},
      // A word of the label that starts with it, before letters spread out.
      {"zoom", {"Show zoom track", "Add zoom", "Show Auto Zoom Panel"}, {}},
      {"canvas 1", {"Canvas 100%", "Canvas 150%"}, {"Canvas 50%"}},
      // Search words come after every label match.
      {"step back", {"Previous Frame"}, {"Next Frame"}},
      {"redact", {"Cover sensitive area"}, {}},
      {"broll", {"Show / hide B-roll track"}, {"Show zoom track"}},
      // The word typed beats a row whose search words only hold its letters.
      {"music", {"Add music"}, {}},
      {"marker", {"Show Marker track", "Add Marker", "Show Marker Panel"}, {}},
      {"transition", {"Show Transition Panel"}, {}},
      {"transcri", {"Show Transcription Panel"}, {"Show Transition Panel"}},
      {"ADD Z", {"Add zoom"}, {"Add 3D range"}},
      {"qqq", {}, {"Qorm"}},
  };
  for (const Case& c : cases) {
    const auto got = labels_for(c.query);
    ASSERT_GE(got.size(), c.first.size()) << c.query;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(got[i], c.first[i]) << c.query << " #" << i;
    for (const auto& a : c.absent) EXPECT_FALSE(lists(got, a)) << c.query << " lists " << a;
  }
  // Both "Canvas 50%" and the zoom rows hold z, o, o, m somewhere (labels or words).
  EXPECT_TRUE(lists(labels_for("ZOOM"), "Canvas 50%"));
  EXPECT_EQ(labels_for("qqq").size(), 0u);
}

TEST(PaletteFilterTest, RowsShowTheirChordsAsThisDesktopNamesThem) {
  manager::init("en-US", {});
  settings::EditingShortcuts chords;
  chords.redo.clear();
  chords.prev_frame = "cmd-alt-left";
  const auto entries = palette_commands(chords);
  const auto chord_of = [&](std::string_view label) {
    for (const auto& e : entries)
      if (e.label == label) return e.shortcut;
    ADD_FAILURE() << "no row " << label;
    return std::string();
  };
  EXPECT_EQ(chord_of("Undo"), "Ctrl+Z");
  EXPECT_EQ(chord_of("Redo"), "") << "an emptied chord shows none";
  EXPECT_EQ(chord_of("Previous Frame"), "Ctrl+Alt+Left");
  EXPECT_EQ(chord_of("Split at playhead"), "Ctrl+2");
  EXPECT_EQ(chord_of("Play / Pause"), "Space");
  EXPECT_EQ(chord_of("Delete Selected Segment"), "Backspace");
  EXPECT_EQ(chord_of("Canvas 50%"), "");
  manager::init("zh-CN", {});
  EXPECT_NE(palette_commands(chords)[0].label, "Play / Pause") << "labels follow the language at each build";
  manager::init("en-US", {});
}

struct PaletteTest : ::testing::Test, EditorHarness {
  void SetUp() override {
    manager::init("en-US", {});
    make();
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
    });
  }
  void type(const std::string& text) {
    change([&](EditorView& v, Cx&) { v.ime_replace_text(std::nullopt, text, false); });
  }
};

TEST_F(PaletteTest, TheHighlightStaysWithinTheMatchesAndTypingResetsIt) {
  change([](EditorView& v, Cx&) {
    v.zoom_menu = MenuAt{0, {10, 10}};
    toggle_palette(v);
  });
  EXPECT_TRUE(read().palette_open);
  EXPECT_FALSE(read().zoom_menu) << "opening ends the other interactions";
  type("canvas 1");  // two matches
  change([](EditorView& v, Cx&) {
    for (int i = 0; i < 4; ++i) move_palette_selection(v, 1);
  });
  EXPECT_EQ(read().palette_selected, 1u) << "down stops at the last match";
  change([](EditorView& v, Cx&) {
    for (int i = 0; i < 4; ++i) move_palette_selection(v, -1);
  });
  EXPECT_EQ(read().palette_selected, 0u);
  change([](EditorView& v, Cx&) { move_palette_selection(v, 1); });
  type("0");  // "canvas 10": one match, the highlight back on it
  EXPECT_EQ(read().palette_selected, 0u);
  change([](EditorView& v, Cx& cx) {
    v.fit_canvas() = true;
    run_palette_selection(v, cx);
  });
  EXPECT_FALSE(read().palette_open) << "a command closes the palette first";
  EXPECT_FALSE(read().fit_canvas());
  EXPECT_EQ(read().canvas_zoom(), 1.0f);

  // Return without a match runs nothing and leaves the palette open.
  change([](EditorView& v, Cx&) { toggle_palette(v); });
  EXPECT_TRUE(read().palette_query.empty()) << "a new opening starts with an empty query";
  type("qqq");
  change([](EditorView& v, Cx& cx) { run_palette_selection(v, cx); });
  EXPECT_TRUE(read().palette_open);
}

TEST_F(PaletteTest, CommandsActOnTheView) {
  struct Step {
    PaletteCommand code;
    std::function<void(EditorView&)> before;
    std::function<bool(const EditorView&)> after;
    const char* what;
  };
  project::ZoomSegment z;
  z.id = 4;
  z.start_ms = 1000;
  z.end_ms = 2000;
  const Step steps[] = {
      {PaletteCommand::PrevFrame, [](EditorView& v) { v.playhead_ms = 20; },
       [](const EditorView& v) { return v.playhead_ms == 0 && !v.playing; }, "a frame back stops at 0"},
      {PaletteCommand::NextFrame, [](EditorView& v) { v.playhead_ms = 9'990; },
       [](const EditorView& v) { return v.playhead_ms == 10'000; }, "a frame on stops at the end"},
      {PaletteCommand::Canvas50, [](EditorView&) {},
       [](const EditorView& v) { return !v.fit_canvas() && v.canvas_zoom() == 0.5f; }, "canvas 50%"},
      {PaletteCommand::CanvasFit, [](EditorView&) {}, [](const EditorView& v) { return v.fit_canvas(); }, "fit"},
      {PaletteCommand::Scissors, [](EditorView& v) { v.timeline_state->scrub_tool = true; },
       [](const EditorView& v) { return v.timeline_state->blade_tool && !v.timeline_state->scrub_tool; },
       "the blade turns scrub off"},
      {PaletteCommand::SelectTool, [](EditorView&) {},
       [](const EditorView& v) {
         return !v.timeline_state->blade_tool && !v.timeline_state->scrub_tool && !v.crop_mode();
       },
       "select"},
      {PaletteCommand::ZoomTrack, [](EditorView& v) { v.show_zoom_track = true; },
       [](const EditorView& v) { return !v.show_zoom_track; }, "the zoom row hidden"},
      {PaletteCommand::Ripple, [](EditorView& v) { v.project->edit.ripple = true; },
       [](const EditorView& v) { return !v.project->edit.ripple; }, "ripple off"},
      {PaletteCommand::GotoTransform3d, [](EditorView& v) { v.show_transform3d_track = false; },
       [](const EditorView& v) { return v.inspector_tab == InspectorTab::Transform3d && v.show_transform3d_track; },
       "the 3D panel with its row"},
      {PaletteCommand::MarkerTrack, [](EditorView& v) { v.show_markers = true; },
       [](const EditorView& v) { return !v.show_markers; }, "the marker row hidden"},
      {PaletteCommand::GotoMarker, [](EditorView& v) { v.show_markers = false; },
       [](const EditorView& v) { return v.inspector_tab == InspectorTab::Marker && v.show_markers; },
       "the marker panel with its row"},
      {PaletteCommand::GotoTransition, [](EditorView&) {},
       [](const EditorView& v) { return v.inspector_tab == InspectorTab::Transition; }, "the transition panel"},
      {PaletteCommand::GotoTranscription, [](EditorView&) {},
       [](const EditorView& v) { return v.inspector_tab == InspectorTab::Transcription; }, "the transcription panel"},
      {PaletteCommand::DeleteSelection,
       [z](EditorView& v) {
         v.project->edit.zooms = {z};
         v.selected_zoom = 0;
       },
       [](const EditorView& v) {
         return v.project->edit.zooms.empty() && !v.selected_zoom && v.undo_stack.size() == 1;
       },
       "the selected zoom deleted, one undo step"},
      {PaletteCommand::DeleteSelection, [](EditorView&) {},
       [](const EditorView& v) { return v.undo_stack.size() == 1; }, "nothing selected: nothing happens"},
      {PaletteCommand::AddMarker, [](EditorView& v) { v.playhead_ms = 9'950; },
       [](const EditorView& v) {
         return v.project->edit.markers.size() == 1 && v.project->edit.markers[0].start_ms == 9'000 &&
                v.project->edit.markers[0].end_ms == 10'000 && v.selected_marker == 0u &&
                v.inspector_tab == InspectorTab::Marker && v.show_markers;
       },
       "a marker of a second that ends at the end, selected"},
  };
  for (const Step& s : steps) {
    change([&](EditorView& v, Cx& cx) {
      v.palette_open = true;
      s.before(v);
      run_palette_command(v, s.code, cx);
    });
    EXPECT_TRUE(s.after(read())) << s.what;
    EXPECT_FALSE(read().palette_open) << s.what;
  }
}

}  // namespace
}  // namespace pivra::editor::testing
