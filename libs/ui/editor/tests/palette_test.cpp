// The command palette: the matching rule, the order of the matches, the
// chords its rows show, the highlight kept within the matches, what running
// a command (or Return without a match) does to the view, and, in an editor
// window, what every command then shows: the panel, the track, the chip, the
// dialog or the readout it is for.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gui/dialogs.h"
#include "i18n/manager.h"
#include "ui/editor/dialogs/palette.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/tests/window_harness.h"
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

// The matches keep the palette's order, whether the label or only the
// search words hold the query; rows that hold neither are left out.
TEST(PaletteFilterTest, MatchesKeepThePalettesOrder) {
  manager::init("en-US", {});

  struct Case {
    const char* query;
    std::vector<std::string> listed;  // among the matches, in this order
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"sp", {"Split at playhead", "Speed Up Typing"}, {"Play / Pause"}},
      {"EXP", {"Export"}, {}},
      {"zoom", {"Show zoom track", "Add zoom", "Show Auto Zoom Panel"}, {}},
      {"canvas 1", {"Canvas 100%", "Canvas 150%"}, {"Canvas 50%"}},
      // Rows found by their search words stand where the list has them.
      {"step back", {"Previous Frame"}, {"Next Frame"}},
      {"redact", {"Cover sensitive area"}, {}},
      {"broll", {"Show / hide B-roll track"}, {"Show zoom track"}},
      {"marker", {"Show Marker track", "Add Marker", "Show Marker Panel"}, {}},
      {"transcri", {"Show Transcription Panel"}, {"Show Transition Panel"}},
      {"ADD Z", {"Add zoom"}, {"Add 3D range"}},
      {"qqq", {}, {"Qorm"}},
  };
  const auto entries = palette_commands(settings::EditingShortcuts{});
  for (const Case& c : cases) {
    const std::vector<std::size_t> got = palette_filter(entries, c.query);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()) && std::adjacent_find(got.begin(), got.end()) == got.end())
        << c.query << ": the matches out of the palette's order";
    const auto labels = labels_for(c.query);
    auto from = labels.begin();
    for (const auto& l : c.listed) {
      from = std::find(from, labels.end(), l);
      EXPECT_NE(from, labels.end()) << c.query << " does not list " << l << " (in that order)";
    }
    for (const auto& a : c.absent) EXPECT_FALSE(lists(labels, a)) << c.query << " lists " << a;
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

// Every command run from the palette in an editor window (a 10-s take in
// one clip), and what the window then shows for it.
struct PaletteWindowTest : EditorWindowTest {
  std::shared_ptr<gui::FakeFileDialogs> dialogs = std::make_shared<gui::FakeFileDialogs>(app);
  void SetUp() override {
    manager::init("en-US", {});
    gui::set_file_dialogs(app, dialogs);
  }
  // The playhead line's place on the ruler, as a share of the take.
  float playhead_share() {
    const gui::Bounds r = at("tl-ruler");
    return (at("tl-playhead").center().x - r.left()) / r.size.width;
  }
  std::string title() { return text("editor-inspector-title"); }
  // A toggle of the toolbar drawn on.
  bool lit(std::string_view id) { return node(id) && node(id)->style.background == read().theme(app).accent_active_bg; }
  // A row of the tracks menu (its id is its label), the menu opened to look.
  bool tracks_row_lit(std::string_view label) {
    change([](EditorView& v, Cx&) { v.tracks_popover_open = true; });
    draw();
    return lit(label);
  }
};

TEST_F(PaletteWindowTest, EveryCommandShowsWhatItIsFor) {
  using C = PaletteCommand;
  using H = PaletteWindowTest;
  project::ZoomSegment zoom;
  zoom.id = 4;
  zoom.start_ms = 1000;
  zoom.end_ms = 2000;
  marker::Marker flag;
  flag.id = 1;
  flag.start_ms = 6000;
  flag.end_ms = 7000;
  const auto add_zoom = [zoom](EditorView& v) {
    v.snapshot_for_undo();
    v.project->edit.zooms.push_back(zoom);
    v.save_edit();
  };
  const auto cursor_over_clip = [](gui::CursorStyle c) {
    return [c](H& h) { return h.node("clip-0")->style.cursor == c; };
  };
  const auto panel = [](const char* title, const char* body) {
    return [title, body](H& h) { return h.title() == title && h.node(body) != nullptr; };
  };
  struct Row {
    C code;
    std::function<void(EditorView&)> before;
    std::function<bool(H&)> shows;
    const char* what;
  };
  const std::function<void(EditorView&)> none = [](EditorView&) {};
  const std::vector<Row> rows = {
      {C::PlayPause, none, [](H& h) { return h.text("ed-play").find("pause") != std::string::npos; }, "the pause button"},
      {C::PrevFrame, [](EditorView& v) { v.playhead_ms = 1000; },
       [](H& h) { return std::abs(h.playhead_share() - 0.0967f) < 0.001f; }, "the playhead a frame back"},
      {C::NextFrame, [](EditorView& v) { v.playhead_ms = 1000; },
       [](H& h) { return std::abs(h.playhead_share() - 0.1033f) < 0.001f; }, "the playhead a frame on"},
      {C::Undo, add_zoom, [](H& h) { return !h.node("zchip-0"); }, "the zoom added before gone"},
      {C::Redo, [&](EditorView& v) { add_zoom(v); v.undo(); }, [](H& h) { return h.node("zchip-0") != nullptr; },
       "the zoom back"},
      {C::SplitBefore, [](EditorView& v) { v.playhead_ms = 4000; },
       [](H& h) { return h.text("clip-0").find("6.0s") != std::string::npos && !h.node("clip-1"); }, "the last 6 s"},
      {C::SplitAtPlayhead, [](EditorView& v) { v.playhead_ms = 4000; },
       [](H& h) {
         return h.text("clip-0").find("4.0s") != std::string::npos && h.text("clip-1").find("6.0s") != std::string::npos;
       },
       "two clips"},
      {C::SplitAfter, [](EditorView& v) { v.playhead_ms = 4000; },
       [](H& h) { return h.text("clip-0").find("4.0s") != std::string::npos && !h.node("clip-1"); }, "the first 4 s"},
      {C::DeleteSelection,
       [zoom](EditorView& v) {
         v.project->edit.zooms = {zoom};
         v.selected_zoom = 0;
       },
       [](H& h) { return !h.node("zchip-0"); }, "the selected zoom gone"},
      {C::CanvasFit, [](EditorView& v) { v.fit_canvas() = false; },
       [](H& h) { return h.text("editor-canvas-toolbar").find("Fit") != std::string::npos; }, "the canvas fitted"},
      {C::Canvas100, none, [](H& h) { return h.text("editor-canvas-toolbar").find("100%") != std::string::npos; }, "100%"},
      {C::Canvas50, none, [](H& h) { return h.text("editor-canvas-toolbar").find("50%") != std::string::npos; }, "50%"},
      {C::Canvas150, none, [](H& h) { return h.text("editor-canvas-toolbar").find("150%") != std::string::npos; }, "150%"},
      {C::Canvas200, none, [](H& h) { return h.text("editor-canvas-toolbar").find("200%") != std::string::npos; }, "200%"},
      {C::Export, none, [](H& h) { return h.node("export-dlg-title") != nullptr; }, "the export dialog"},
      {C::SelectTool, [](EditorView& v) { v.timeline_state->blade_tool = true; }, cursor_over_clip(gui::CursorStyle::OpenHand),
       "the hand over the clips"},
      {C::Scissors, none, cursor_over_clip(gui::CursorStyle::PointingHand), "the blade over the clips"},
      {C::SmartClip, none, [](H& h) { return h.node("dlg-close-smart-clip") != nullptr; }, "the smart clip dialog"},
      {C::TypingSpeed, none, [](H& h) { return h.node("dlg-close-typing-speed") != nullptr; }, "the typing speed dialog"},
      {C::Scrubber, none, cursor_over_clip(gui::CursorStyle::ResizeLeftRight), "the scrub pointer over the clips"},
      {C::ZoomTrack, none, [](H& h) { return !h.node("tl-zooms"); }, "the zoom track hidden"},
      {C::Transform3dTrack, none, [](H& h) { return !h.node("tl-xform3d"); }, "the 3D track hidden"},
      {C::MaskTrack, none, [](H& h) { return !h.node("tl-overlays"); }, "the mask track hidden"},
      {C::MarkerTrack, [flag](EditorView& v) { v.project->edit.markers = {flag}; },
       [](H& h) { return !h.node("mk-flag-0"); }, "the marker flags hidden"},
      {C::BrollTrack, none, [](H& h) { return h.node("tl-brolls") != nullptr; }, "the b-roll track shown"},
      {C::AddZoom, none, [](H& h) { return h.node("zchip-0") != nullptr; }, "a zoom on its track"},
      {C::Add3dRange, none, [](H& h) { return h.node("xform3d-0") != nullptr; }, "a 3D range on its track"},
      {C::CoverSensitive, none, [](H& h) { return h.node("ochip-0") != nullptr; }, "a cover on the mask track"},
      {C::AddMarker, none, [](H& h) { return h.node("mk-flag-0") != nullptr && h.title() == "Marker"; },
       "a marker flag and its panel"},
      {C::AddMusic, none,
       [](H& h) { return h.title() == "Audio" && h.dialogs->requests.size() == 1; }, "the audio panel and a file chooser"},
      {C::Loop, [](EditorView& v) { v.loop_enabled = false; }, [](H& h) { return h.tracks_row_lit("Loop"); },
       "loop lit in the tracks menu"},
      {C::Qorm, [](EditorView& v) { v.qorm_enabled = true; }, [](H& h) { return !h.tracks_row_lit("Qorm"); },
       "qorm dark in the tracks menu"},
      {C::Ripple, [](EditorView& v) { v.project->edit.ripple = false; }, [](H& h) { return h.lit("ed-ripple"); },
       "the ripple button lit"},
      {C::ShowCaptions,
       [](EditorView& v) {
         v.project->edit.captions.visible = false;
         v.caption_cues = {{0, 5000, "Hello"}};
         v.playhead_ms = 1000;
       },
       [](H& h) { return h.text("stage-caption-text") == "Hello"; }, "the caption on the stage"},
      {C::PasteClipboard, none, [](H& h) { return h.node("editor-toast") != nullptr; }, "what the clipboard held, told"},
      {C::GotoBackground, [](EditorView& v) { v.inspector_tab = InspectorTab::Cursor; },
       panel("Background", "editor-inspector"), "the background panel"},
      {C::GotoZoom, none, panel("Auto Zoom", "editor-inspector"), "the auto zoom panel"},
      {C::GotoTransform3d, [](EditorView& v) { v.show_transform3d_track = false; },
       [](H& h) { return h.title() == "3D Motion" && h.node("tl-xform3d"); }, "the 3D panel with its track"},
      {C::GotoCamera, none, panel("Camera Layout", "editor-inspector"), "the camera panel"},
      {C::GotoCursor, none, panel("Cursor", "editor-inspector"), "the cursor panel"},
      {C::GotoCaptions, none, panel("Captions", "cap-source"), "the captions panel"},
      {C::GotoMarker,
       [flag](EditorView& v) {
         v.project->edit.markers = {flag};
         v.show_markers = false;
       },
       [](H& h) { return h.title() == "Marker" && h.node("mk-flag-0"); }, "the marker panel with the flags"},
      {C::GotoTransition, none, panel("Transition", "tr-empty"), "the transition panel"},
      {C::GotoTranscription, none, panel("Transcription", "tx-panel"), "the transcript's tools"},
  };
  std::set<C> covered;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    covered.insert(r.code);
    if (w) w->close();
    dialogs->requests.clear();
    show({1440, 900}, {clip_with_id(1, 0, 10'000)}, 10'000);
    change([&](EditorView& v, Cx& cx) {
      r.before(v);
      v.palette_open = true;
      run_palette_command(v, r.code, cx);
    });
    draw();
    EXPECT_FALSE(node("palette-list")) << "the palette closed";
    EXPECT_TRUE(r.shows(*this)) << "title: " << title();
  }
  EXPECT_EQ(covered.size(), 44u) << "every command has its row";
}

}  // namespace
}  // namespace pivra::editor::testing
