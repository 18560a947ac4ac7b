// The editing operations behind the panels: a text layer edited in place,
// the crop size and step-label fields, swatch colours, the property
// sliders, the eyedropper, and grouping from the selection toolbar.

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

ShotLayer text_layer(std::string text) {
  ShotLayer l = layer_of(OverlayMode::text, {0.3f, 0.3f}, 0.1f);
  l.layer.content_mut().text = std::move(text);
  return l;
}

ShotLayer step_badge(std::string label) {
  ShotLayer l = layer_of(OverlayMode::step, {0.6f, 0.6f}, 0.06f);
  l.layer.content_mut().text = std::move(label);
  return l;
}

TEST(TextEditTest, CommitAndCancelFollowWhatWasTyped) {
  struct Case {
    const char* name;
    std::string stored;
    std::string typed;
    bool commit;
    bool kept;               // the layer is still there
    std::string text_after;  // its text when kept
    std::size_t undo_steps;
  } const cases[] = {
      {"spaces only committed", "Old", "   ", true, false, "", 1},
      {"word with spaces committed", "Old", "  word  ", true, true, "word", 1},
      {"blank placeholder cancelled", "Text", "", false, false, "", 1},
      {"lower-case placeholder kept", "text", "", false, true, "text", 0},
      {"typing cancelled keeps the old text", "Old", "new words", false, true, "Old", 0},
  };
  for (const Case& c : cases) {
    Window w;
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.doc.layers_mut().push_back(text_layer(c.stored));
      v.begin_text_edit(0, cx);
      v.text_edit->text = c.typed;
      if (c.commit) v.commit_text_edit(cx);
      else v.cancel_text_edit(cx);
    });
    const ShotAnnotateView& v = w.view();
    EXPECT_FALSE(v.text_edit) << c.name;
    EXPECT_EQ(v.undo_stack.size(), c.undo_steps) << c.name;
    ASSERT_EQ(v.doc.layers().size(), c.kept ? 1u : 0u) << c.name;
    if (c.kept) {
      EXPECT_EQ(v.doc.layers()[0].layer.view().text, c.text_after) << c.name;
    }
    if (c.commit) {
      EXPECT_EQ(v.selected_layer.has_value(), c.kept) << c.name;
    }
  }
}

// A text layer placed by a click of the text tool and then cancelled, or
// committed with nothing in it, leaves nothing: no layer, and no Undo step
// that would bring back an empty one.
TEST(TextEditTest, ANewTextLayerCancelledOrLeftEmptyLeavesNothing) {
  struct Case {
    const char* name;
    std::string typed;
    std::string key;
    bool kept;
  } const cases[] = {
      {"typed, then Escape", "Hello", "escape", false},
      {"nothing typed, then Escape", "", "escape", false},
      {"spaces typed, then Return", "  ", "enter", false},
      {"typed, then Return", "Hello", "enter", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(std::uint8_t(AnnotateTool::Text), cx); });
    w.draw();
    const auto stage = w.view().read_canvas_bounds();
    ASSERT_TRUE(stage);
    const gui::Point at = w.view().image_to_view({0.4f, 0.4f});
    w.press({stage->origin.x + at.x, stage->origin.y + at.y});
    w.release({stage->origin.x + at.x, stage->origin.y + at.y});
    ASSERT_TRUE(w.view().text_edit);
    ASSERT_EQ(w.view().doc.layers().size(), 1u);
    if (!c.typed.empty())
      w.run([&](ShotAnnotateView& v, auto& cx) { v.ime_replace_layer_text(std::nullopt, c.typed, false, cx); });
    w.key(c.key);
    const ShotAnnotateView& v = w.view();
    EXPECT_FALSE(v.text_edit);
    ASSERT_EQ(v.doc.layers().size(), c.kept ? 1u : 0u);
    if (!c.kept) {
      EXPECT_TRUE(v.undo_stack.empty()) << "an Undo step that brings back an empty layer";
      continue;
    }
    EXPECT_EQ(v.doc.layers()[0].layer.view().text, c.typed);
    w.run([](ShotAnnotateView& view, auto& cx) { view.undo(cx); });
    EXPECT_TRUE(w.view().doc.layers().empty()) << "one Undo takes the typed layer away";
  }
}

TEST(TextEditTest, TypedTextStaysWithin200CharactersAndKeepsNoLineBreak) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut().push_back(text_layer(std::string(199, 'a')));
    v.begin_text_edit(0, cx);
    v.ime_replace_layer_text(std::nullopt, "bc", false, cx);  // only "b" fits
    EXPECT_EQ(unwrap_overlay_soft_breaks(v.text_edit->text), std::string(199, 'a') + "b");
    v.ime_replace_layer_text(std::nullopt, "z", false, cx);  // the 201st: nothing
    EXPECT_EQ(base::utf8_char_count(unwrap_overlay_soft_breaks(v.text_edit->text)), 200u);
    v.commit_text_edit(cx);
  });
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut()[0].layer.content_mut().text = "one";
    v.begin_text_edit(0, cx);
    v.ime_replace_layer_text(std::nullopt, "\r\ntwo", false, cx);
    v.commit_text_edit(cx);
  });
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().text.find('\r'), std::string::npos);
  EXPECT_EQ(unwrap_overlay_soft_breaks(w.view().doc.layers()[0].layer.view().text), "onetwo");
}

TEST(TextEditTest, StartingOnTheEditedLayerAgainKeepsTheCaret) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut().push_back(text_layer("Hello"));
    v.begin_text_edit(0, cx);
    EXPECT_EQ(v.field_selection.caret, 5u);
    v.field_selection = {1, 2};
    v.input_caret_placed = true;
    v.begin_text_edit(0, cx);
    EXPECT_EQ((std::pair{v.field_selection.anchor, v.field_selection.caret}), (std::pair{1ul, 2ul}));
    EXPECT_FALSE(v.input_caret_placed);
    EXPECT_TRUE(v.undo_stack.empty());
  });
}

// Where the layers draw red (the text colour) over a black 1000 x 500
// canvas, their tails left out (one without a background is in the text colour).
overlay::Rect red_ink(LayerList layers) {
  for (ShotLayer& l : layers) l.layer.content_mut().text_tail.reset();
  std::vector<std::uint8_t> px(std::size_t(1000) * 500 * 4, 0);
  annotate::composite_layers_scaled(px, 1000, 500, layers, 1000, 500, 1000);
  int x0 = 1000, y0 = 500, x1 = -1, y1 = -1;
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 1000; ++x) {
      const std::uint8_t* p = &px[(std::size_t(y) * 1000 + x) * 4];
      if (p[2] < 100 || p[2] < p[1] + 40) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  return {float(x0), float(y0), float(x1 + 1 - x0), float(y1 + 1 - y0)};
}

bool encloses(overlay::Rect outer, overlay::Rect inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

TEST(TextEditTest, ABackgroundRefitsTheBoxAroundTheTextAndUndoGivesTheOldBoxBack) {
  struct Case {
    const char* name;
    std::string text;
    float radius;
  } const cases[] = {
      {"one word", "Hello", 6}, {"two lines", "Hello there\nsecond line", 24}, {"round corners", "Label", 48}};
  for (const Case& c : cases) {
    Window w;
    w.run([&](ShotAnnotateView& v, auto& cx) {
      ShotLayer l = text_layer(c.text);
      l.layer.color = overlay::OverlayColor::rgb(0xFF0000);
      l.layer.content_mut().text_size = 28;
      l.layer.content_mut().text_tail = overlay::Point{0.35f, 0.8f};
      v.doc.layers_mut().push_back(l);
      fit_text_layer(v.doc.layers_mut()[0].layer, c.text, 1000, 500);
      v.select_layer(0);
      v.text_bg_radius = c.radius;
      const OverlayLayer before = v.doc.layers()[0].layer;
      ASSERT_TRUE(encloses(text_box_px(before, 1000, 500), red_ink(v.doc.layers()))) << c.name;

      v.apply_palette_color(ShotColorTarget::TextBackground, 0, "#00FF00", cx);
      const OverlayLayer& after = v.doc.layers()[0].layer;
      ASSERT_TRUE(after.view().text_bg_color) << c.name;
      const overlay::Rect ink = red_ink(v.doc.layers());
      const overlay::Rect box = text_box_px(after, 1000, 500);
      EXPECT_TRUE(encloses(box, ink)) << c.name << ": box " << box.x << "," << box.y << " " << box.w << "x" << box.h
                                      << ", text " << ink.x << "," << ink.y << " " << ink.w << "x" << ink.h;
      const auto frames = v.layer_frames();
      ASSERT_EQ(frames.size(), 1u) << c.name;
      const gui::Bounds f = frames[0].box;
      EXPECT_TRUE(encloses({f.origin.x, f.origin.y, f.size.width, f.size.height}, ink)) << c.name;
      // The tail's base lies on the box's edge, off the text.
      const auto tail = text_bubble_pts_on_canvas(after, 1000, 500);
      ASSERT_TRUE(tail) << c.name;
      for (const overlay::Point& corner : {(*tail)[0], (*tail)[2]})
        EXPECT_FALSE(encloses(ink, {corner[0], corner[1], 0, 0})) << c.name << ": base at " << corner[0] << "," << corner[1];

      v.undo(cx);
      const OverlayLayer& undone = v.doc.layers()[0].layer;
      EXPECT_FALSE(undone.view().text_bg_color) << c.name;
      EXPECT_EQ(undone.center, before.center) << c.name;
      EXPECT_FLOAT_EQ(undone.size, before.size) << c.name;
      EXPECT_FLOAT_EQ(undone.aspect, before.aspect) << c.name;
    });
  }
}

TEST(TextEditTest, UndoOfAStepNumberColourGivesTheOldColourBack) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut().push_back(step_badge("1"));
    v.select_layer(0);
    const auto before = v.doc.layers()[0].layer.view().text_color;
    v.apply_palette_color(ShotColorTarget::StepText, 0, "#123456", cx);
    EXPECT_EQ(v.doc.layers()[0].layer.view().text_color, overlay::OverlayColor::from("#123456"));
    v.undo(cx);
    EXPECT_EQ(v.doc.layers()[0].layer.view().text_color, before);
  });
}

TEST(FieldInputTest, TheCropAndStepLabelFieldsKeepOnlyWhatTheyTake) {
  struct Case {
    const char* name;
    bool crop;
    std::string typed;
    std::string result;
  } const cases[] = {
      {"crop keeps digits and points", true, "12.5", "12.5"},
      {"crop drops letters and minus", true, "-1e3", "13"},
      {"crop holds six characters", true, "1234567", "123456"},
      {"label drops white space", false, "1 2\t3", "123"},
      {"label holds twelve", false, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKL"},
  };
  for (const Case& c : cases) {
    Window w;
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.field_selection = {0, 0};
      if (c.crop) {
        v.crop_size_edit = "";
        v.ime_replace_crop_field(std::nullopt, c.typed, cx);
        EXPECT_EQ(*v.crop_size_edit, c.result) << c.name;
      } else {
        v.step_label_edit = "";
        v.ime_replace_step_label(std::nullopt, c.typed, cx);
        EXPECT_EQ(*v.step_label_edit, c.result) << c.name;
      }
    });
  }
}

TEST(StepLabelTest, EscapeDropsTheEditAndBumpsMoveTheLabel) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.layers_mut().push_back(step_badge("3"));
    v.select_layer(0);
    v.step_label_layer = 0;
    v.step_label_edit = "7";
    EXPECT_EQ(v.selected_step_label(), "7");
    EXPECT_TRUE(v.step_label_key_down("escape", false, false, false, cx));
    EXPECT_FALSE(v.step_label_edit);
    EXPECT_EQ(v.doc.layers()[0].layer.view().text, "3");
    EXPECT_TRUE(v.undo_stack.empty());
    EXPECT_EQ(v.selected_step_label(), "3");
    // While typing, delta 0 gives the previous label and makes no undo step.
    v.step_label_edit = "5";
    v.bump_step_label(0, cx);
    EXPECT_EQ(*v.step_label_edit, "4");
    EXPECT_TRUE(v.undo_stack.empty());
    // A typed character is not a key of the field's.
    EXPECT_FALSE(v.step_label_key_down("a", false, false, false, cx));
    EXPECT_TRUE(v.step_label_key_down("enter", false, false, false, cx));
    EXPECT_EQ(v.doc.layers()[0].layer.view().text, "4");
    v.bump_step_label(1, cx);
    EXPECT_EQ(v.doc.layers()[0].layer.view().text, "5");
  });
}

TEST(ColourTest, SwatchTextsPaintTheirColourOrGrey) {
  const std::pair<std::string_view, std::uint32_t> cases[] = {
      {" #ff8800 ", 0xFF8800}, {"#FF8800", 0xFF8800}, {"#abc", 0x888888}, {"#1234567", 0x888888},
      {"##12345", 0x888888},   {"+12345", 0x012345},   {"#GG0000", 0x888888}};
  for (const auto& [text, rgb] : cases) EXPECT_EQ(parse_hex_rgb_or_grey(text), rgb) << text;
}

TEST(ColourTest, SlidersSnapAndGoToTheLayerOrTheToolDefault) {
  const std::tuple<PropSliderKind, float, float> values[] = {
      {PropSliderKind::TextSize, 0.02f, 12},  {PropSliderKind::TextSize, 0.3f, 27.5f},
      {PropSliderKind::TextSize, 0.7f, 48},   {PropSliderKind::Stroke, 1, 20},
      {PropSliderKind::Opacity, 0, 0.05f},    {PropSliderKind::Magnify, 1, 8},
      {PropSliderKind::TextBgRadius, 0.5f, 12}, {PropSliderKind::BlurStrength, 0, 2}};
  for (const auto& [kind, t, value] : values) EXPECT_FLOAT_EQ(prop_slider_value(kind, t), value) << int(kind) << " " << t;

  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.prop_slider_tracks[std::size_t(PropSliderKind::Opacity)] = std::make_shared<TrackBounds>();
    auto& track = *v.prop_slider_tracks[std::size_t(PropSliderKind::Opacity)];
    track.left = 100;
    track.width = 200;
    // Nothing selected, the spotlight tool: the spotlight's dimming.
    v.tool = std::uint8_t(AnnotateTool::Spotlight);
    v.slider_value_at(PropSliderKind::Opacity, 200, cx);
    EXPECT_FLOAT_EQ(v.spotlight_opacity, 0.53f);
    v.slider_value_at(PropSliderKind::BlurStrength, -50, cx);
    EXPECT_FLOAT_EQ(v.spotlight_blur, 2);
    // A selected arrow takes the value live, the document unchanged.
    v.doc.layers_mut().push_back(layer_of(OverlayMode::arrow, {0.5f, 0.5f}, 0.2f));
    v.select_layer(0);
    v.slider_value_at(PropSliderKind::Opacity, 100, cx);
    ASSERT_TRUE(v.live_slider_edit);
    EXPECT_FLOAT_EQ(v.live_slider_edit->value, 0.05f);
    EXPECT_NE(v.doc.layers()[0].layer.opacity, 0.05f);
    // A text-background swatch with an arrow selected changes and remembers nothing.
    const std::string before = v.text_bg_color;
    v.apply_palette_color(ShotColorTarget::TextBackground, 0, "#123456", cx);
    EXPECT_EQ(v.text_bg_color, before);
    EXPECT_FALSE(v.text_bg);
  });
}

TEST(ColourTest, TheEyedropperReadsRedGreenBlueOfTheCapture) {
  state::ShotRecord shot = shot_of(1000, 500);
  auto pixels = *shot.pixels;
  const std::size_t i = (std::size_t(250) * 1000 + 100) * 4;
  pixels[i] = 0x30;      // blue
  pixels[i + 1] = 0x20;  // green
  pixels[i + 2] = 0x10;  // red
  shot.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
  Window w(shot);
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.pick_color_at({100.5f, 250.5f});
    EXPECT_EQ(v.picked_color, "#102030");
    v.pick_color_at({-40, 250});
    EXPECT_FALSE(v.picked_color);
    EXPECT_FALSE(v.copy_picked_color(cx));
  });
}

TEST(SelectionToolbarTest, GroupingNumbersAndUngroupingClearsWholeGroups) {
  Window w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    for (int i = 0; i < 6; ++i) v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.1f * float(i + 1), 0.5f}, 0.05f));
    v.doc.layers_mut()[0].group = 1;
    v.doc.layers_mut()[1].group = 4;
    v.multi_selection = {1, 2, 3};
    on_group_click(v, cx);
    EXPECT_EQ(v.doc.layers()[1].group, 5u);  // a member of another group takes the new number
    EXPECT_EQ(v.doc.layers()[3].group, 5u);
    v.multi_selection = {4, 5};
    on_group_click(v, cx);
    EXPECT_EQ(v.doc.layers()[5].group, 6u);
    EXPECT_EQ(v.undo_stack.size(), 2u);
    // Ungrouping one member frees the whole group.
    v.multi_selection = {2};
    on_ungroup_click(v, true, cx);
    EXPECT_FALSE(v.doc.layers()[1].group);
    EXPECT_FALSE(v.doc.layers()[3].group);
    EXPECT_EQ(v.doc.layers()[0].group, 1u);
    // Nothing grouped in the selection: no undo step.
    const std::size_t steps = v.undo_stack.size();
    on_ungroup_click(v, true, cx);
    EXPECT_EQ(v.undo_stack.size(), steps);
  });
}

}  // namespace
}  // namespace pivra::shot_annotate
