// Typing into the inspector: the value texts and readers (times, hex
// colours, numbers with units), the seed and commit of each field with its
// clamps, the commit reaching the item the field was opened for, the
// filtered keys of number and hex fields, the colour targets with their
// palettes and the swatch row's marked swatch, and the input method's
// replacements with their UTF-16 ranges.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "analysis/typing_speed.h"
#include "model/project/edit_ranges.h"
#include "ui/editor/inspector/controls.h"
#include "ui/editor/inspector/media.h"
#include "ui/editor/inspector/values.h"
#include "ui/editor/tests/harness.h"
#include "ui/editor/timeline/clip_menu.h"
#include "ui/editor/timeline/segment_chips.h"
#include "ui/editor/timeline/toolbar.h"

namespace pivra::editor::testing {
namespace {

TEST(FieldTexts, TimesAreReadAsTypedOrRefused) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> ms;
  } cases[] = {
      {"65", 65'000},        {"1:05", 65'000},      {" 1.5 ", 1500},         {"1:05.5", 65'500},
      {"0:05.05", 5050},     {"1:00:00", 3'600'000}, {"0:05.123", 5120},     {"1:02.5", 62'500},
      {"75:00", std::nullopt}, {"1:60", std::nullopt}, {"1:05.", std::nullopt}, {"5s", std::nullopt},
      {"-1", std::nullopt},  {"inf", std::nullopt},  {"1:2:3:4", std::nullopt}, {":05", std::nullopt},
      {"1:0a", std::nullopt}, {"", std::nullopt},   {"-0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time_text(c.text), c.ms) << '"' << c.text << '"';
}

TEST(FieldTexts, ColoursNumbersAndLabels) {
  const struct {
    const char* text;
    std::optional<std::string> hex;
    std::string normalized;
  } colours[] = {
      {" #ff8800 ", "#FF8800", "#FF8800"}, {"##abc", "#AABBCC", "#AABBCC"}, {"fff", "#FFFFFF", "#FFFFFF"},
      {"#ff880", std::nullopt, "#FF880"},  {"#ff8800aa", std::nullopt, "#FF8800AA"},
      {"#gg0000", std::nullopt, "#GG0000"}, {"+12345", std::nullopt, "#+12345"}, {"", std::nullopt, "#"},
      {"red", std::nullopt, "#RED"},       {"#ab", std::nullopt, "#AB"},
  };
  for (const auto& c : colours) {
    EXPECT_EQ(parse_hex_color(c.text), c.hex) << c.text;
    EXPECT_EQ(normalize_color_text(c.text), c.normalized) << c.text;
  }
  const gui::Rgba fallback = parse_hex_rgba("#1C1C1E");
  for (const char* bad : {"#FFF", "#FF8800AA", "", "zzzzzz"}) EXPECT_EQ(parse_hex_rgba(bad), fallback) << bad;
  EXPECT_EQ(parse_hex_rgba("##00FF00"), (gui::Rgba{0, 1, 0, 1}));

  EXPECT_EQ(parse_field_number("35%"), 35.0f);
  EXPECT_EQ(parse_field_number("1.5x"), 1.5f);
  EXPECT_EQ(parse_field_number("2s"), 2.0f);
  EXPECT_EQ(parse_field_number(" 80pt "), 80.0f);
  EXPECT_EQ(parse_field_number("1.2\u00D7"), 1.2f);
  EXPECT_EQ(parse_field_number("abc"), std::nullopt);
  EXPECT_EQ(parse_field_number(""), std::nullopt);

  EXPECT_EQ(seconds_label(1500), "1.5s");
  EXPECT_EQ(seconds_label(1250), "1.25s");
  EXPECT_EQ(seconds_label(1204), "1.2s");
  EXPECT_EQ(seconds_label(0), "0.0s");
  EXPECT_EQ(number_label(2.04), "2");
  EXPECT_EQ(number_label(1.5), "1.5");
  EXPECT_EQ(number_label(0), "0");
  EXPECT_EQ(plain_number(35), "35");
  EXPECT_EQ(plain_number(12.5f), "12.5");
  EXPECT_EQ(plain_number(0.00001f), "0.00001");
}

TEST(FieldTexts, DragRangesStayBetweenTheNeighbours) {
  using R = std::pair<std::uint64_t, std::uint64_t>;
  // A 2000 ms segment in the gap [1000, 4000].
  EXPECT_EQ(clamp_drag_range(0, 1500, 3500, 0, 5000, 1000, 4000, 500, 10'000), (R{1000, 3000}));
  EXPECT_EQ(clamp_drag_range(0, 1500, 3500, 10'000, 5000, 1000, 4000, 500, 10'000), (R{2000, 4000}));
  EXPECT_EQ(clamp_drag_range(0, 1500, 1600, 5000, 5000, 1000, 4000, 500, 10'000), (R{1500, 2000})) << "lengthened to the minimum";
  EXPECT_EQ(clamp_drag_range(1, 1000, 1800, 1600, 0, 0, 10'000, 500, 10'000), (R{1300, 1800}));
  EXPECT_EQ(clamp_drag_range(2, 1000, 1800, 1200, 0, 0, 10'000, 500, 10'000), (R{1000, 1500}));
}

struct FieldsTest : ::testing::Test, EditorHarness {
  FieldsTest() {
    make();
    change([](EditorView& v, Cx&) {
      v.project = memory_project({clip(0, 10'000)});
      v.duration_ms = 10'000;
    });
  }
  // Opens `field`, replaces its text, commits.
  void commit(FieldId field, std::string text) {
    change([&](EditorView& v, Cx&) {
      v.begin_inline_edit(field);
      v.inline_edit->text = std::move(text);
      v.commit_inline_edit();
    });
  }
  std::string seed(FieldId field) {
    return change([&](EditorView& v, Cx&) {
      v.begin_inline_edit(field);
      std::string s = v.inline_edit->text;
      v.inline_edit.reset();
      return s;
    });
  }
  bool key(const char* name, const char* text = "", bool shift = false) {
    gui::KeyDownEvent e;
    e.key = name;
    e.text = text;
    e.modifiers.shift = shift;
    return change([&](EditorView& v, Cx& cx) { return v.focus_ring_key(e, cx); });
  }
  const project::EditDecision& edit() { return read().project->edit; }
};

TEST_F(FieldsTest, SeedsAndCommitsClampEachField) {
  change([](EditorView& v, Cx&) {
    v.project->edit.cursor.scale = 1;
    v.project->edit.auto_zoom_style.idle_ms = 1250;
    v.project->edit.auto_zoom_style.zoom = 2.0;
  });
  EXPECT_EQ(seed(FieldId::CursorSize), "1.00x");
  EXPECT_EQ(seed(FieldId::AutoZoomIdle), "1.25s");
  EXPECT_EQ(seed(FieldId::AutoZoomLevel), "2");
  EXPECT_EQ(seed(FieldId::ClickZoom), "35%");
  EXPECT_EQ(seed(FieldId::ZoomScale), "1.50") << "no zoom selected";
  EXPECT_EQ(seed(FieldId::ZoomStart), "00:00.00");
  EXPECT_EQ(seed(FieldId::TransitionDuration), "400");
  EXPECT_EQ(seed(FieldId::KeystrokeHold), "0.6s");

  const struct {
    FieldId field;
    const char* text;
    std::function<double(const project::EditDecision&)> read;
    double want;
  } cases[] = {
      {FieldId::ClickZoom, "150%", [](const auto& e) { return e.cursor.click_zoom; }, 1.0},
      {FieldId::ClickZoom, "0.4", [](const auto& e) { return e.cursor.click_zoom; }, 0.004},
      {FieldId::CursorSize, "80x", [](const auto& e) { return e.cursor.scale; }, 3.0},
      {FieldId::CursorSize, "0.1", [](const auto& e) { return e.cursor.scale; }, 0.5},
      {FieldId::CursorSize, "3", [](const auto& e) { return e.cursor.scale; }, 3.0},
      {FieldId::CursorSize, "0.5x", [](const auto& e) { return e.cursor.scale; }, 0.5},
      {FieldId::CursorSize, "1.75", [](const auto& e) { return e.cursor.scale; }, 1.75},
      {FieldId::AutoZoomLevel, "3x", [](const auto& e) { return e.auto_zoom_style.zoom; }, 2},
      {FieldId::AutoZoomIdle, "0.05s", [](const auto& e) { return double(e.auto_zoom_style.idle_ms); }, 100},
      {FieldId::AutoZoomIdle, "10", [](const auto& e) { return double(e.auto_zoom_style.idle_ms); }, 3000},
      {FieldId::BackgroundInset, "35%", [](const auto& e) { return e.bg.inset; }, 0.35},
      {FieldId::BackgroundRadius, "-3", [](const auto& e) { return e.bg.radius; }, 0},
      {FieldId::KeystrokeHold, "9s", [](const auto& e) { return double(e.keystroke.hold_ms); }, 2000},
      {FieldId::BackgroundRadius, "abc", [](const auto& e) { return e.bg.radius; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    commit(c.field, c.text);
    EXPECT_NEAR(c.read(edit()), c.want, 1e-5);
    EXPECT_FALSE(read().inline_edit) << "the edit ends whatever the text";
  }
  EXPECT_FALSE(edit().cursor.click_ripple) << "0.4 % is off";

  // The zoom hold: feathers first, never past the next zoom.
  change([](EditorView& v, Cx&) {
    project::ZoomSegment a, b;
    a.start_ms = 1000;
    a.end_ms = 3000;
    a.feather_in_ms = a.feather_out_ms = 300;
    b.start_ms = 5000;
    b.end_ms = 6000;
    v.project->edit.zooms = {a, b};
    v.selected_zoom = 0;
  });
  commit(FieldId::ZoomHold, "0");
  EXPECT_EQ(edit().zooms[0].end_ms, 1600u);
  commit(FieldId::ZoomHold, "60");
  EXPECT_EQ(edit().zooms[0].end_ms, 5000u);
  EXPECT_TRUE(edit().zooms[0].manual);

  // The transition: at least 120 ms.
  change([](EditorView& v, Cx&) {
    v.project->edit.clips = {clip(0, 4000), clip(5000, 9000)};
    v.project->edit.transitions = {project::ClipTransition{0, project::TransitionKind::crossfade, 400}};
    v.selected_cut = 0;
  });
  // A length past what the clips allow is held at the nearest end, and the
  // toast says the range the custom dialog's hint gives.
  const std::uint64_t most = transition_ceiling(edit(), 0);
  const struct {
    const char* typed;
    std::uint64_t stored;
    bool said;
  } lengths[] = {{"50", 120, true}, {"1600", 1600, false}, {"50000", most, true}, {"120", 120, false}};
  for (const auto& l : lengths) {
    SCOPED_TRACE(l.typed);
    change([](EditorView& v, Cx&) { v.toast_text().reset(); });
    commit(FieldId::TransitionDuration, l.typed);
    EXPECT_EQ(edit().transitions[0].duration_ms, l.stored);
    if (l.said) EXPECT_EQ(read().toast_text(), fmt::format("This field takes 120 to {}: the nearest value was used", most));
    else EXPECT_FALSE(read().toast_text());
  }
  EXPECT_LT(most, 50'000u);
}

TEST_F(FieldsTest, TheCommitGoesToTheItemTheFieldWasOpenedFor) {
  change([](EditorView& v, Cx&) {
    project::ZoomSegment a, b;
    a.start_ms = 1000, a.end_ms = 2000, a.scale = 1.2;
    b.start_ms = 5000, b.end_ms = 6000, b.scale = 1.2;
    v.project->edit.zooms = {a, b};
    v.selected_zoom = 0;
    v.begin_inline_edit(FieldId::ZoomScale);
    v.inline_edit->text = "1.8";
    v.selected_zoom = 1;  // a click elsewhere before the commit
    v.commit_inline_edit();
  });
  EXPECT_NEAR(edit().zooms[0].scale, 1.8, 1e-6);
  EXPECT_DOUBLE_EQ(edit().zooms[1].scale, 1.2);
  EXPECT_EQ(read().selected_zoom, 1u) << "the selection stays where the user moved it";
}

TEST_F(FieldsTest, NumberFieldsTakeOnlyWhatTheyCanRead) {
  change([](EditorView& v, Cx&) {
    v.begin_inline_edit(FieldId::BackgroundRadius);
    v.inline_edit->text.clear();
    v.text_selection = {0, 0};
  });
  for (const char* t : {"1", "2", ".", ".", "5", "a", "%", "s", " "}) key(t, t);
  EXPECT_EQ(read().inline_edit->text, "12.5") << "a second point, letters and units are refused";
  for (const char* t : {"1", "1", "1", "1", "1"}) key(t, t);
  EXPECT_EQ(read().inline_edit->text, "12.51111") << "8 characters at most";
  key("backspace");
  key("left");
  key("left", "", true);
  EXPECT_EQ(read().text_selection, (TextSelection{6, 5}));
  key("9", "9");
  EXPECT_EQ(read().inline_edit->text, "12.5191");
  key("escape");
  EXPECT_FALSE(read().inline_edit);
  EXPECT_EQ(edit().bg.radius, 0.0f) << "escape commits nothing";

  // Time fields take ":" once and twelve characters.
  change([](EditorView& v, Cx&) {
    v.begin_inline_edit(FieldId::ZoomStart);
    v.inline_edit->text.clear();
    v.text_selection = {0, 0};
  });
  for (const char* t : {"1", ":", ":", "0", "2", "\u3002", "5"}) key(t, t);
  EXPECT_EQ(read().inline_edit->text, "1:02.5");
  EXPECT_TRUE(key("space", " ")) << "the field swallows what it does not type";
}

TEST_F(FieldsTest, HexFieldsKeepTheirHashAndApplyWhileTyping) {
  change([](EditorView& v, Cx&) {
    v.switch_color_target(ColorTarget::CursorColor);
    *v.hex_color_input = "#";
    v.text_selection = {1, 1};
  });
  key("a", "a");
  key("b", "b");
  EXPECT_EQ(edit().cursor.color, "#8B7CF6") << "two digits are no colour yet";
  key("c", "c");
  EXPECT_EQ(edit().cursor.color, "#AABBCC");
  for (const char* t : {"d", "e", "f", "1"}) key(t, t);
  EXPECT_EQ(*read().hex_color_input, "#ABCDEF") << "seven characters at most";
  EXPECT_EQ(edit().cursor.color, "#ABCDEF");
  change([](EditorView& v, Cx&) { v.text_selection = {1, 1}; });
  key("backspace");
  key("left");
  EXPECT_EQ(*read().hex_color_input, "#ABCDEF") << "nothing before the caret after the #";
  EXPECT_EQ(read().text_selection, (TextSelection{1, 1}));
  change([](EditorView& v, Cx&) { v.select_all_text(); });
  EXPECT_EQ(read().text_selection, (TextSelection{1, 7}));
  key("0", "0");
  EXPECT_EQ(*read().hex_color_input, "#0");
  change([](EditorView& v, Cx& cx) {
    gui::KeyDownEvent paste;
    paste.key = "v";
    paste.modifiers.control = true;
    (void)v.field_text_key(paste, std::string("12-ab-CD"));
    (void)cx;
  });
  EXPECT_EQ(*read().hex_color_input, "#012ABC") << "hex digits only, seven characters";
  key("escape");
  EXPECT_FALSE(read().hex_color_input);
  EXPECT_EQ(edit().cursor.color, "#012ABC") << "what was applied while typing stays";

  // A stored text that is no colour shows as typed and is never written back.
  change([](EditorView& v, Cx&) {
    v.project->edit.bg.color = "red";
    v.switch_color_target(ColorTarget::BackgroundColor);
  });
  EXPECT_EQ(*read().hex_color_input, "#RED");
  key("enter");
  EXPECT_EQ(edit().bg.color, "red");
  EXPECT_EQ(parse_hex_rgba(edit().bg.color), parse_hex_rgba("#1C1C1E")) << "painted as the fallback";
}

TEST_F(FieldsTest, TargetsReadApplyAndOfferTheirPalettes) {
  change([](EditorView& v, Cx&) {
    v.set_target_color(ColorTarget::KeystrokeBg, " #12ab34 ");
    v.set_target_color(ColorTarget::KeystrokeColor, "nonsense");
  });
  EXPECT_EQ(edit().keystroke.bg, "#12AB34");
  EXPECT_EQ(edit().keystroke.color, "#FFFFFF");

  using M = overlay::OverlayMode;
  const struct {
    M mode;
    std::size_t swatches;
  } overlays[] = {{M::highlight, 8}, {M::highlighter, 8}, {M::mosaic, 0}, {M::blur, 0}, {M::arrow, 7}};
  for (const auto& o : overlays) {
    change([&](EditorView& v, Cx&) {
      overlay::OverlaySegment seg;
      seg.mode = o.mode;
      v.project->edit.overlays = {seg};
      v.selected_overlay = 0;
    });
    EXPECT_EQ(read().overlay_swatch_count(), o.swatches);
    EXPECT_EQ(change([](EditorView& v, Cx&) { return controls::color_palette(v, ColorTarget::SelectedOverlay).size(); }),
              o.swatches);
  }
  change([](EditorView& v, Cx&) { v.set_target_color(ColorTarget::SelectedOverlay, "#3B82F6"); });
  EXPECT_EQ(read().color_of_target(ColorTarget::SelectedOverlay), "#3B82F6");

  // Enter on a focused swatch applies that palette colour.
  change([](EditorView& v, Cx& cx) {
    v.activate_focus(InspectorFocus{InspectorFocus::Swatch{2, ColorTarget::CursorColor}}, cx);
  });
  EXPECT_EQ(edit().cursor.color, "#F5C518");

  change([](EditorView& v, Cx&) { v.project.reset(); });
  EXPECT_EQ(read().color_of_target(ColorTarget::BackgroundColor), "#1C1C1E");
  EXPECT_EQ(read().color_of_target(ColorTarget::CursorColor), "#8B7CF6");
}

TEST_F(FieldsTest, InputMethodTextGoesToTextInputsWithUtf16Ranges) {
  // Only an inline field edit open: composed text has no effect.
  change([](EditorView& v, Cx&) {
    v.begin_inline_edit(FieldId::BackgroundRadius);
    v.ime_replace_text(std::nullopt, "\u4f60", false);
  });
  EXPECT_EQ(read().inline_edit->text, "0");
  change([](EditorView& v, Cx&) {
    v.inline_edit.reset();
    v.ai_input_active = true;
    v.ai_input.clear();
    v.text_selection = {0, 0};
    v.ime_replace_text(std::nullopt, "n", true);  // composing
    v.ime_replace_text(std::nullopt, "\u4f60", false);  // committed over the marked text
  });
  EXPECT_EQ(read().ai_input, "\u4f60");
  EXPECT_FALSE(read().marked_range);
  change([](EditorView& v, Cx&) {
    v.ime_replace_text(std::nullopt, "a\U0001F600", false);
    // The emoji is two UTF-16 units: [2, 4) replaces it alone.
    v.ime_replace_text(std::pair<std::size_t, std::size_t>{2, 4}, "b\nc", false);
  });
  EXPECT_EQ(read().ai_input, "\u4f60ab c") << "a line feed becomes a space";
  change([](EditorView& v, Cx&) {
    v.ai_input_active = false;
    v.export_name_editing() = true;
    v.export_file_name() = "Take";
    v.text_selection = {4, 4};
    v.ime_replace_text(std::nullopt, " 1/2:3\\4", false);
  });
  EXPECT_EQ(read().export_file_name(), "Take 1234");
}

// The swatch row rings the current colour in white whatever its case.
TEST_F(FieldsTest, TheSwatchRowMarksTheCurrentColourIgnoringCase) {
  change([](EditorView& v, Cx&) { v.project->edit.cursor.color = "#f5c518"; });
  const EditorTheme theme = read().theme(app);
  gui::Element row =
      change([&](EditorView& v, Cx& cx) { return controls::render_color_swatches(v, ColorTarget::CursorColor, theme, cx); });
  ASSERT_EQ(row.node().children.size(), 7u + 2) << "seven swatches, the custom colour and the hex field";
  for (std::size_t i = 0; i < 7; ++i)
    EXPECT_EQ(row.node().children[i]->style.border_color, i == 2 ? gui::rgb(0xFFFFFF) : theme.border) << i;
}

TEST_F(FieldsTest, TheTimeRowShowsTheClockOrWhatIsTyped) {
  const EditorTheme theme = read().theme(app);
  // A take over an hour long, uncut: the row's time is the timeline's.
  change([](EditorView& v, Cx&) { v.project->edit.clips = {clip(0, 4'000'000)}; });
  const auto row = [&] {
    return change([&](EditorView& v, Cx& cx) {
      return controls::render_stepper_row(v, "Start", 3'723'450, FieldId::ZoomEnd, theme, cx);
    });
  };
  gui::Element idle = row();
  ASSERT_EQ(idle.node().children.size(), 4u);
  EXPECT_EQ(idle.node().id, "zoom-end-in-row");
  EXPECT_EQ(idle.node().children[1]->id, "zoom-end-in-minus");
  EXPECT_EQ(idle.node().children[2]->id, "zoom-end-in");
  EXPECT_EQ(idle.node().children[3]->id, "zoom-end-in-plus");
  EXPECT_EQ(idle.node().children[2]->children[0]->text, "1:02:03.45");
  EXPECT_EQ(idle.node().children[2]->style.border_color, theme.border);
  change([](EditorView& v, Cx&) { v.inline_edit = InlineEdit{FieldId::ZoomEnd, "1:02.5", {}}; });
  gui::Element typing = row();
  EXPECT_EQ(typing.node().children[2]->children[0]->text, "1:02.5");
  EXPECT_EQ(typing.node().children[2]->style.border_color, theme.accent);
  EXPECT_EQ(controls::time_field_id(FieldId::KeystrokeStart), "ks-start-in");
  EXPECT_EQ(controls::time_field_id(FieldId::CursorSize), "");
}

// Each control's lowest and highest value against the range the edit's
// table keeps for its number (what a file is brought into on opening):
// none sets a number the next opening would change, and those that span
// their whole range (`whole`) take both ends from the table.
TEST_F(FieldsTest, EachControlSetsNumbersInsideTheRangeTheEditKeeps) {
  namespace r = project::edit_range;
  const auto zoom_after = [&](auto&& act) {
    return change([&](EditorView& v, Cx&) {
      project::ZoomSegment z;
      z.start_ms = 1000, z.end_ms = 3000, z.scale = 1.5;
      v.project->edit.zooms = {z};
      v.selected_zoom = 0;
      act(v);
      return v.project->edit.zooms[0].scale;
    });
  };
  const auto typed_zoom = [&](const char* text) {
    return zoom_after([&](EditorView& v) {
      v.begin_inline_edit(FieldId::ZoomScale);
      v.inline_edit->text = text;
      v.commit_inline_edit();
    });
  };
  const auto stepped_zoom = [&](int direction) {
    return zoom_after([&](EditorView& v) {
      for (int i = 0; i < 40; ++i) v.nudge_field(FieldId::ZoomScale, direction);
    });
  };
  const auto preview_rate = [&](float view_rate, float clip_speed) {
    return change([&](EditorView& v, Cx&) {
      v.project->edit.clips = {clip(0, 10'000, clip_speed)};
      v.playback_rate = view_rate;
      v.playhead_ms = 5000;
      return double(v.effective_rate());
    });
  };
  const gui::Bounds slider{{100, 10}, {200, 8}};
  const std::vector<float> clip_speeds = [] {
    std::vector<float> out;
    for (const auto& row : clip_speed_rows(1)) out.push_back(row.value);
    return out;
  }();
  const struct {
    const char* control;
    double lowest, highest;
    project::NumberRange range;
    bool whole;
  } controls[] = {
      {"zoom slider", zoom_values::scale_at(0), zoom_values::scale_at(1), r::kZoomSliderScale, true},
      {"zoom typed", typed_zoom("0.2"), typed_zoom("9"), r::kZoomSliderScale, true},
      {"zoom stepped", stepped_zoom(-1), stepped_zoom(1), r::kZoomSliderScale, true},
      {"zoom slider in the zooms' range", r::kZoomSliderScale.min, r::kZoomSliderScale.max, r::kZoomScale, false},
      {"cursor size slider", cursor_values::scale_at(0), cursor_values::scale_at(1), r::kCursorScale, false},
      {"click zoom slider", cursor_values::click_zoom_at(0), cursor_values::click_zoom_at(1), r::kCursorClickZoom, true},
      {"clip speed menu", clip_speeds.front(), clip_speeds.back(), r::kClipSpeed, false},
      {"typing speed-up", typing_speed::snap_speed(0), typing_speed::snap_speed(100), r::kClipSpeed, false},
      {"the fastest clip", typing_speed::snap_speed(100), typing_speed::snap_speed(100), {r::kClipSpeed.max, r::kClipSpeed.max}, true},
      {"playback rate menu", kPlaybackRates[0], kPlaybackRates[std::size(kPlaybackRates) - 1], r::kPlaybackRate, true},
      {"timeline zoom slider", timeline_zoom_at(0, slider), timeline_zoom_at(1000, slider), r::kTimelineZoom, true},
      // The preview plays the view's rate times the clip's: a typing run
      // sped up to 6x at the 2x view plays at 12x (the preview held 4x).
      {"preview", preview_rate(0.5f, 0.1f), preview_rate(2, 6), r::kPreviewRate, true},
      {"preview past the ends", preview_rate(0.01f, 0.01f), preview_rate(100, 100), r::kPreviewRate, true},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.control);
    EXPECT_LE(c.range.min, c.lowest);
    EXPECT_LE(c.highest, c.range.max);
    if (!c.whole) continue;
    EXPECT_NEAR(c.lowest, c.range.min, 1e-6);
    EXPECT_NEAR(c.highest, c.range.max, 1e-6);
  }
}

}  // namespace
}  // namespace pivra::editor::testing
