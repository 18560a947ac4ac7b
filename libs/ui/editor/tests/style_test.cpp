// The editor's style inspectors on a project held in memory: the Auto Zoom
// tab's numbers shown and dragged at and past their ends and its interval
// chips by band; the Keyboard tab's label rows and their clicks (a click on
// a label's text or bin is not also a click on its row), generating and
// deleting labels as undo steps, the hold row; and the style presets in a
// temporary configuration folder: created, applied as one undo step,
// renamed, set and cleared as default, removed, a missing one refused, the
// name field's keys, and the panel dragged by its title within its limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui/text.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "model/presets/preset.h"
#include "ui/editor/inspector/inspector_state.h"
#include "ui/editor/inspector/presets_state.h"
#include "ui/editor/inspector/keystrokes.h"
#include "ui/editor/inspector/presets.h"
#include "ui/editor/overlay_layer.h"
#include "ui/editor/pickers.h"
#include "ui/editor/stage/stage.h"
#include "ui/editor/tests/harness.h"

namespace pivra::editor::testing {
namespace {

using F = InspectorFocus;
using store::KeystrokeOverlay;
using store::KeystrokePosition;

struct StyleTabs : ::testing::Test, EditorWindowHarness {
  StyleTabs() {
    manager::init("en-US", {});
    // Tall enough that the whole inspector lies above the timeline.
    w = open_window({1280, 2000});
    EXPECT_NE(w, nullptr);
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.ui_ready = true;
    });
  }
  void show(InspectorTab tab) {
    change([tab](EditorView& v, Cx&) { v.inspector_tab = tab; });
    draw();
  }
  // The fraction of its track that a slider's fill covers.
  float fill(std::string_view id) {
    const gui::Bounds track = at(id);
    return at(std::string(id) + "-fill").size.width / std::max(track.size.width, 1.0f);
  }
  void drag_to(std::string_view id, float x) {
    scroll_into_view(id);
    const gui::Point from = at(id).center();
    w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, {}});
    w->dispatch_mouse_move({{from.x + 5, from.y}, gui::MouseButton::Left, {}});
    w->dispatch_mouse_move({{x, from.y}, gui::MouseButton::Left, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, {x, from.y}, 1, {}});
    draw();
  }
  // A row's own part: its time range, left of the text.
  void click_row(std::size_t i) {
    const gui::Bounds b = at(fmt::format("ks-ov-{}", i));
    const gui::Point p{b.left() + 20, b.center().y};
    w->dispatch_mouse_down({gui::MouseButton::Left, p, 1, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, p, 1, {}});
    draw();
  }
  bool selected_chip(std::string_view id) {
    const gui::Node* n = node(id);
    return n && n->style.background && *n->style.background == read().theme(app).accent_tint;
  }
};

// ---------------------------------------------------------------- Auto Zoom

TEST_F(StyleTabs, AutoZoomNumbersShowClampedAndDragToTheirEnds) {
  struct Case {
    double zoom;
    std::uint64_t idle;
    double move;
    std::uint64_t out;
    const char *zoom_text, *idle_text, *move_text, *out_text;
    float zoom_fill, idle_fill;
  } cases[] = {
      {2.0, 1000, 0.05, 200, "2", "1.0s", "0.05", "0.2s", 1.0f, 900.0f / 1900},  // a new project
      {1.0, 2500, 1.5, 50, "1", "2.5s", "0.40", "0.1s", 0.0f, 1.0f},             // typed past the track
      {1.04, 50, 0.001, 9000, "1", "0.1s", "0.01", "1.5s", 0.04f, 0.0f},         // stored out of range
      {1.5, 2000, 0.2, 1500, "1.5", "2.0s", "0.20", "1.5s", 0.5f, 1.0f},
  };
  for (const Case& c : cases) {
    change([&](EditorView& v, Cx&) {
      auto& s = v.project->edit.auto_zoom_style;
      s.zoom = c.zoom, s.idle_ms = c.idle, s.move_threshold = c.move, s.zoom_out_delay_ms = c.out;
    });
    show(InspectorTab::AutoZoom);
    EXPECT_EQ(text("az-zoom-in"), c.zoom_text) << c.zoom;
    EXPECT_EQ(text("az-idle-in"), c.idle_text) << c.idle;
    EXPECT_EQ(text("az-move-in"), c.move_text) << c.move;
    EXPECT_EQ(text("az-out-in"), c.out_text) << c.out;
    EXPECT_NEAR(fill("az-zoom"), c.zoom_fill, 0.01f) << c.zoom;
    EXPECT_NEAR(fill("az-idle"), c.idle_fill, 0.01f) << c.idle;
  }
  // Showing clamps nothing in the file.
  EXPECT_EQ(read().project->edit.auto_zoom_style.idle_ms, 2000u);

  // Past the right end the largest value, past the left the smallest.
  for (bool right : {true, false}) {
    for (const char* id : {"az-zoom", "az-idle", "az-move", "az-out"}) {
      const gui::Bounds track = at(id);
      drag_to(id, right ? track.right() + 300 : track.left() - 300);
    }
    const auto& s = read().project->edit.auto_zoom_style;
    EXPECT_DOUBLE_EQ(s.zoom, right ? 2.0 : 1.0);
    EXPECT_EQ(s.idle_ms, right ? 2000u : 100u);
    EXPECT_NEAR(s.move_threshold, right ? 0.40 : 0.01, 1e-6);
    EXPECT_EQ(s.zoom_out_delay_ms, right ? 1500u : 50u);
  }
  // A drag in the middle of the zoom track lands on a tenth; nothing derives again.
  change([](EditorView& v, Cx&) {
    v.project->edit.zooms.clear();
    v.settle_undo_base();
  });
  const std::size_t undo = read().undo_stack.size();
  const gui::Bounds zoom = at("az-zoom");
  drag_to("az-zoom", zoom.left() + zoom.size.width * 0.52f);
  EXPECT_DOUBLE_EQ(read().project->edit.auto_zoom_style.zoom, 1.5);
  EXPECT_TRUE(read().project->edit.zooms.empty());
  EXPECT_EQ(read().undo_stack.size(), undo + 1) << "the whole drag is one undo step";
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_DOUBLE_EQ(read().project->edit.auto_zoom_style.zoom, 1.0);
}

TEST_F(StyleTabs, AutoZoomChipsFollowTheStoredBandAndTheLoupeHidesTheMove) {
  struct Case {
    std::uint64_t interval;
    const char* chip;
  } cases[] = {{22'499, "az-i15"}, {22'500, "az-i30"}, {44'999, "az-i30"}, {45'000, "az-i60"}, {90'000, "az-i60"}};
  for (const Case& c : cases) {
    change([&](EditorView& v, Cx&) { v.project->edit.auto_zoom_style.min_interval_ms = c.interval; });
    show(InspectorTab::AutoZoom);
    for (const char* chip : {"az-i15", "az-i30", "az-i60"})
      EXPECT_EQ(selected_chip(chip), std::string_view(chip) == c.chip) << c.interval << " " << chip;
  }
  click("az-i15");
  EXPECT_EQ(read().project->edit.auto_zoom_style.min_interval_ms, 15'000u);
  EXPECT_EQ(read().inspector_focus(), (F{F::Chip{"az-i15"}}));

  click("az-3d-rl");
  click("az-fx-loupe");
  EXPECT_EQ(read().project->edit.auto_zoom_style.effect, project::ZoomEffect::glass_loupe);
  EXPECT_EQ(node("az-3d-rl"), nullptr) << "no 3D move with the loupe";
  click("az-fx-camera");
  ASSERT_NE(node("az-3d-rl"), nullptr);
  EXPECT_TRUE(selected_chip("az-3d-rl")) << "the earlier move comes back";

  // The switch flips only the switch.
  click("az-enable");
  EXPECT_FALSE(read().project->edit.auto_zoom);
  EXPECT_EQ(read().inspector_focus(), (F{F::Toggle{0}}));
  EXPECT_NE(node("az-zoom"), nullptr);

  // The count line, or the hint to add a zoom.
  EXPECT_EQ(text("az-count"), "Move the pointer to the zoom track below, then click + to add a clip");
  change([](EditorView& v, Cx&) {
    v.project->edit.zooms = {project::ZoomSegment{}, project::ZoomSegment{}, project::ZoomSegment{}};
    v.project->edit.zooms.edit(1).manual = true;
  });
  draw();
  EXPECT_EQ(text("az-count"), "3 segments \u00b7 1 manual");
}

// A focused switch wears its ring outside its fill, on or off: the accent
// ring, the panel's colour between it and the switch (a ring on the fill
// itself could not be told from a switch that is on).
TEST_F(StyleTabs, AFocusedSwitchShowsItsRingOutsideItOnOrOff) {
  for (const bool on : {true, false}) {
    change([on](EditorView& v, Cx&) {
      v.project->edit.auto_zoom = on;
      v.set_inspector_focus(InspectorFocus{InspectorFocus::Toggle{0}});
    });
    show(InspectorTab::AutoZoom);
    const gui::Node* sw = node("az-enable");
    ASSERT_NE(sw, nullptr);
    const EditorTheme t = read().theme(app);
    const auto& shadows = sw->style.shadows;
    const auto ring = std::find_if(shadows.begin(), shadows.end(),
                                   [&](const gui::BoxShadow& s) { return s.color == t.accent && s.spread >= 3; });
    const auto gap = std::find_if(shadows.begin(), shadows.end(), [&](const gui::BoxShadow& s) {
      return s.color == t.panel_bg && s.spread > 0 && ring != shadows.end() && s.spread < ring->spread;
    });
    EXPECT_NE(ring, shadows.end()) << "on " << on;
    EXPECT_NE(gap, shadows.end()) << "on " << on;

    change([](EditorView& v, Cx&) { v.set_inspector_focus(std::nullopt); });
    draw();
    EXPECT_TRUE(node("az-enable")->style.shadows.empty()) << "no ring without the focus";
  }
}

// ---------------------------------------------------------------- Keyboard

std::vector<KeystrokeOverlay> three_labels() {
  return {{1, 1'000, 1'500, "Ctrl+C", KeystrokePosition::bottom_center},
          {2, 2'000, 2'600, "Ctrl+V", KeystrokePosition::top_left},
          {3, 4'000'000, 4'000'500, "Esc", KeystrokePosition::bottom_center}};
}

TEST(KeystrokeRangeText, HundredthsAndHours) {
  EXPECT_EQ(keystrokes::range_text(1'250, 2'050), "00:01.25\u201300:02.05");
  EXPECT_EQ(keystrokes::range_text(4'000'000, 4'000'009), "1:06:40.00\u20131:06:40.00");
}

TEST_F(StyleTabs, KeystrokeRowsTextAndBinAreTheirOwnClicks) {
  change([](EditorView& v, Cx&) {
    v.project->edit.keystrokes = three_labels();
    v.playhead_ms = 7'000;
  });
  show(InspectorTab::Shortcut);
  EXPECT_EQ(text("ks-gen"), "Regenerate from recording");
  ASSERT_NE(node("ks-ov-2"), nullptr);

  // The text: typing begins there; the row's seek does not run.
  click("ks-ov-text-1");
  EXPECT_EQ(read().selected_keystroke, 1u);
  ASSERT_TRUE(read().keystroke_text_input);
  EXPECT_EQ(read().keystroke_text_input->index, 1u);
  EXPECT_EQ(read().keystroke_text_input->text, "Ctrl+V");
  EXPECT_EQ(read().playhead_ms, 7'000u) << "a click on the text does not seek";
  EXPECT_EQ(read().text_selection, (TextSelection{6, 6}));

  // The row: selected, the other selections dropped, the playhead at its start.
  change([](EditorView& v, Cx&) { v.selected_zoom = 0; });
  click_row(0);
  EXPECT_EQ(read().selected_keystroke, 0u);
  EXPECT_FALSE(read().selected_zoom);
  EXPECT_EQ(read().playhead_ms, 1'000u);
  EXPECT_NE(node("ks-start-in"), nullptr) << "the selected label's start and end";
  // A label past the end puts the playhead at the end.
  click_row(2);
  EXPECT_EQ(read().playhead_ms, 10'000u);

  // The bin: the label goes as one undo step, the selection and the text
  // entry follow their labels, and the row under the pointer is not clicked.
  change([](EditorView& v, Cx&) { v.playhead_ms = 7'000; });
  click("ks-ov-del-0");
  ASSERT_EQ(read().project->edit.keystrokes.size(), 2u);
  EXPECT_EQ(read().project->edit.keystrokes[0].text, "Ctrl+V");
  EXPECT_EQ(read().selected_keystroke, 1u) << "the selected label moved up one place";
  EXPECT_EQ(read().keystroke_text_input->index, 0u);
  EXPECT_EQ(read().playhead_ms, 7'000u) << "a click on the bin does not seek";
  click("ks-ov-del-1");
  EXPECT_FALSE(read().selected_keystroke);
  EXPECT_EQ(node("ks-start-in"), nullptr);
  change([](EditorView& v, Cx&) { v.undo(); });
  EXPECT_EQ(read().project->edit.keystrokes.size(), 2u);
}

// The list's two buttons show their whole labels in both languages.
TEST_F(StyleTabs, KeystrokeListButtonsShowTheirWholeLabels) {
  change([](EditorView& v, Cx&) { v.project->edit.keystrokes = three_labels(); });
  for (const char* locale : {"en-US", "zh-CN"}) {
    manager::init(locale, {});
    show(InspectorTab::Shortcut);
    for (const char* id : {"ks-gen", "ks-apply-all"}) {
      const gui::Node* n = node(id);
      while (n && !n->text_layout && !n->children.empty()) n = n->children.front().get();
      ASSERT_TRUE(n && n->text_layout) << locale << " " << id;
      EXPECT_FALSE(n->text_layout->elided()) << locale << " " << id << ": " << n->text;
      EXPECT_LE(n->text_layout->size().width, n->bounds.size.width + 0.5f) << locale << " " << id << ": cut";
      EXPECT_LE(n->bounds.right(), at(id).right() + 0.5f) << locale << " " << id;
    }
  }
  manager::init("en-US", {});
}

TEST_F(StyleTabs, GenerateReplacesTheListAsOneUndoStep) {
  show(InspectorTab::Shortcut);
  // Nothing to make a label of: a take that logged no key (a Wayland one)
  // says why, one whose keys all came before its first frame says none.
  struct Row {
    const char* take;
    std::vector<store::CaptureEvent> events;
    const char* toast;
  } rows[] = {
      {"no events", {}, "editor-keystroke-no-keys"},
      {"pointer only", {store::CaptureEvent::cursor_move(1'000, 5, 5), store::CaptureEvent::click(2'000, 5, 5, {})},
       "editor-keystroke-no-keys"},
      {"keys before the first frame", {store::CaptureEvent::key_press(0, "a")}, "editor-keystroke-none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.take);
    change([&](EditorView& v, Cx&) {
      v.interactions = row.events;
      v.project->edit.view.media_epoch_ms = 60'000;
    });
    draw();
    click("ks-gen");
    EXPECT_EQ(read().toast_text(), std::optional<std::string>(manager::t(row.toast)));
    EXPECT_TRUE(read().undo_stack.empty());
    EXPECT_EQ(text("ks-gen"), "Generate from recording");
  }

  change([](EditorView& v, Cx&) {
    v.interactions = {store::CaptureEvent::key_press(1'000, "command"), store::CaptureEvent::key_press(1'000, "s"),
                      store::CaptureEvent::key_press(3'000, "a")};
    v.project->edit.keystrokes = {{9, 0, 100, "typed by hand", KeystrokePosition::top_left}};
    v.project->edit.view.media_epoch_ms = 100;  // the first frame 100 ms into the session
  });
  draw();
  click("ks-gen");
  EXPECT_EQ(read().toast_text(), std::optional<std::string>("2 overlays from this recording"));
  const auto& e = read().project->edit;
  ASSERT_EQ(e.keystrokes.size(), 2u);
  EXPECT_EQ(e.keystrokes[0].text, "Ctrl+S");
  EXPECT_EQ(e.keystrokes[1].text, "A");
  // On the edit's clock, as the HUD looks them up.
  EXPECT_EQ(e.keystrokes[0].start_ms, 900u);
  EXPECT_EQ(e.keystrokes[1].start_ms, 2'900u);
  EXPECT_TRUE(e.keystroke.visible);
  EXPECT_EQ(read().selected_keystroke, 0u);
  EXPECT_EQ(read().toast_text(), std::optional<std::string>("2 overlays from this recording"));
  change([](EditorView& v, Cx&) { v.undo(); });
  ASSERT_EQ(read().project->edit.keystrokes.size(), 1u);
  EXPECT_EQ(read().project->edit.keystrokes[0].text, "typed by hand");
  EXPECT_FALSE(read().project->edit.keystroke.visible);
}

// The stage's keystroke overlay follows the recording's key presses when
// they are replaced by as many others (a copy into the same buffer).
TEST_F(StyleTabs, TheKeystrokeOverlayFollowsKeyPressesReplacedBySameSizedOnes) {
  const std::vector<store::CaptureEvent> first = {store::CaptureEvent::key_press(1'000, "a")};
  const std::vector<store::CaptureEvent> second = {store::CaptureEvent::key_press(1'000, "b")};
  const auto keys_shown = [&] {
    const EditorView& v = read();
    const auto hud = v.keystroke_hud().presses.hud(1'000, v.project->edit.keystroke);
    std::string keys;
    if (hud)
      for (const auto& k : hud->keys) keys += k.key;
    return keys;
  };
  change([&](EditorView& v, Cx&) {
    v.interactions = first;
    v.project->edit.keystroke.visible = true;
    v.project->edit.view.media_epoch_ms = 0;
    v.playhead_ms = 1'000;
  });
  draw();
  EXPECT_EQ(keys_shown(), "a");
  change([&](EditorView& v, Cx&) { v.interactions = second; });
  draw();
  EXPECT_EQ(keys_shown(), "b");
}

TEST_F(StyleTabs, KeystrokeStyleControls) {
  change([](EditorView& v, Cx&) {
    v.project->edit.keystrokes = three_labels();
    v.project->edit.keystroke.hold_ms = 100;
    v.project->edit.keystroke.merge_chords = false;
    v.project->edit.keystroke.size = 1.2f;
  });
  show(InspectorTab::Shortcut);
  click("ks-vis");
  EXPECT_TRUE(read().project->edit.keystroke.visible);
  EXPECT_EQ(read().inspector_focus(), (F{F::Toggle{10}}));
  // The hold: shown at its range's end, stored unchanged until moved.
  EXPECT_EQ(text("ks-hold-in"), "0.2s");
  EXPECT_NEAR(fill("ks-hold"), 0.0f, 0.01f);
  drag_to("ks-hold", at("ks-hold").right() + 100);
  EXPECT_EQ(read().project->edit.keystroke.hold_ms, 2000u);
  EXPECT_EQ(text("ks-hold-in"), "2.0s");
  // No size chip for 1.2; a show chip merges chords again.
  for (const char* id : {"ks-s", "ks-m", "ks-l"}) EXPECT_FALSE(selected_chip(id)) << id;
  click("ks-m");
  EXPECT_FLOAT_EQ(read().project->edit.keystroke.size, 1.35f);
  click("ks-show-shortcuts");
  EXPECT_EQ(read().project->edit.keystroke.show, store::KeystrokeShow::shortcuts);
  EXPECT_TRUE(read().project->edit.keystroke.merge_chords);
  // A corner moves the style, and the selected label with it.
  click("ks-tr");
  EXPECT_EQ(read().project->edit.keystroke.position, KeystrokePosition::top_right);
  EXPECT_EQ(read().project->edit.keystrokes[1].position, KeystrokePosition::top_left);
  change([](EditorView& v, Cx&) { v.selected_keystroke = 1; });
  draw();
  EXPECT_TRUE(selected_chip("ks-tl")) << "the grid shows the selected label's corner";
  click("ks-bl");
  EXPECT_EQ(read().project->edit.keystrokes[1].position, KeystrokePosition::bottom_left);
  click("ks-apply-all");
  for (const auto& o : read().project->edit.keystrokes) EXPECT_EQ(o.position, KeystrokePosition::bottom_left);
  // Typed times keep each label 80 ms long, with no other bound.
  change([](EditorView& v, Cx&) {
    v.set_segment_time(FieldId::KeystrokeStart, 9'000);
    v.set_segment_time(FieldId::KeystrokeEnd, 0);
  });
  EXPECT_EQ(read().project->edit.keystrokes[1].start_ms, 2'520u);
  EXPECT_EQ(read().project->edit.keystrokes[1].end_ms, 2'600u);
  // The font list opens and closes on its trigger.
  click("ks-font");
  EXPECT_TRUE(read().inspector_state->font_list_open);
  EXPECT_NE(node("ks-font-menu"), nullptr);
  click("ks-font");
  EXPECT_FALSE(read().inspector_state->font_list_open);
}

// The font the Keyboard tab names is one the desktop has: the default, and
// for a project saved with a family this desktop lacks, its stand-in; a
// family the desktop has shows as saved.
TEST_F(StyleTabs, TheKeystrokeFontNamesAnInstalledFamily) {
  const std::vector<std::string> installed = system_font_names();
  const struct {
    std::optional<std::string> saved;
    std::string shown;
  } cases[] = {{std::nullopt, "Noto Sans"}, {"SF Pro", "Noto Sans"}, {"SF Pro Text", "Noto Sans"},
               {"", "Noto Sans"}, {"DejaVu Sans", "DejaVu Sans"}};
  show(InspectorTab::Shortcut);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved.value_or("(default)"));
    change([&](EditorView& v, Cx&) {
      v.project->edit.keystroke.font = c.saved.value_or(store::KeystrokeStyle{}.font);
      v.inspector_state->font_list_open = true;
    });
    draw();
    const gui::Node* trigger = node("ks-font");
    ASSERT_TRUE(trigger && !trigger->children.empty());
    EXPECT_EQ(text_under(trigger->children.front().get()), c.shown);
    EXPECT_NE(std::find(installed.begin(), installed.end(), c.shown), installed.end()) << c.shown << " is not installed";
    EXPECT_NE(node("ks-font-" + c.shown), nullptr) << "the list holds the shown family";
  }
}

// ---------------------------------------------------------------- presets

struct Presets : ::testing::Test, EditorHarness {
  Presets() {
    manager::init("en-US", {});
    make();
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.presets_state->presets_dialog_open = true;
    });
  }
  template <class Fn>
  void run(Fn fn) {
    change([&](EditorView& v, Cx&) {
      v.toast_text().reset();
      fn(v);
    });
  }
  std::string toast() { return read().toast_text().value_or(""); }
  bool key(const char* k) { return change([&](EditorView& v, Cx&) { return presets::name_key(v, k); }); }
};

TEST_F(Presets, CreateApplyAndUndoTheLook) {
  // A blank name is the store's refusal, and naming goes on.
  run([](EditorView& v) { presets::begin_naming(v, 1); });
  EXPECT_TRUE(read().presets_state->preset_naming);
  EXPECT_EQ(read().presets_state->preset_name_input, "") << "the untitled default gives way to a fresh name";
  run([](EditorView& v) { v.presets_state->preset_name_input = "   "; });
  EXPECT_TRUE(key("enter"));
  EXPECT_EQ(toast(), "name cannot be empty");
  EXPECT_TRUE(read().toast_is_error());
  EXPECT_TRUE(read().presets_state->preset_naming);

  run([](EditorView& v) {
    v.presets_state->preset_name_input = "Night";
    v.project->edit.bg.color = "#112233";
    v.project->edit.cursor.scale = 2.0f;
  });
  EXPECT_TRUE(key("enter"));
  EXPECT_EQ(toast(), "Created \u201cNight\u201d");
  EXPECT_FALSE(read().presets_state->preset_naming);
  EXPECT_EQ(read().presets_state->preset_name_input, "Untitled Preset");
  ASSERT_EQ(read().presets.size(), 1u);
  const std::string id = read().presets[0].id;

  // Another look, then the preset: the look comes back as one undo step.
  run([](EditorView& v) {
    v.undo_stack.clear();
    v.project->edit.bg.color = "#FFFFFF";
    v.project->edit.cursor.scale = 1.0f;
    v.project->edit.markers.push_back({});
  });
  run([&](EditorView& v) { presets::apply(v, id); });
  EXPECT_EQ(toast(), "Applied \u201cNight\u201d");
  EXPECT_EQ(read().project->edit.bg.color, "#112233");
  EXPECT_FLOAT_EQ(read().project->edit.cursor.scale, 2.0f);
  EXPECT_EQ(read().project->edit.markers.size(), 1u) << "a preset carries the look only";
  EXPECT_FALSE(read().presets_state->presets_dialog_open);
  EXPECT_EQ(read().undo_stack.size(), 1u);
  run([](EditorView& v) { v.undo(); });
  EXPECT_EQ(read().project->edit.bg.color, "#FFFFFF");

  // A preset whose file went: "Preset not found", the panel stays.
  run([&](EditorView& v) {
    presets::open(v);
    std::filesystem::remove(*preset::preset_file(id));
    presets::apply(v, id);
  });
  EXPECT_EQ(toast(), "Preset not found");
  EXPECT_TRUE(read().presets_state->presets_dialog_open);
  EXPECT_EQ(read().project->edit.bg.color, "#FFFFFF");
  run([](EditorView& v) { presets::apply(v, "../x"); });
  EXPECT_EQ(toast(), "Preset not found");
}

TEST_F(Presets, TheExportDialogTakesTheKeysFromAPresetsNameBeingTyped) {
  run([](EditorView& v) {
    presets::begin_naming(v, 1);
    v.presets_state->preset_name_input = "Night";
    v.toggle_export_dialog();
  });
  ASSERT_TRUE(read().export_dialog_open());
  EXPECT_FALSE(key("enter")) << "the preset's name no longer takes the keys";
  run([](EditorView& v) { v.toggle_export_dialog(); });
  EXPECT_FALSE(key("enter")) << "nor once the export dialog is closed again";
  EXPECT_TRUE(read().presets.empty()) << "no preset was made behind the dialog";
}

TEST_F(Presets, RowActionsRenameDefaultAndDelete) {
  run([](EditorView& v) {
    v.presets_state->preset_name_input = "One";
    presets::create(v);
  });
  // Presets made in the same millisecond are listed by name: "Two" must be
  // made later for the newest to come first.
  const auto made = read().presets.front().created_ms;
  while (pivra::presets::now_ms() <= made) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run([](EditorView& v) {
    v.presets_state->preset_name_input = "Two";
    presets::create(v);
  });
  ASSERT_EQ(read().presets.size(), 2u);
  const std::string two = read().presets[0].id, one = read().presets[1].id;
  EXPECT_EQ(read().presets[0].name, "Two") << "the newest first";

  // One menu at a time; Rename takes the row's name and closes the menu.
  run([&](EditorView& v) { presets::toggle_menu(v, one); });
  run([&](EditorView& v) { presets::toggle_menu(v, two); });
  EXPECT_EQ(read().presets_state->preset_menu, two);
  run([&](EditorView& v) { presets::begin_rename(v, two); });
  EXPECT_FALSE(read().presets_state->preset_menu);
  EXPECT_EQ(read().presets_state->preset_renaming, two);
  EXPECT_EQ(read().presets_state->preset_name_input, "Two");
  run([](EditorView& v) { v.presets_state->preset_name_input = " "; });
  key("enter");
  EXPECT_EQ(toast(), "name cannot be empty");
  EXPECT_EQ(read().presets_state->preset_renaming, two) << "the rename stays to be mended";
  run([](EditorView& v) { v.presets_state->preset_name_input = "Second"; });
  key("enter");
  EXPECT_FALSE(read().presets_state->preset_renaming);
  EXPECT_EQ(read().presets[0].name, "Second");

  // Set as default, then again: cleared. Another moves it.
  run([&](EditorView& v) { presets::toggle_default(v, one); });
  EXPECT_EQ(read().default_preset_id, one);
  EXPECT_EQ(preset::load_index().default_id, one);
  run([&](EditorView& v) { presets::toggle_default(v, one); });
  EXPECT_FALSE(read().default_preset_id);
  run([&](EditorView& v) {
    presets::toggle_default(v, one);
    presets::toggle_default(v, two);
  });
  EXPECT_EQ(read().default_preset_id, two);

  // Deleting the default leaves none; the panel stays.
  run([&](EditorView& v) { presets::remove(v, two); });
  ASSERT_EQ(read().presets.size(), 1u);
  EXPECT_FALSE(read().default_preset_id);
  EXPECT_TRUE(read().presets_state->presets_dialog_open);

  // Exported and imported back: a second row with the same look.
  const auto out = std::filesystem::temp_directory_path() / fmt::format("style-{}.json", ::getpid());
  run([&](EditorView& v) { presets::export_to(v, one, out); });
  EXPECT_EQ(toast(), "Exported \u201cOne\u201d");
  run([&](EditorView& v) { presets::import_from(v, out); });
  EXPECT_EQ(toast(), "Imported \u201cOne\u201d");
  EXPECT_EQ(read().presets.size(), 2u);
  std::filesystem::remove(out);
}

TEST_F(Presets, TheNameFieldTakesEveryKeyWhileNaming) {
  EXPECT_FALSE(key("z")) << "not naming: the keys are the editor's";
  run([](EditorView& v) { presets::begin_naming(v, 1); });
  for (const char* k : {"z", "space", "left"}) EXPECT_TRUE(key(k)) << k;
  run([](EditorView& v) {
    v.presets_state->preset_name_input = "Abc";
    v.text_selection = {3, 3};
  });
  key("backspace");
  EXPECT_EQ(read().presets_state->preset_name_input, "Ab");
  key("escape");
  EXPECT_FALSE(read().presets_state->preset_naming);
  EXPECT_EQ(read().presets_state->preset_name_input, "Ab") << "the field keeps its text";
  // Without a project there is nothing to save.
  run([](EditorView& v) {
    v.project.reset();
    presets::create(v);
  });
  EXPECT_EQ(toast(), "No project to save");
}

TEST_F(Presets, TheTitleDragsThePanelWithinItsLimits) {
  run([](EditorView& v) {
    begin_dialog_drag(v, kPresetsDialogSlot, {500, 100});
    drag_dialog(v, {460, 130});
  });
  EXPECT_EQ(read().dialog_offsets[kPresetsDialogSlot], (gui::Point{-40, 30}));
  run([](EditorView& v) { drag_dialog(v, {2500, -2100}); });
  EXPECT_EQ(read().dialog_offsets[kPresetsDialogSlot], (gui::Point{1600, -1200}));
  run([](EditorView& v) {
    end_dialog_drag(v);
    drag_dialog(v, {0, 0});
    presets::close(v);
    presets::open(v);
  });
  EXPECT_EQ(read().dialog_offsets[kPresetsDialogSlot], (gui::Point{1600, -1200})) << "it keeps its place";
  EXPECT_EQ(read().dialog_offsets[kMarkerDialogSlot], (gui::Point{0, 0}));
}

// The panel in a window: the row menu's actions work from their clicks,
// and the keys of a rename go to its field, not to the editor.
struct PresetsWindow : ::testing::Test, EditorWindowHarness {
  PresetsWindow() {
    manager::init("en-US", {});
    w = open_window({1280, 900});
    EXPECT_NE(w, nullptr);
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
      v.ui_ready = true;
      // The configuration folder is the process's: what other tests left goes first.
      v.reload_presets();
      for (const auto& p : std::vector(v.presets)) (void)preset::remove_preset(p.id);
      for (const char* name : {"One", "Two"}) {
        presets::begin_naming(v, 1);
        v.presets_state->preset_name_input = name;
        presets::create(v);
      }
      presets::open(v);
    });
    draw();
  }
  std::string id_of(std::string_view name) {
    for (const auto& p : read().presets)
      if (p.name == name) return p.id;
    return {};
  }
  void menu_action(const std::string& id, const char* action) {
    click("preset-more-" + id);
    ASSERT_EQ(read().presets_state->preset_menu, id);
    ASSERT_NE(node(action), nullptr) << action;
    click(action);
  }
  void key(std::string name, std::string text) { w->dispatch_key_down({std::move(name), std::move(text), {}, false}); }
};

TEST_F(PresetsWindow, TheRowMenusActionsWorkFromTheirClicks) {
  ASSERT_EQ(read().presets.size(), 2u);
  const std::string one = id_of("One"), two = id_of("Two");

  menu_action(one, "preset-default");
  EXPECT_EQ(read().default_preset_id, one);
  EXPECT_FALSE(read().presets_state->preset_menu) << "the menu closes";

  // A rename's keys are the field's: an "m" is a letter of the name, no marker.
  menu_action(two, "preset-rename");
  ASSERT_EQ(read().presets_state->preset_renaming, two);
  const std::size_t markers = read().project->edit.markers.size();
  for (const char* k : {"backspace", "backspace", "backspace"}) key(k, "");
  key("m", "m");
  key("e", "e");
  draw();
  EXPECT_EQ(read().presets_state->preset_name_input, "me");
  EXPECT_EQ(read().project->edit.markers.size(), markers) << "the key fell through to the editor";
  key("enter", "");
  draw();
  EXPECT_FALSE(read().presets_state->preset_renaming);
  EXPECT_EQ(id_of("me"), two);

  menu_action(one, "preset-delete");
  ASSERT_EQ(read().presets.size(), 1u);
  EXPECT_EQ(read().presets[0].id, two);
  EXPECT_FALSE(preset::preset_file(one) && std::filesystem::exists(*preset::preset_file(one))) << "the file stays";
}

}  // namespace
}  // namespace pivra::editor::testing
