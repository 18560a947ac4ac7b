// Annotating inside the area picker: each tool's drag and the layer it
// leaves, clicks, undo and redo, the flyouts' values reaching the layer being
// typed, the text typed in place through keys and the input method, the
// colour rules and the custom colour popover, and the capture carrying the
// layers where they were drawn.

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ui/shot_picker/annotate/annotate.h"
#include "ui/shot_picker/tests/picker_harness.h"

namespace pivra::shot_picker {
namespace {

namespace ann = shot_picker_annotate;
using overlay::OverlayMode;
using Tag = PickerAction::Tag;

// A picker with a selection from (40, 40) to (360, 260) in the edit stage:
// 640 × 440 pixels of the frozen display.
struct Annotating : PickerHarness {
  Annotating() {
    drag({40, 40}, {360, 260});
    EXPECT_TRUE(view().is_annotating());
  }
  void act(Tag tag, std::optional<std::uint8_t> byte = std::nullopt, std::optional<std::string> text = std::nullopt,
           std::optional<std::uint16_t> number = std::nullopt) {
    edit([&](ShotAreaPickerView& v, gui::Window& w, auto& cx) {
      PickerAction a{std::uint8_t(tag)};
      a.byte = byte;
      a.text = std::move(text);
      a.number = number;
      v.apply_picker_action(a, w, cx);
    });
    window().draw();
  }
  const shot_annotate::LayerList& layers() { return view().annotate.doc.layers(); }
  void type_ime(QString preedit, QString commit) {
    QInputMethodEvent e(preedit, {});
    if (!commit.isEmpty()) e.setCommitString(commit);
    QCoreApplication::sendEvent(window().qt_widget(), &e);
    window().draw();
  }
  const std::string& typed() { return view().annotate.text_edit->field.text; }
};

TEST(PickerAnnotateTest, EachToolsDragAddsItsLayerWithTheToolDefaults) {
  struct Row {
    const char* key;
    OverlayMode mode;
    std::uint32_t color;
    float stroke;
  } rows[] = {
      {"a", OverlayMode::arrow, 0xEF4444, 4},        {"r", OverlayMode::outline, 0xEF4444, 4},
      {"e", OverlayMode::outline, 0xEF4444, 4},      {"p", OverlayMode::outline, 0xEF4444, 4},
      {"h", OverlayMode::highlighter, 0xF5E642, 24}, {"o", OverlayMode::highlight, 0x243044, 4},
      {"m", OverlayMode::magnifier, 0xF8FAFC, 5},    {"g", OverlayMode::mosaic, 0xEF4444, 4},
      {"b", OverlayMode::step, 0xEF4444, 4},         {"d", OverlayMode::pen, 0xEF4444, 6},
  };
  for (const Row& row : rows) {
    Annotating h;
    h.key(row.key);
    ASSERT_EQ(h.view().annotate.tool, ann::tool_for_key(row.key)) << row.key;
    h.drag({100, 100}, {200, 180});
    ASSERT_EQ(h.layers().size(), 1u) << row.key;
    const shot_annotate::ShotLayer& l = h.layers()[0];
    EXPECT_EQ(l.mode, row.mode) << row.key;
    EXPECT_EQ(l.layer.color.value, row.color) << row.key;
    EXPECT_FLOAT_EQ(l.layer.stroke_px, row.stroke) << row.key;
    EXPECT_EQ(h.view().annotate.selected_layer, 0u) << row.key;
  }
  // The arrow runs from the press to the release, as fractions of the selection.
  Annotating h;
  h.key("a");
  h.drag({120, 95}, {280, 205});
  const auto& c = h.layers()[0].layer.view();
  EXPECT_NEAR(c.from[0], 0.25f, 1e-4);
  EXPECT_NEAR(c.from[1], 0.25f, 1e-4);
  EXPECT_NEAR(c.to[0], 0.75f, 1e-4);
  EXPECT_NEAR(c.to[1], 0.75f, 1e-4);
}

// The arrow draws at once with its variant, wherever the drag starts in the
// selection: the open variant flyout takes the presses on its pill alone,
// not those on the band beside it over the selection.
TEST(PickerAnnotateTest, TheArrowDrawsAtOnceBesideItsOpenVariantFlyout) {
  for (const bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "the A key" : "the toolbar's Arrow");
    PickerHarness h;
    h.drag({2, 2}, {398, 200});  // the toolbar under the selection, its flyout above it, over the selection
    ASSERT_TRUE(h.view().is_annotating());
    if (by_key) {
      h.key("a");
    } else {
      h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) {
        PickerAction a{std::uint8_t(Tag::SelectTool)};
        a.byte = ann::kArrow;
        v.apply_picker_action(a, w, cx);
      });
    }
    ASSERT_EQ(h.view().annotate.flyout, ann::kArrow);
    const gui::Node* wrap = h.node("shot-picker-annotate-wrap");
    const gui::Node* pill = h.node("shot-picker-annotate-pill");
    const gui::Node* bar = h.node("shot-picker-annotate-bar");
    ASSERT_TRUE(wrap && pill && bar);
    const auto sel = *h.selection();
    // A point of the band: inside the selection, beside the pill, off the bar.
    std::optional<gui::Point> beside;
    for (float x = wrap->bounds.left() + 2; x < wrap->bounds.right() && !beside; x += 4)
      for (float y = wrap->bounds.top() + 2; y < wrap->bounds.bottom() && !beside; y += 4) {
        const gui::Point p{x, y};
        const auto in = [&](const gui::Node* n) { return n->bounds.contains(p); };
        if (!in(pill) && !in(bar) && p.x > sel.left() + 20 && p.x < sel.right() - 80 && p.y > sel.top() + 60 &&
            p.y < sel.bottom() - 20)
          beside = p;
      }
    const auto box = [](const gui::Node* n) {
      return fmt::format("{},{} {}x{}", n->bounds.left(), n->bounds.top(), n->bounds.size.width, n->bounds.size.height);
    };
    ASSERT_TRUE(beside) << "the band lies over the selection: wrap " << box(wrap) << " pill " << box(pill) << " bar "
                        << box(bar) << " selection " << sel.left() << "," << sel.top() << " " << sel.size.width << "x"
                        << sel.size.height;
    SCOPED_TRACE(::testing::Message() << "pressed at " << beside->x << "," << beside->y << " in the band "
                                      << wrap->bounds.left() << "," << wrap->bounds.top() << " "
                                      << wrap->bounds.size.width << "x" << wrap->bounds.size.height);
    h.drag(*beside, {beside->x + 60, beside->y - 50});
    ASSERT_EQ(h.view().annotate.doc.layers().size(), 1u);
    EXPECT_EQ(h.view().annotate.doc.layers()[0].mode, OverlayMode::arrow);
    EXPECT_EQ(h.view().annotate.flyout, ann::kFlyoutNone);  // the press put it away
  }
}

TEST(PickerAnnotateTest, AClickMakesOnlyStepsAndMagnifiersAndTinyStrokesNothing) {
  struct Row {
    const char* key;
    std::size_t layers;
  } rows[] = {{"r", 0}, {"a", 0}, {"e", 0}, {"b", 1}, {"m", 1}, {"d", 0}};
  for (const Row& row : rows) {
    Annotating h;
    h.key(row.key);
    h.drag({150, 150}, {151, 151});  // one point: under 4 canvas pixels
    EXPECT_EQ(h.layers().size(), row.layers) << row.key;
  }
  // Steps number themselves.
  Annotating h;
  h.key("b");
  h.drag({150, 150}, {150, 150});
  h.drag({200, 150}, {200, 150});
  ASSERT_EQ(h.layers().size(), 2u);
  EXPECT_EQ(h.layers()[1].layer.view().text, "2");
}

TEST(PickerAnnotateTest, UndoRedoAndDeleteWalkTheHistory) {
  Annotating h;
  h.key("r");
  h.drag({100, 100}, {200, 180});
  h.drag({210, 100}, {300, 180});
  ASSERT_EQ(h.layers().size(), 2u);
  h.key("z");
  EXPECT_EQ(h.layers().size(), 1u);
  h.window().dispatch_key_down({"z", "z", {.control = true}});
  EXPECT_EQ(h.layers().size(), 0u);
  h.key("z");  // nothing left to undo
  EXPECT_EQ(h.layers().size(), 0u);
  h.key("x");
  EXPECT_EQ(h.layers().size(), 1u);
  h.window().dispatch_key_down({"z", "z", {.control = true, .shift = true}});
  EXPECT_EQ(h.layers().size(), 2u);
  // The toolbar's undo and redo follow the history.
  h.act(Tag::Undo);
  EXPECT_EQ(h.layers().size(), 1u);
  ASSERT_TRUE(h.node("picker-annotate-redo"));
  // Backspace removes the selected layer; undo brings it back.
  h.key("v");
  h.drag({150, 140}, {150, 140});
  ASSERT_EQ(h.view().annotate.selected_layer, 0u);
  h.key("backspace");
  EXPECT_EQ(h.layers().size(), 0u);
  h.key("z");
  EXPECT_EQ(h.layers().size(), 1u);
  // A move with the select tool is one step.
  h.key("v");
  h.drag({150, 100}, {170, 120});
  const float moved = h.layers()[0].layer.center[0];
  h.key("z");
  EXPECT_LT(h.layers()[0].layer.center[0], moved);
  EXPECT_EQ(h.layers().size(), 1u);
}

TEST(PickerAnnotateTest, EscapeStepsBackPopoverFlyoutTextToolThenTheSelection) {
  Annotating h;
  h.act(Tag::SelectTool, ann::kArrow);
  EXPECT_EQ(h.view().annotate.flyout, ann::kArrow);  // the arrow's variants
  h.act(Tag::OpenCustomColor);
  EXPECT_TRUE(h.view().annotate.popover_open());
  h.act(Tag::ToggleColorFlyout);
  h.key("escape");
  EXPECT_FALSE(h.view().annotate.popover_open());
  EXPECT_EQ(h.view().annotate.flyout, ann::kFlyoutColour);
  h.key("escape");
  EXPECT_EQ(h.view().annotate.flyout, ann::kFlyoutNone);
  h.key("escape");
  EXPECT_EQ(h.view().annotate.tool, ann::kSelect);
  EXPECT_FALSE(h.view().hidden);
}

TEST(PickerAnnotateTest, TheFlyoutsValuesReachTheLayerBeingTyped) {
  Annotating h;
  h.key("t");
  EXPECT_EQ(h.view().annotate.flyout, ann::kFlyoutText);
  h.drag({100, 100}, {100, 100});
  ASSERT_TRUE(h.view().annotate.text_edit);
  EXPECT_EQ(h.view().annotate.flyout, ann::kFlyoutNone);  // the press put it away
  h.type_ime("", "Hi");
  h.act(Tag::SetTextSize, std::nullopt, std::nullopt, 24);
  h.act(Tag::ToggleBold);
  h.act(Tag::ToggleColorFlyout);
  h.act(Tag::PickColor, std::nullopt, "#22C55E");
  const auto& l = h.layers()[0].layer;
  EXPECT_EQ(l.view().text_size, 24.0f);
  EXPECT_TRUE(l.view().text_bold);
  EXPECT_EQ(l.color.value, 0x22C55Eu);
  EXPECT_TRUE(h.view().annotate.text_edit);  // still typing, the flyout open
  EXPECT_EQ(h.view().annotate.flyout, ann::kFlyoutColour);
  // The size is kept within 10…96.
  h.act(Tag::SetTextSize, std::nullopt, std::nullopt, 5);
  EXPECT_EQ(h.view().annotate.style.text_size, 10);
  h.act(Tag::SetTextSize, std::nullopt, std::nullopt, 120);
  EXPECT_EQ(h.view().annotate.style.text_size, 96);
  // A variant sets its fields and closes the flyout; the next layer takes them.
  h.key("return");
  ASSERT_FALSE(h.view().annotate.text_edit);
  h.act(Tag::ChooseVariant, ann::kRectRoundFill);
  EXPECT_EQ(h.view().annotate.tool, ann::kRectangle);
  EXPECT_EQ(h.view().annotate.flyout, ann::kFlyoutNone);
  h.drag({200, 150}, {300, 220});
  const auto& box = h.layers().back();
  EXPECT_EQ(box.mode, OverlayMode::box);
  EXPECT_EQ(box.layer.shape, overlay::OverlayShape::rounded_rect);
  EXPECT_FLOAT_EQ(box.layer.round, 0.22f);
  EXPECT_EQ(box.layer.color.value, 0x22C55Eu);  // the picked colour carries over
}

TEST(PickerAnnotateTest, TextIsTypedThroughKeysAndTheInputMethod) {
  Annotating h;
  h.key("t");
  h.drag({100, 100}, {100, 100});
  // The box starts at the press point.
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto&) {
    const auto box = ann::text_edit_rect(v.annotate, *v.selection_bounds(), v.canvas_size(w.viewport_size()));
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->rect.left(), 100, 1);
    EXPECT_NEAR(box->rect.top(), 100, 1);
  });
  // Composing shows in the box and leaves the caret keys to the input method.
  h.type_ime("ni", "");
  EXPECT_EQ(h.typed(), "ni");
  EXPECT_TRUE(h.view().annotate.text_edit->field.marked);
  h.key("left");
  EXPECT_EQ(h.view().annotate.text_edit->field.sel.caret, 2u);
  // Backspace while composing only ends the composition.
  h.key("backspace");
  EXPECT_EQ(h.typed(), "ni");
  EXPECT_FALSE(h.view().annotate.text_edit->field.marked);
  h.type_ime("", "\xE4\xBD\xA0");  // 你, committed
  EXPECT_EQ(h.typed(), "ni\xE4\xBD\xA0");
  // Up and Down and Tab edit the text, not the selection.
  const gui::Bounds before = *h.selection();
  h.key("up");
  EXPECT_EQ(h.view().annotate.text_edit->field.sel.caret, 0u);
  h.key("down");
  h.key("tab");
  EXPECT_EQ(h.typed(), "ni\xE4\xBD\xA0    ");
  EXPECT_EQ(*h.selection(), before);
  h.key("backspace");
  EXPECT_EQ(h.typed(), "ni\xE4\xBD\xA0   ");
  // The same keys as the picker monitors hand them over.
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) { v.handle_edit_key(EditKey::Backspace, false, w, cx); });
  EXPECT_EQ(h.typed(), "ni\xE4\xBD\xA0  ");
  h.edit([](ShotAreaPickerView& v, gui::Window& w, auto& cx) { v.handle_edit_key(EditKey::Up, false, w, cx); });
  EXPECT_EQ(*h.selection(), before);
  // The box is in the tree; the layer follows the text; Return keeps it trimmed.
  EXPECT_TRUE(h.node("shot-picker-text-box"));
  h.key("return");
  ASSERT_FALSE(h.view().annotate.text_edit);
  EXPECT_EQ(h.layers()[0].layer.view().text, "ni\xE4\xBD\xA0");
  // A carriage return arrives as a line feed, and nothing passes 200 characters.
  h.key("t");
  h.drag({60, 60}, {60, 60});
  h.type_ime("", "a\rb");
  EXPECT_EQ(h.typed(), "a\nb");
  h.type_ime("", QString(250, 'x'));
  EXPECT_EQ(h.typed().size(), 200u);
  // Escape keeps what was typed; on an empty new layer it removes it.
  h.key("escape");
  EXPECT_EQ(h.layers().size(), 2u);
  h.key("t");
  h.drag({300, 100}, {300, 100});
  h.type_ime("", "   ");
  h.key("return");  // only spaces: the layer goes
  EXPECT_EQ(h.layers().size(), 2u);
}

TEST(PickerAnnotateTest, TheDwellPanelsLettersComeBeforeTheTools) {
  Annotating h;
  h.edit([](ShotAreaPickerView& v, auto&, auto&) { v.dwell = DwellPanelState{{200, 150}, DwellPage::Main, false, std::nullopt}; });
  h.key("a");  // the panel's annotate letter, not the arrow tool
  EXPECT_NE(h.view().annotate.tool, ann::kArrow);
}

TEST(PickerAnnotateTest, ColourRulesAndTheToolbarDot) {
  struct Hex {
    const char* text;
    std::uint32_t want;
  } hexes[] = {{"#3B82F6", 0x3B82F6}, {"##3B82F6", 0x3B82F6}, {"  #3B82F6 ", 0x3B82F6}, {"3b82f6", 0x3B82F6},
               {"", 0xEF4444},        {"#FFF", 0xEF4444},     {"#3B82F6FF", 0xEF4444},  {"#3B82GX", 0xEF4444}};
  for (const Hex& h : hexes) EXPECT_EQ(ann::parse_hex_rgb(h.text), h.want) << h.text;
  struct Bright {
    const char* text;
    bool bright;
  } brights[] = {{"#FFFFFF", true}, {"#A0A0A0", true}, {"#9F9F9F", false}, {"#00FF00", false}, {"nope", false}};
  for (const Bright& b : brights) EXPECT_EQ(ann::is_bright(b.text), b.bright) << b.text;
  EXPECT_EQ(ann::tool_style_defaults(ann::kHighlighter, "#123456").color, "#F5E642");
  EXPECT_EQ(ann::tool_style_defaults(ann::kSelect, "#123456").color, "#123456");
}

TEST(PickerAnnotateTest, TheCustomColourPopoverPicksTypesAndApplies) {
  EXPECT_EQ(ann::color_popover_origin({1440, 900}), (gui::Point{580, 304}));
  EXPECT_EQ(ann::color_popover_origin({250, 250}), (gui::Point{8, 8}));
  const auto red = ann::rgb_to_hsv(0xEF4444);
  EXPECT_NEAR(red[0], 0, 1e-3);
  EXPECT_NEAR(red[1], 0.715f, 1e-3);
  EXPECT_NEAR(red[2], 0.937f, 1e-3);
  EXPECT_EQ(ann::hex_of_hsv(red), "#EF4444");
  EXPECT_EQ(ann::hex_of_hsv({360, 1, 1}), ann::hex_of_hsv({0, 1, 1}));
  struct Field {
    const char* text;
    std::optional<std::uint32_t> want;
  } fields[] = {{"#1A2B3C", 0x1A2B3C}, {"1a2b3c", 0x1A2B3C}, {" #1A2B3C ", 0x1A2B3C}, {"##1A2B3C", std::nullopt},
                {"#1A2B3", std::nullopt}, {"1A2B3CD", std::nullopt}, {"#GGGGGG", std::nullopt}, {"", std::nullopt}};
  for (const Field& f : fields) EXPECT_EQ(ann::parse_hex_field(f.text), f.want) << f.text;

  Annotating h;
  h.act(Tag::OpenCustomColor);
  const gui::Point o = ann::color_popover_origin(h.size());
  ASSERT_TRUE(h.node("shot-picker-color-dialog"));
  // The square's corners: white at its top left, black at its bottom right; the strip's middle is cyan.
  h.window().dispatch_mouse_down({gui::MouseButton::Left, {o.x + 17, o.y + 45}});
  EXPECT_EQ(ann::hex_of_hsv(h.view().annotate.custom_hsv), "#FFFFFF");
  h.window().dispatch_mouse_move({{399, 299}, gui::MouseButton::Left, {}});  // past the square: pinned at its limits
  h.window().dispatch_mouse_up({gui::MouseButton::Left, {399, 299}});
  EXPECT_EQ(ann::hex_of_hsv(h.view().annotate.custom_hsv), "#000000");
  EXPECT_EQ(h.view().annotate.popover, ann::PopoverMode::Idle);
  h.window().dispatch_mouse_down({gui::MouseButton::Left, {o.x + 141, o.y + 213}});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, {o.x + 141, o.y + 213}});
  EXPECT_NEAR(h.view().annotate.custom_hsv[0], 180, 1e-3);
  // Typed hex text becomes the working colour only when it reads as one.
  h.edit([](ShotAreaPickerView& v, auto&, auto&) {
    v.annotate.hex_field.text = "12345G";
    ann::type_custom_hex(v.annotate);
    EXPECT_NEAR(v.annotate.custom_hsv[0], 180, 1e-3);
    v.annotate.hex_field.text = "123456";
    ann::type_custom_hex(v.annotate);
  });
  h.act(Tag::CustomColorDone);
  EXPECT_FALSE(h.view().annotate.popover_open());
  EXPECT_EQ(h.view().annotate.color, "#123456");
  // Cancel keeps the colour; a press outside closes it without applying.
  h.act(Tag::OpenCustomColor);
  h.window().dispatch_mouse_down({gui::MouseButton::Left, {o.x + 17, o.y + 45}});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, {o.x + 17, o.y + 45}});
  h.act(Tag::CustomColorCancel);
  EXPECT_EQ(h.view().annotate.color, "#123456");
  h.act(Tag::OpenCustomColor);
  h.window().dispatch_mouse_down({gui::MouseButton::Left, {2, 2}});
  EXPECT_FALSE(h.view().annotate.popover_open());
  EXPECT_EQ(h.view().annotate.color, "#123456");
}

TEST(PickerAnnotateTest, TheCaptureCarriesTheLayersWhereTheyWereDrawn) {
  Annotating h;
  h.act(Tag::SetColor, std::nullopt, "#3B82F6");
  h.key("r");
  h.act(Tag::ChooseVariant, ann::kRectFill);
  h.drag({100, 100}, {200, 180});
  ASSERT_EQ(h.layers().size(), 1u);
  const auto shot = h.view().annotated_selection_bgra(h.size());
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 640u);
  // The box's middle, (150, 140) in points, is (220, 200) in the crop's
  // pixels: blue over the frozen pixel; beside the box the frozen pixel as it was.
  const auto plain = h.view().crop_selection_bgra(h.size());
  auto px = [&](const state::FrozenImage& im, std::size_t x, std::size_t y) {
    const std::size_t i = (y * im.width + x) * 4;
    return std::array<int, 3>{(*im.pixels)[i], (*im.pixels)[i + 1], (*im.pixels)[i + 2]};
  };
  const auto inside = px(*shot, 220, 200), under = px(*plain, 220, 200);
  EXPECT_GT(inside[0], 200) << "blue";
  EXPECT_LT(inside[2], under[2]) << "less red than the screen";
  EXPECT_EQ(px(*shot, 400, 200), px(*plain, 400, 200));
  EXPECT_EQ(px(*shot, 220, 20), px(*plain, 220, 20));
  // The preview the overlay shows is the same drawing.
  ASSERT_TRUE(h.view().annotate.annotated_preview);
  // Returning hands the layers to the annotate window.
  h.key("return");
  const state::AppState* st = h.state.read(h.app);
  ASSERT_TRUE(st->pending_picker_annotations);
  EXPECT_EQ(st->pending_picker_annotations->layers.size(), 1u);
  EXPECT_EQ(st->pending_picker_annotations->tool, "rectangle");
}

TEST(PickerAnnotateTest, TheToolbarShowsTheToolsTheColourAndFaintUndo) {
  Annotating h;
  for (const char* id : {"picker-tool-select", "picker-tool-arrow", "picker-tool-pen", "picker-annotate-color",
                         "picker-annotate-undo", "picker-annotate-redo", "picker-annotate-copy"})
    EXPECT_TRUE(h.node(id)) << id;
  // The colour flyout stands under the toolbar's colour button.
  h.act(Tag::ToggleColorFlyout);
  const gui::Node* swatch = h.node("picker-hue-#22C55E");
  ASSERT_TRUE(swatch);
  h.window().dispatch_mouse_down({gui::MouseButton::Left, swatch->bounds.center()});
  h.window().dispatch_mouse_up({gui::MouseButton::Left, swatch->bounds.center()});
  h.window().draw();
  EXPECT_EQ(h.view().annotate.color, "#22C55E");
  EXPECT_EQ(h.view().annotate.flyout, ann::kFlyoutNone);
  EXPECT_TRUE(h.selection());  // the press started no new selection
  // A tool button: a second press on one without variants goes back to select.
  h.act(Tag::SelectTool, ann::kPen);
  EXPECT_EQ(h.view().annotate.tool, ann::kPen);
  h.act(Tag::SelectTool, ann::kPen);
  EXPECT_EQ(h.view().annotate.tool, ann::kSelect);
  h.act(Tag::SelectTool, ann::kRectangle);
  EXPECT_EQ(h.view().annotate.flyout, ann::kRectangle);
  h.act(Tag::SelectTool, ann::kRectangle);
  EXPECT_EQ(h.view().annotate.flyout, ann::kFlyoutNone);
}

// While a rectangle is dragged, the overlay's picture is patched in place
// (its sides restored from the committed picture and drawn anew): after each
// step it holds what drawing everything afresh gives, across and over the
// committed layers, growing and shrinking.
TEST(PickerAnnotateTest, ADraggedRectangleLeavesThePictureAsAFreshDrawing) {
  Annotating h;
  h.key("r");
  h.drag({80, 80}, {160, 140});
  h.drag({200, 120}, {300, 220});
  ASSERT_EQ(h.layers().size(), 2u);
  gui::Window& w = h.window();
  w.dispatch_mouse_down({gui::MouseButton::Left, {60, 60}});
  const gui::Point steps[] = {{120, 100}, {250, 200}, {340, 250}, {330, 240}, {150, 90}, {70, 200}, {300, 70}};
  for (const gui::Point& to : steps) {
    SCOPED_TRACE(fmt::format("to {}, {}", to.x, to.y));
    w.dispatch_mouse_move({to, gui::MouseButton::Left, {}});
    w.draw();
    const ann::PickerAnnotateState& s = h.view().annotate;
    ASSERT_TRUE(s.live && s.base);
    const auto want = ann::burn_layers(*s.base, s.base_width, s.base_height, ann::snapshot_layers(s));
    const QImage& shown = s.live->image;
    ASSERT_EQ(want.size(), std::size_t(shown.width()) * shown.height() * 4);
    std::size_t differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
      const std::uint8_t* row = shown.constScanLine(y);
      for (int x = 0; x < shown.width(); ++x) {
        const std::size_t i = (std::size_t(y) * shown.width() + x) * 4;
        if (!std::equal(row + x * 4, row + x * 4 + 3, want.data() + i)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0u);
  }
  w.dispatch_mouse_up({gui::MouseButton::Left, {300, 70}});
}

}  // namespace
}  // namespace pivra::shot_picker
