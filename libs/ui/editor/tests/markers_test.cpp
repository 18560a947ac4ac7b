// Markers without a screen: where a new marker lands and what it is called,
// the pending label or note written into the marker it was typed for (and
// only when it changed), the kind, and deleting with the dialog and the
// selection following; then the inspector's Markers tab in a window: its
// list, the selected marker's controls and their clicks.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "i18n/manager.h"
#include "ui/editor/dialogs/marker_state.h"
#include "ui/editor/markers.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/tests/window_harness.h"

namespace pivra::editor::testing {
namespace {

using marker::Marker;

struct MarkersTest : ::testing::Test, EditorHarness {
  void SetUp() override {
    manager::init("en-US", {});
    make();
    show(10'000);
  }
  void show(std::uint64_t duration, std::vector<Marker> markers = {}) {
    change([&](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, duration)});
      v.project->edit.markers = std::move(markers);
      v.duration_ms = duration;
      v.undo_stack.clear();
    });
  }
  const std::vector<Marker>& markers() { return read().project->edit.markers; }
};

Marker marker_at(std::uint64_t id, std::uint64_t start, std::uint64_t end, marker::MarkerKind kind = marker::MarkerKind::note,
          std::string label = {}) {
  Marker m = Marker::make(id, kind, start, end);
  m.label = std::move(label);
  return m;
}

TEST(MarkerTextTest, TimecodesOfTheReadouts) {
  struct Case {
    std::uint64_t ms;
    const char* text;
  };
  for (const Case& c : {Case{7'500, "00:07.50"}, Case{3'599'999, "59:59.99"}, Case{3'600'000, "1:00:00.00"},
                        Case{43'384'050, "12:03:04.05"}, Case{0, "00:00.00"}}) {
    EXPECT_EQ(marker_time_text(c.ms), c.text);
  }
}

TEST_F(MarkersTest, ANewMarkerAtThePlayheadIsNumberedByItsKind) {
  struct Case {
    std::uint64_t duration, playhead;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;  // none: too short
  };
  const Case cases[] = {
      {10'000, 2'000, std::pair<std::uint64_t, std::uint64_t>{2'000, 3'000}},
      {10'000, 9'950, std::pair<std::uint64_t, std::uint64_t>{9'000, 10'000}},  // moved back to keep its second
      {10'000, 20'000, std::pair<std::uint64_t, std::uint64_t>{9'000, 10'000}},  // a playhead past the end
      {500, 400, std::pair<std::uint64_t, std::uint64_t>{0, 500}},            // shorter than a second: the whole
      {150, 0, std::nullopt},                                                 // too short for any marker
  };
  for (const Case& c : cases) {
    show(c.duration);
    change([&](EditorView& v, Cx& cx) {
      v.toast_text().reset();
      v.playhead_ms = c.playhead;
      add_marker_at_playhead(v, cx);
    });
    if (!c.range) {
      EXPECT_TRUE(markers().empty());
      EXPECT_EQ(read().toast_text(), std::optional<std::string>("Timeline too short for a marker"));
      EXPECT_TRUE(read().undo_stack.empty());
      continue;
    }
    ASSERT_EQ(markers().size(), 1u) << c.playhead;
    EXPECT_EQ(std::pair(markers()[0].start_ms, markers()[0].end_ms), *c.range) << c.playhead;
    EXPECT_EQ(read().selected_marker, 0u);
    EXPECT_EQ(read().playhead_ms, c.range->first) << "the playhead at its start";
    EXPECT_EQ(read().undo_stack.size(), 1u);
  }

  // Named by kind and count; new markers take the kind last chosen; the list stays sorted.
  show(10'000);
  for (std::uint64_t t : {5'000, 1'000}) change([&](EditorView& v, Cx& cx) { v.playhead_ms = t, add_marker_at_playhead(v, cx); });
  EXPECT_EQ(markers()[0].label, "Note 2");
  EXPECT_EQ(markers()[1].label, "Note 1");
  EXPECT_EQ(read().selected_marker, 0u) << "the new one, found again after sorting";
  change([](EditorView& v, Cx& cx) {
    set_marker_kind(v, 0, marker::MarkerKind::cut);
    v.playhead_ms = 7'000;
    add_marker_at_playhead(v, cx);
  });
  EXPECT_EQ(markers()[2].kind, marker::MarkerKind::cut);
  EXPECT_EQ(markers()[2].label, "Cut 2") << "one cut already";
  EXPECT_EQ(markers()[2].id, 3u);
}

TEST_F(MarkersTest, TypedTextGoesToTheMarkerItWasOpenedFor) {
  show(10'000, {marker_at(1, 1'000, 2'000), marker_at(2, 4'000, 5'000, marker::MarkerKind::note, "Outro")});
  // Typing the label of marker 0, then selecting marker 1: the text lands in marker 0.
  change([](EditorView& v, Cx& cx) {
    click_marker_text_field(v, 0, 0, 1);
    v.marker_text_input->text = "  Intro  ";
    v.select_marker(1, cx);
  });
  EXPECT_EQ(markers()[0].label, "Intro") << "trimmed, into the marker it was typed for";
  EXPECT_EQ(markers()[1].label, "Outro");
  EXPECT_EQ(read().undo_stack.size(), 1u);
  EXPECT_FALSE(read().marker_text_input);

  // The same text again: no undo step. Escape drops what was typed.
  change([](EditorView& v, Cx&) {
    click_marker_text_field(v, 1, 0, 1);
    marker_text_key(v, "enter", false);
    click_marker_text_field(v, 1, 1, 1);
    v.marker_text_input->text = "discarded";
    marker_text_key(v, "escape", false);
  });
  EXPECT_EQ(read().undo_stack.size(), 1u);
  EXPECT_EQ(markers()[1].note, "");

  // A label cleared and confirmed is stored empty; a click on the note writes the label first.
  change([](EditorView& v, Cx&) {
    click_marker_text_field(v, 1, 0, 1);
    v.text_selection = {0, 5};
    marker_text_key(v, "backspace", false);
    click_marker_text_field(v, 1, 1, 1);
  });
  EXPECT_EQ(markers()[1].label, "");
  ASSERT_TRUE(read().marker_text_input);
  EXPECT_EQ(read().marker_text_input->which, 1);
  EXPECT_EQ(read().undo_stack.size(), 2u);

  // Choosing the kind it has changes nothing; another kind is one step.
  change([](EditorView& v, Cx&) {
    v.marker_text_input.reset();
    v.marker_ui->marker_kind_menu_open = true;
    set_marker_kind(v, 1, marker::MarkerKind::note);
  });
  EXPECT_FALSE(read().marker_ui->marker_kind_menu_open);
  EXPECT_EQ(read().undo_stack.size(), 2u);
  change([](EditorView& v, Cx&) { set_marker_kind(v, 1, marker::MarkerKind::zoom); });
  EXPECT_EQ(markers()[1].kind, marker::MarkerKind::zoom);
  EXPECT_EQ(read().undo_stack.size(), 3u);
}

TEST_F(MarkersTest, SelectingDeletingAndTheDialogFollowTheList) {
  show(60'000, {marker_at(1, 1'000, 2'000), marker_at(2, 10'000, 11'000), marker_at(3, 95'000, 96'000)});
  change([](EditorView& v, Cx& cx) {
    v.playing = true;
    v.select_marker(2, cx);
  });
  EXPECT_EQ(read().playhead_ms, 60'000u) << "a marker past the end puts the playhead at the end";
  EXPECT_FALSE(read().playing);
  EXPECT_EQ(read().inspector_tab, InspectorTab::Marker);

  // The dialog of marker 2; deleting marker 0 keeps it on the same marker.
  change([](EditorView& v, Cx& cx) {
    open_marker_dialog(v, 2, cx);
    delete_marker(v, 0);
  });
  EXPECT_EQ(read().marker_ui->marker_dialog, 1u);
  EXPECT_EQ(markers().size(), 2u);
  EXPECT_EQ(read().toast_text(), std::optional<std::string>("Marker deleted"));
  // Selecting another marker closes it; deleting the dialog's own closes it too.
  change([](EditorView& v, Cx& cx) { v.select_marker(0, cx); });
  EXPECT_FALSE(read().marker_ui->marker_dialog);
  change([](EditorView& v, Cx& cx) {
    open_marker_dialog(v, 1, cx);
    click_marker_text_field(v, 1, 0, 1);
    v.marker_text_input->text = "kept";
    close_marker_dialog(v);
  });
  EXPECT_EQ(markers()[1].label, "kept") << "closing keeps what was typed";
  change([](EditorView& v, Cx& cx) {
    open_marker_dialog(v, 1, cx);
    delete_marker(v, 1);
  });
  EXPECT_FALSE(read().marker_ui->marker_dialog);
  EXPECT_EQ(markers().size(), 1u);
  change([](EditorView& v, Cx&) { delete_marker(v, 5); });
  EXPECT_EQ(markers().size(), 1u) << "an index past the list deletes nothing";
}

struct MarkerTabTest : EditorWindowTest {
  void SetUp() override { manager::init("en-US", {}); }
  const std::vector<Marker>& markers() { return read().project->edit.markers; }
  void show_tab(std::vector<Marker> list) {
    project::Project p = memory_project({clip(0, 4'000'000)});
    p.edit.markers = std::move(list);
    show({1440, 900}, std::move(p), 4'000'000);
    change([](EditorView& v, Cx&) { v.inspector_tab = InspectorTab::Marker; });
    draw();
  }
};

TEST_F(MarkerTabTest, TheListNamesEachMarkerAndARowSelectsIt) {
  show_tab({});
  EXPECT_EQ(text("editor-inspector-title"), "Marker");
  EXPECT_EQ(text("mk-count"), "No markers");
  EXPECT_FALSE(node("mk-row-0"));
  EXPECT_FALSE(node("mk-insp-kind")) << "no marker selected: no controls";
  EXPECT_TRUE(node("mk-hint"));

  Marker noted = marker_at(2, 10'000, 12'500, marker::MarkerKind::note, "  Intro  ");
  noted.note = "  check the cut  ";
  show_tab({marker_at(1, 5'000, 6'000, marker::MarkerKind::cut, "   "), noted, marker_at(3, 3'599'990, 3'600'000)});
  EXPECT_EQ(text("mk-count"), "3 markers");
  const struct {
    const char* row;
    const char* shows;
  } rows[] = {
      {"mk-row-0", "Cut00:05.00\u201300:06.00"},                  // a blank label: its kind's name
      {"mk-row-1", "Intro00:10.00\u201300:12.50check the cut"},  // trimmed, with its note
      {"mk-row-2", "Note59:59.99\u20131:00:00.00"},
  };
  for (const auto& r : rows) EXPECT_EQ(text(r.row), r.shows) << r.row;

  click("mk-row-1");
  EXPECT_EQ(read().selected_marker, 1u);
  EXPECT_EQ(read().playhead_ms, 10'000u) << "the playhead at its start";
  EXPECT_EQ(node("mk-row-1")->style.background, read().theme(app).accent_active_bg);
  EXPECT_NE(node("mk-row-0")->style.background, read().theme(app).accent_active_bg);
  EXPECT_TRUE(text("mk-insp-kind").starts_with("Note"));
  EXPECT_EQ(text("mk-insp-label"), "  Intro  ") << "the stored label as it is";
  EXPECT_EQ(text("mk-insp-note"), "  check the cut  ");
  EXPECT_TRUE(text("marker-tab").find("00:12.50") != std::string::npos) << "its End readout";
}

// A label typed into the tab and a press on the timeline, which ends every
// interaction: the label is kept in its marker, one undo step.
TEST_F(MarkerTabTest, ALabelTypedInTheTabOutlivesAPressElsewhere) {
  show_tab({marker_at(1, 1'000, 2'000), marker_at(2, 4'000, 5'000)});
  click("mk-row-0");
  click("mk-insp-label");
  ASSERT_TRUE(read().marker_text_input);
  change([](EditorView& v, Cx&) { v.marker_text_input->text = "Opening"; });
  ASSERT_TRUE(node("clip-0"));
  click("clip-0");
  EXPECT_FALSE(read().marker_text_input);
  EXPECT_EQ(markers()[0].label, "Opening");
  EXPECT_EQ(read().undo_stack.size(), 1u);
}

// A right press on a flag opens its menu there: Jump to Start, Edit and
// Remove, top to bottom, each acting on the marker it was opened for.
TEST_F(MarkerTabTest, AFlagsMenuSeeksEditsAndRemovesItsMarker) {
  show_tab({marker_at(1, 400'000, 500'000), marker_at(2, 2'000'000, 2'100'000, marker::MarkerKind::cut, "Cut here")});
  const auto open_menu = [&] {
    press(at("mk-flag-1").center(), MouseButton::Right);
    draw();
    return node("marker-menu") != nullptr;
  };
  ASSERT_TRUE(open_menu());
  EXPECT_EQ(read().selected_marker, 1u);
  EXPECT_FLOAT_EQ(at("marker-menu").size.width, 160);
  ASSERT_TRUE(node("Jump to Start") && node("Edit") && node("Remove"));
  EXPECT_LT(at("Jump to Start").top(), at("Edit").top());
  EXPECT_LT(at("Edit").top(), at("Remove").top());

  change([](EditorView& v, Cx&) { v.playhead_ms = 0; });
  click(at("Jump to Start").center());
  draw();
  EXPECT_FALSE(node("marker-menu"));
  EXPECT_EQ(read().playhead_ms, 2'000'000u);

  ASSERT_TRUE(open_menu());
  click(at("Edit").center());
  draw();
  EXPECT_FALSE(node("marker-menu"));
  EXPECT_EQ(read().marker_ui->marker_dialog, 1u);
  EXPECT_TRUE(node("marker-edit-card"));
  change([](EditorView& v, Cx&) { close_marker_dialog(v); });
  draw();

  ASSERT_TRUE(open_menu());
  click(at("Remove").center());
  draw();
  EXPECT_FALSE(node("marker-menu"));
  ASSERT_EQ(markers().size(), 1u);
  EXPECT_EQ(markers()[0].id, 1u) << "the marker it was opened for went";
  EXPECT_EQ(read().toast_text(), std::optional<std::string>("Marker deleted"));
}

TEST_F(MarkerTabTest, TheTabsControlsEditTheSelectedMarker) {
  show_tab({marker_at(1, 1'000, 2'000), marker_at(2, 4'000, 5'000)});
  click("mk-row-0");
  EXPECT_EQ(text("mk-insp-note"), "Add a note") << "the placeholder of an empty note";

  // A label typed here and a click on another row: it lands in the marker it was typed for.
  click("mk-insp-label");
  ASSERT_TRUE(read().marker_text_input);
  change([](EditorView& v, Cx&) { v.marker_text_input->text = " Opening "; });
  draw();
  EXPECT_EQ(node("mk-insp-label")->style.border_color, read().theme(app).accent) << "the field being typed in";
  click("mk-row-1");
  EXPECT_EQ(markers()[0].label, "Opening");
  EXPECT_EQ(read().selected_marker, 1u);
  EXPECT_EQ(read().undo_stack.size(), 1u);

  // The kind menu lists the eight kinds; choosing one is one undo step and the next marker's kind.
  click("mk-insp-kind");
  ASSERT_TRUE(node("mk-insp-kind-menu"));
  for (const char* kind : {"a_roll", "b_roll", "overlay", "text", "zoom", "layout", "cut", "note"})
    EXPECT_TRUE(node(fmt::format("mk-insp-kind-opt-{}", kind))) << kind;
  click("mk-insp-kind-opt-zoom");
  EXPECT_EQ(markers()[1].kind, marker::MarkerKind::zoom);
  EXPECT_EQ(read().marker_ui->last_marker_kind, static_cast<std::uint8_t>(marker::MarkerKind::zoom));
  EXPECT_EQ(read().undo_stack.size(), 2u);
  EXPECT_FALSE(node("mk-insp-kind-menu")) << "closed by the choice";
  EXPECT_EQ(node("mk-insp-kind")->style.border_color, marker_kind_color(marker::MarkerKind::zoom));

  // The dialog edits the same marker with the same controls under its own ids.
  change([](EditorView& v, Cx& cx) { open_marker_dialog(v, 1, cx); });
  draw();
  EXPECT_TRUE(text("mk-sheet-kind").starts_with("Zoom"));
  EXPECT_TRUE(node("mk-insp-kind")) << "the tab stays on the marker beneath";
}

}  // namespace
}  // namespace pivra::editor::testing
