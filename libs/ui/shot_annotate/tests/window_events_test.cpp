// The window's keys, text fields and input method, file menu, popovers,
// export dialog and close, driven through its real tree as a user would:
// key presses dispatched to the window, input-method events sent to its
// widget, clicks on the menu's and dialog's elements.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QWidget>

#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "model/annotation/text_layer.h"
#include "ui/shot_annotate/events/canvas_events.h"
#include "ui/shot_annotate/events/file_menu.h"
#include "ui/shot_annotate/events/lifecycle.h"
#include "ui/shot_annotate/events/popovers.h"
#include "ui/shot_annotate/events/text_fields.h"
#include "ui/shot_annotate/export_dialog.h"
#include "ui/shot_annotate/panels/panels.h"
#include "ui/shot_annotate/tests/annotate_window.h"

namespace pivra::shot_annotate {
namespace {

using namespace std::chrono_literals;

gui::Modifiers mods(bool ctrl, bool shift = false, bool super = false) {
  gui::Modifiers m;
  m.control = ctrl;
  m.shift = shift;
  m.super = super;
  return m;
}

// The window drawn, with keys, clicks and input-method events as the desktop sends them.
struct Driven : Window {
  explicit Driven(state::ShotRecord shot = shot_of(1000, 500)) : Window(std::move(shot)) { draw(); }
  gui::Window& win() { return *handle.window(h.app); }
  template <class F>
  void run(F&& fn) {
    Window::run([&](ShotAnnotateView& v, gui::Context<ShotAnnotateView>& cx) {
      fn(v, cx);
      cx.notify();
    });
    draw();
  }
  void draw() {
    for (int i = 0; i < 2; ++i) win().draw();
  }
  void key(std::string name, gui::Modifiers m = {}, std::string text = {}, bool repeat = false) {
    win().dispatch_key_down({std::move(name), std::move(text), m, repeat});
    draw();
  }
  // A printable key: the key listeners pass it on to the input method.
  void type(std::string_view chars) {
    for (char c : chars) key(std::string(1, c), {}, std::string(1, c));
  }
  void compose(QString preedit, QString commit = {}) {
    QInputMethodEvent e(preedit, {});
    if (!commit.isEmpty()) e.setCommitString(commit);
    QCoreApplication::sendEvent(win().qt_widget(), &e);
    draw();
  }
  void click(std::string_view id) {
    const gui::Node* n = win().tree().find(id);
    ASSERT_TRUE(n) << id;
    const gui::Point at = n->bounds.origin + gui::Point{n->bounds.size.width / 2, n->bounds.size.height / 2};
    win().dispatch_mouse_down({gui::MouseButton::Left, at, 1, {}});
    win().dispatch_mouse_up({gui::MouseButton::Left, at, 1, {}});
    draw();
  }
  ShotLayer& layer(std::size_t i) { return const_cast<ShotAnnotateView&>(view()).doc.layers_mut()[i]; }
  void add(ShotLayer l, bool selected = true) {
    run([&](ShotAnnotateView& v, auto&) {
      v.doc.layers_mut().push_back(std::move(l));
      if (selected) v.select_layer(v.doc.layers().size() - 1);
    });
    draw();
  }
  void begin_text(std::string text) {
    ShotLayer t = layer_of(OverlayMode::text, {0.3f, 0.3f}, 0.1f);
    t.layer.content_mut().text = std::move(text);
    add(std::move(t));
    run([&](ShotAnnotateView& v, auto& cx) { v.begin_text_edit(v.doc.layers().size() - 1, cx); });
    draw();
  }
};

// ---- keys

TEST(AnnotateKeysTest, ToolLettersSelectTheirToolWhateverTheShiftAndOnlyWithoutCtrlOrSuper) {
  struct Case {
    std::string key;
    gui::Modifiers m;
    AnnotateTool tool;
  } const cases[] = {
      {"a", {}, AnnotateTool::Arrow},         {"A", mods(false, true), AnnotateTool::Arrow},
      {"r", {}, AnnotateTool::Rectangle},     {"e", {}, AnnotateTool::Ellipse},
      {"p", {}, AnnotateTool::Polygon},       {"h", {}, AnnotateTool::Highlighter},
      {"o", {}, AnnotateTool::Spotlight},     {"g", {}, AnnotateTool::Mosaic},
      {"t", {}, AnnotateTool::Text},          {"b", {}, AnnotateTool::Step},
      {"d", {}, AnnotateTool::Pen},           {"m", {}, AnnotateTool::Magnifier},
      {"v", {}, AnnotateTool::Select},
      // Super+A is no tool; neither are letters outside the table.
      {"a", mods(false, false, true), AnnotateTool::Rectangle}, {"k", {}, AnnotateTool::Rectangle},
  };
  for (const Case& c : cases) {
    Driven w;
    w.run([](ShotAnnotateView& v, auto& cx) { v.select_tool(std::uint8_t(AnnotateTool::Rectangle), cx); });
    w.key(c.key, c.m, c.key);
    EXPECT_EQ(w.view().tool, std::uint8_t(c.tool)) << c.key;
  }
}

TEST(AnnotateKeysTest, CtrlCCopiesTheTextBeingTypedTheImageOtherwiseAndTheLayersWithShift) {
  {  // Editing: the field's selection goes to the clipboard as text; no image work starts.
    Driven w;
    w.begin_text("Hello there");
    w.key("a", mods(true));
    w.key("c", mods(true));
    EXPECT_EQ(gui::read_clipboard_text(), "Hello there");
    EXPECT_FALSE(w.view().busy);
    EXPECT_TRUE(w.view().text_edit);
  }
  {  // Nothing edited: the flattened image goes to the clipboard as PNG.
    Driven w;
    w.add(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.2f));
    gui::write_clipboard({gui::ClipboardEntry::text("before")});
    w.key("c", mods(true));
    EXPECT_TRUE(w.view().busy);
    ASSERT_TRUE(w.h.app.run_until([&] { return !w.view().busy; }, 30s));
    const auto entries = gui::read_clipboard();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].mime, "image/png");
    EXPECT_EQ(w.h.state.read(w.h.app)->settings.screenshot.annotate_done_action, settings::AnnotateDoneAction::copy);
  }
  {  // With Shift: the selected layers, which Ctrl+V pastes back.
    Driven w;
    w.add(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.2f));
    w.key("c", mods(true, true));
    EXPECT_FALSE(w.view().busy);
    // Ctrl+V takes a picture on the clipboard as an image overlay first: hold text there.
    gui::write_clipboard({gui::ClipboardEntry::text("no picture")});
    w.key("v", mods(true));
    EXPECT_EQ(w.view().doc.layers().size(), 2u);
  }
}

TEST(AnnotateKeysTest, DeleteRemovesTheSelectionAndArrowsWithoutAnOverlayAreNotTaken) {
  Driven w;
  w.add(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.2f));
  const auto before = w.view().doc.layers()[0].layer.center;
  for (const char* arrow : {"left", "up"}) {
    w.key(arrow);
    w.key(arrow, mods(false, true));
  }
  EXPECT_EQ(w.view().doc.layers()[0].layer.center, before);
  w.key("backspace");
  EXPECT_TRUE(w.view().doc.layers().empty());
  w.key("z", mods(true));
  EXPECT_EQ(w.view().doc.layers().size(), 1u);
  w.key("z", mods(true, true));
  EXPECT_TRUE(w.view().doc.layers().empty());
}

TEST(AnnotateKeysTest, EscapeEndsTheEditThenClosesTheMenuThenDeselects) {
  Driven w;
  w.begin_text("Note");
  w.run([](ShotAnnotateView& v, auto&) { v.open_popover = std::uint8_t(OpenMenu::FileMenu); });
  w.key("escape");  // the edit first (the text was not the placeholder: the layer stays)
  EXPECT_FALSE(w.view().text_edit);
  EXPECT_EQ(w.view().open_popover, std::uint8_t(OpenMenu::FileMenu));
  EXPECT_TRUE(w.view().selected_layer);
  w.key("esc");  // then the menu, leaving the selection
  EXPECT_EQ(w.view().open_popover, std::uint8_t(OpenMenu::None));
  EXPECT_TRUE(w.view().selected_layer);
  w.key("escape");  // then the selection
  EXPECT_FALSE(w.view().selected_layer);
  EXPECT_EQ(w.view().doc.layers().size(), 1u);
}

TEST(AnnotateKeysTest, TheExportDialogTakesEveryKeyAndOnlyEscapeAndReturnAct) {
  Driven w;
  w.run([](ShotAnnotateView& v, auto& cx) { v.copy_or_open_export(true, cx); });
  w.key("w", mods(true));  // no close
  w.key("r");              // no tool
  EXPECT_TRUE(w.view().export_dialog_open);
  EXPECT_FALSE(w.view().closing);
  EXPECT_EQ(w.view().tool, std::uint8_t(AnnotateTool::Select));
  w.key("esc");
  EXPECT_FALSE(w.view().export_dialog_open);
}

// ---- the text fields

TEST(AnnotateFieldsTest, TheNumberFieldsTakeDigitsWithinTheirLengthAndOnlyTheImageSizeTakesAPoint) {
  struct Case {
    bool output;
    std::string typed, kept;
  } const cases[] = {
      {true, "12.5", "125"},     {true, "123456", "12345"},  // five digits, no point
      {false, "12.5", "12.5"},   {false, "1234567", "123456"},  // six characters, the point among them
      {false, "9x9", "99"},
  };
  for (const Case& c : cases) {
    Driven w;
    w.run([&](ShotAnnotateView& v, auto& cx) {
      if (c.output) begin_output_size_edit(v, 0, cx);
      v.field_selection = {0, 0};
    });
    if (!c.output) w.run([](ShotAnnotateView& v, auto&) { v.crop_size_edit = std::string(); });
    for (char ch : c.typed) w.key(std::string(1, ch), {}, std::string(1, ch));
    const auto& field = c.output ? w.view().number_field : w.view().crop_size_edit;
    ASSERT_TRUE(field) << c.typed;
    EXPECT_EQ(*field, c.kept) << c.typed;
    EXPECT_EQ(w.view().tool, std::uint8_t(AnnotateTool::Select)) << "letters are not tools while typing";
  }
}

TEST(AnnotateFieldsTest, ReturnInTheOutputSizeCommitsOnlyItAndEscapeDropsBothNumberFields) {
  Driven w;
  w.run([](ShotAnnotateView& v, auto& cx) { begin_output_size_edit(v, 0, cx); });
  w.type("1920");
  w.key("enter");
  EXPECT_EQ(w.view().out_size, (OutSize{1920, 0}));
  EXPECT_FALSE(w.view().number_field);
  // Escape drops what both fields hold, committing neither.
  w.run([](ShotAnnotateView& v, auto& cx) {
    begin_output_size_edit(v, 1, cx);
    v.crop_size_edit = "50";
  });
  w.type("99");
  w.key("escape");
  EXPECT_FALSE(w.view().number_field);
  EXPECT_FALSE(w.view().crop_size_edit);
  EXPECT_EQ(w.view().out_size, (OutSize{1920, 0}));
  // The width is capped at 16384.
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.number_field = "99999";
    v.out_size_axis = 0;
    v.commit_number_field(cx);
  });
  EXPECT_EQ(w.view().out_size, (OutSize{16384, 0}));
}

TEST(AnnotateFieldsTest, EscapeInTheWatermarkTextKeepsWhatWasTyped) {
  Driven w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.ensure_watermark(cx);
    v.watermark->text.clear();
    v.watermark_editing = true;
    v.field_selection = {0, 0};
  });
  w.type("Draft");
  w.key("backspace");
  w.key("escape");
  EXPECT_FALSE(w.view().watermark_editing);
  ASSERT_TRUE(w.view().watermark);
  EXPECT_EQ(w.view().watermark->text, "Draf");
}

TEST(AnnotateFieldsTest, TypedTextReachesTheLayerThroughTheInputMethodAndBackspaceFirstEndsAComposition) {
  Driven w;
  w.begin_text("");
  w.type("Hi ");
  EXPECT_EQ(w.view().text_edit->text, "Hi ");
  // Composing shows in the layer; Backspace only ends the composition, the next one deletes.
  w.compose("ni");
  EXPECT_EQ(w.view().text_edit->text, "Hi ni");
  ASSERT_TRUE(w.view().text_edit->marked);
  w.key("backspace");
  EXPECT_FALSE(w.view().text_edit->marked);
  EXPECT_EQ(w.view().text_edit->text, "Hi ni");
  w.key("backspace");
  EXPECT_EQ(w.view().text_edit->text, "Hi n");
  // A committed composition replaces the composed text, not what came before it.
  w.compose("zh");
  w.compose("", "中");
  EXPECT_EQ(w.view().text_edit->text, "Hi n中");
  EXPECT_FALSE(w.view().text_edit->marked);
  w.key("enter");
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().text, "Hi n中");
}

TEST(AnnotateFieldsTest, ANewTextLayerStartsAtTheClickAndTheTypedTextRunsOnFromThere) {
  Driven w;
  w.key("t");
  const auto shown = w.view().canvas_image_rect();
  ASSERT_TRUE(shown);
  // At image pixel (400, 300) of the 1000 × 500 canvas.
  const gui::Point click{shown->origin.x + 0.4f * shown->size.width, shown->origin.y + 0.6f * shown->size.height};
  w.win().dispatch_mouse_down({gui::MouseButton::Left, click, 1, {}});
  w.win().dispatch_mouse_up({gui::MouseButton::Left, click, 1, {}});
  w.draw();
  ASSERT_TRUE(w.view().text_edit);
  w.type("Hello");
  w.key("enter");
  ASSERT_EQ(w.view().doc.layers().size(), 1u);
  const auto box = text_box_px(w.view().doc.layers()[0].layer, 1000, 500);
  EXPECT_NEAR(box.x, 400, 3);
  EXPECT_NEAR(box.y, 300, 3);
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().text, "Hello");
}

// A selected text pulls a speech bubble's tail from a side of its box, with
// the select tool or the text tool; each pull is one undo step, and a tail
// dragged back into the box is taken away.
TEST(AnnotateFieldsTest, ASideOfTheSelectedTextPullsABubbleTailThatABoxDropRemoves) {
  for (const char* tool : {"v", "t"}) {
    SCOPED_TRACE(tool);
    Driven w;
    w.key("t");
    const auto shown = w.view().canvas_image_rect();
    ASSERT_TRUE(shown);
    const auto view_of = [&](float x, float y) {
      return gui::Point{shown->origin.x + x * shown->size.width, shown->origin.y + y * shown->size.height};
    };
    const gui::Point click = view_of(0.4f, 0.4f);
    w.win().dispatch_mouse_down({gui::MouseButton::Left, click, 1, {}});
    w.win().dispatch_mouse_up({gui::MouseButton::Left, click, 1, {}});
    w.type("Hello");
    w.key("enter");
    ASSERT_EQ(w.view().doc.layers().size(), 1u);
    w.run([](ShotAnnotateView& v, auto&) { v.select_layer(0); });
    w.key(tool);
    w.run([](ShotAnnotateView& v, auto&) { v.select_layer(0); });
    w.draw();
    // The handles are in the canvas's own points; presses come in the window's.
    const gui::Point image_origin = w.view().image_to_view({0, 0}), window_origin = view_of(0, 0);
    const auto in_window = [&](gui::Point p) {
      return gui::Point{p.x - image_origin.x + window_origin.x, p.y - image_origin.y + window_origin.y};
    };
    const std::vector<gui::Point> sides = w.view().text_bubble_handles(0);
    ASSERT_EQ(sides.size(), 4u);
    EXPECT_TRUE(w.view().hit_text_bubble_tail(sides[2]));
    EXPECT_FALSE(w.view().hit_text_bubble_tail({sides[2].x, sides[2].y + 40}));
    // From the bottom side down to 80 % of the height: the tail points there.
    const std::size_t undo = w.view().undo_stack.size();
    const gui::Point to = view_of(0.45f, 0.8f);
    w.win().dispatch_mouse_down({gui::MouseButton::Left, in_window(sides[2]), 1, {}});
    ASSERT_TRUE(w.view().drag);
    EXPECT_EQ(w.view().drag->kind, CanvasDrag::Kind::BubbleTail);
    w.win().dispatch_mouse_move({to, gui::MouseButton::Left, {}});
    w.win().dispatch_mouse_up({gui::MouseButton::Left, to, 1, {}});
    ASSERT_EQ(w.view().doc.layers().size(), 1u) << "the press made no new text";
    const auto& tail = w.view().doc.layers()[0].layer.view().text_tail;
    ASSERT_TRUE(tail);
    EXPECT_NEAR((*tail)[0], 0.45f, 0.01f);
    EXPECT_NEAR((*tail)[1], 0.8f, 0.01f);
    EXPECT_TRUE(text_bubble_pts_on_canvas(w.view().doc.layers()[0].layer, 1000, 500));
    EXPECT_EQ(w.view().undo_stack.size(), undo + 1);
    // The tail's own point is a handle too: dropped inside the box, it goes.
    w.draw();
    const gui::Point tip = view_of((*tail)[0], (*tail)[1]);
    const std::vector<gui::Point> now = w.view().text_bubble_handles(0);
    const gui::Point inside = in_window({(now[1].x + now[3].x) / 2, (now[0].y + now[2].y) / 2});
    w.win().dispatch_mouse_down({gui::MouseButton::Left, tip, 1, {}});
    w.win().dispatch_mouse_move({inside, gui::MouseButton::Left, {}});
    w.win().dispatch_mouse_up({gui::MouseButton::Left, inside, 1, {}});
    EXPECT_FALSE(w.view().doc.layers()[0].layer.view().text_tail);
    EXPECT_EQ(w.view().undo_stack.size(), undo + 2);
  }
}

// A shape pressed on the canvas follows the pointer past the canvas's edge
// (over the side panel) and back, and ends where it is let go out there;
// a move over the panel with no gesture leaves the canvas as it was.
TEST(AnnotateCanvasTest, AShapeDrawnPastTheCanvasEdgeFollowsThePointerThere) {
  for (const char* tool : {"a", "r", "d"}) {
    SCOPED_TRACE(tool);
    Driven w;
    const auto canvas = w.view().read_canvas_bounds();
    ASSERT_TRUE(canvas);
    const float y = canvas->origin.y + canvas->size.height / 2;
    const gui::Point press{canvas->origin.x + canvas->size.width / 2, y};
    const gui::Point past{canvas->origin.x + canvas->size.width + 60, y + 20};
    ASSERT_LT(past.x, w.win().viewport_size().width) << "the panel lies right of the canvas";
    w.key(tool);
    w.win().dispatch_mouse_down({gui::MouseButton::Left, press, 1, {}});
    ASSERT_TRUE(w.view().drag);
    w.win().dispatch_mouse_move({past, gui::MouseButton::Left, {}});
    const overlay::Point out_there = w.view().view_to_image(stage_point(w.view(), past));
    EXPECT_NEAR(w.view().drag->current[0], out_there[0], 1e-4f) << "the move over the panel reached the shape";
    EXPECT_NEAR(w.view().drag->current[1], out_there[1], 1e-4f);
    w.win().dispatch_mouse_up({gui::MouseButton::Left, past, 1, {}});
    EXPECT_FALSE(w.view().drag) << "let go over the panel, the shape is done";
    EXPECT_EQ(w.view().doc.layers().size(), 1u);
    const auto hover_before = w.view().hover_point;
    w.win().dispatch_mouse_move({{past.x + 5, past.y}, std::nullopt, {}});
    EXPECT_EQ(w.view().hover_point, hover_before) << "a plain move off the canvas is not the canvas's";
  }
}

TEST(AnnotateFieldsTest, EachFieldKeepsItsLengthLimitWhateverTheInputMethodSends) {
  const std::string long_text(300, '7');
  struct Case {
    const char* field;
    std::function<void(ShotAnnotateView&, AnnotateContext&)> begin;
    std::function<std::string(const ShotAnnotateView&)> text;
    std::size_t limit;
  } const cases[] = {
      {"text layer", [](ShotAnnotateView& v, AnnotateContext& cx) {
         ShotLayer t = layer_of(OverlayMode::text, {0.5f, 0.5f}, 0.1f);
         v.doc.layers_mut().push_back(t);
         v.begin_text_edit(0, cx);
         v.text_edit->text.clear();
         v.field_selection = {0, 0};
       }, [](const ShotAnnotateView& v) { std::string t = v.text_edit->text; std::erase(t, '\n'); return t; },
       kTextLayerLimit},
      {"step label", [](ShotAnnotateView& v, AnnotateContext&) { v.step_label_edit = std::string(); },
       [](const ShotAnnotateView& v) { return *v.step_label_edit; }, kStepLabelLimit},
      {"preset name", [](ShotAnnotateView& v, AnnotateContext&) {
         v.preset_name_editing = true;
         v.preset_name_input.clear();
       }, [](const ShotAnnotateView& v) { return v.preset_name_input; }, kPresetNameLimit},
      {"watermark", [](ShotAnnotateView& v, AnnotateContext& cx) {
         v.ensure_watermark(cx);
         v.watermark->text.clear();
         v.watermark_editing = true;
       }, [](const ShotAnnotateView& v) { return v.watermark->text; }, kWatermarkLimit},
      {"image size", [](ShotAnnotateView& v, AnnotateContext&) { v.crop_size_edit = std::string(); },
       [](const ShotAnnotateView& v) { return *v.crop_size_edit; }, kImageSizeLimit},
  };
  for (const Case& c : cases) {
    Driven w;
    w.run([&](ShotAnnotateView& v, auto& cx) { c.begin(v, cx); });
    w.compose("", QString::fromStdString(long_text.substr(0, 150)));
    w.compose("", QString::fromStdString(long_text.substr(0, 150)));
    const std::string text = c.text(w.view());
    EXPECT_EQ(text.size(), c.limit) << c.field;
  }
}

TEST(AnnotateFieldsTest, TheInputMethodFindsNoFieldForAWatermarkFlagWithoutAWatermarkNorForTheOutputSize) {
  Driven w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.watermark.reset();
    v.watermark_editing = true;
    begin_output_size_edit(v, 0, cx);
  });
  w.compose("", "42");
  EXPECT_FALSE(w.view().watermark);
  EXPECT_EQ(*w.view().number_field, "");
  w.handle.update(w.h.app, [](ShotAnnotateView& v, gui::Window& win, auto& cx) {
    EXPECT_FALSE(v.character_index_for_point({5, 5}, win, cx));
  });
}

TEST(AnnotateFieldsTest, ClicksInAFieldPlaceTheCaretSelectAWordOrEverything) {
  Driven w;
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.preset_name_editing = true;
    v.preset_name_input = "Sunset glow";
    on_field_mouse_down(v, v.preset_name_input, 8, 2, cx);  // a double click: the word
  });
  EXPECT_EQ((std::pair{w.view().field_selection.anchor, w.view().field_selection.caret}), (std::pair{7ul, 11ul}));
  w.run([](ShotAnnotateView& v, auto& cx) { on_field_mouse_drag(v, v.preset_name_input, 2, cx); });
  EXPECT_EQ(w.view().field_selection.anchor, 7u) << "a drag after a double click does not extend";
  w.run([](ShotAnnotateView& v, auto& cx) { on_field_mouse_down(v, v.preset_name_input, 3, 3, cx); });
  EXPECT_EQ((std::pair{w.view().field_selection.anchor, w.view().field_selection.caret}), (std::pair{0ul, 11ul}));
  // The input method reads the caret, whatever the point.
  w.run([](ShotAnnotateView& v, auto& cx) { on_field_mouse_down(v, v.preset_name_input, 4, 1, cx); });
  w.handle.update(w.h.app, [](ShotAnnotateView& v, gui::Window& win, auto& cx) {
    EXPECT_EQ(v.character_index_for_point({900, 900}, win, cx), 4u);
  });
}

// ---- popovers, the file menu and the export dialog

TEST(AnnotatePopoversTest, StepStartStaysWithin1To99WithoutAnUndoStepAtTheLimits) {
  Driven w;
  for (std::uint32_t start : {1u, 99u}) {
    w.run([&](ShotAnnotateView& v, auto& cx) {
      v.doc.step_start = start;
      const std::size_t undo = v.undo_stack.size();
      start == 1 ? on_step_start_dec(v, cx) : on_step_start_inc(v, cx);
      EXPECT_EQ(v.undo_stack.size(), undo);
      EXPECT_EQ(v.doc.step_start, start);
    });
  }
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.doc.step_start = 5;
    on_step_start_dec(v, cx);
    EXPECT_EQ(v.doc.step_start, 4u);
    const std::size_t undo = v.undo_stack.size();
    on_step_format_pick(v, v.doc.step_format, cx);  // the numbering in use
    EXPECT_EQ(v.undo_stack.size(), undo);
  });
}

TEST(AnnotateFileMenuTest, TheMenuButtonTogglesItsSixRowsAndEachRowClosesIt) {
  Driven w;
  // Opening the menu closes the presets popover (a click on the window
  // first meets the popover's dismiss layer, so the toggle is called here).
  w.run([](ShotAnnotateView& v, auto& cx) {
    v.preset_menu_open = true;
    toggle_file_menu(v, cx);
  });
  EXPECT_FALSE(w.view().preset_menu_open);
  w.run([](ShotAnnotateView& v, auto& cx) { toggle_file_menu(v, cx); });
  w.click("shot-annotate-file-menu");
  EXPECT_EQ(w.view().open_popover, std::uint8_t(OpenMenu::FileMenu));
  for (const char* row : {"shot-file-open", "shot-file-export", "shot-file-save", "shot-file-copy", "shot-file-share",
                          "shot-file-close"})
    EXPECT_TRUE(w.win().tree().find(row)) << row;
  ASSERT_TRUE(w.win().tree().find("shot-file-share") && w.win().tree().find("shot-annotate-file-pop"));
  EXPECT_EQ(w.win().tree().find("shot-file-share")->children.size(), 2u) << "no shortcut beside Share";
  // Each row spans the popup: its label on one line.
  EXPECT_NEAR(w.win().tree().find("shot-annotate-file-pop")->bounds.size.width, 200, 1);
  EXPECT_GT(w.win().tree().find("shot-file-export")->bounds.size.width, 180);
  EXPECT_LT(w.win().tree().find("shot-file-export")->bounds.size.height, 40);
  EXPECT_GE(w.win().tree().find("shot-file-export")->bounds.origin.y,
            w.win().tree().find("shot-file-open")->bounds.origin.y + 32) << "one row under the other";
  w.click("shot-annotate-file-menu");
  EXPECT_EQ(w.view().open_popover, std::uint8_t(OpenMenu::None));
  // Export opens the dialog and closes the menu.
  w.click("shot-annotate-file-menu");
  w.click("shot-file-export");
  EXPECT_EQ(w.view().open_popover, std::uint8_t(OpenMenu::None));
  EXPECT_TRUE(w.view().export_dialog_open);
}

TEST(AnnotateFileMenuTest, ShareWhileTypingCommitsTheTextAndABusyWindowOnlyClosesTheMenu) {
  Driven w;
  w.begin_text("");
  w.type("Shared");
  w.click("shot-annotate-file-menu");
  w.click("shot-file-share");
  EXPECT_FALSE(w.view().text_edit);
  EXPECT_EQ(w.view().doc.layers()[0].layer.view().text, "Shared");
  EXPECT_TRUE(w.view().busy);
  w.run([](ShotAnnotateView& v, auto&) { v.open_popover = std::uint8_t(OpenMenu::FileMenu); });
  w.click("shot-file-share");  // busy: nothing starts
  EXPECT_EQ(w.view().open_popover, std::uint8_t(OpenMenu::None));
  ASSERT_TRUE(w.h.app.run_until([&] { return !w.view().busy; }, 30s));
}

TEST(AnnotateExportDialogTest, TheSizeLineFollowsTurnPaddingOutputSizeAndScale) {
  struct Case {
    std::uint32_t w, h;
    std::uint16_t rotate;
    std::optional<float> padding;
    std::optional<OutSize> out;
    std::optional<std::uint8_t> pct;
    OutSize shown;
  } const cases[] = {
      {1200, 800, 90, {}, {}, {}, {800, 1200}},
      {1200, 800, 90, {}, {}, 25, {200, 300}},
      {3, 3, 0, {}, {}, 50, {2, 2}},
      {1, 1, 0, {}, {}, 25, {1, 1}},
      {800, 600, 0, 0.1f, {}, {}, {1000, 750}},
      {800, 600, 0, 0.45f, {}, {}, {4001, 3001}},
      {800, 600, 0, 0.1f, OutSize{1920, 0}, {}, {1920, 1440}},
  };
  for (const Case& c : cases) {
    Driven w(shot_of(c.w, c.h));
    w.run([&](ShotAnnotateView& v, auto&) {
      v.transform.rotate = c.rotate;
      if (c.padding) {
        v.background = screenshot::BackgroundStyle{};
        v.background->padding = *c.padding;
      }
      v.out_size = c.out;
      v.export_scaled = c.pct.has_value();
      v.export_scale_pct = c.pct.value_or(100);
    });
    EXPECT_EQ(export_output_size(w.view()), c.shown) << c.w << "x" << c.h;
  }
}

TEST(AnnotateExportDialogTest, ChoicesAndSlidersSetTheViewAndTheScrimClosesIt) {
  Driven w;
  w.run([](ShotAnnotateView& v, auto& cx) { v.copy_or_open_export(true, cx); });
  ASSERT_TRUE(w.win().tree().find("shot-export-dialog"));
  EXPECT_FALSE(w.win().tree().find("shot-export-fmt-3")) << "GIF needs image overlays";
  w.click("shot-export-fmt-2");
  EXPECT_EQ(w.view().export_format, std::uint8_t(settings::ShotExportFormat::jpeg));
  for (const auto& [at, quality] : {std::pair{0.0f, 40}, std::pair{0.999f, 100}, std::pair{0.25f, 55}}) {
    const gui::Node* slider = w.win().tree().find("shot-export-quality");
    ASSERT_TRUE(slider);
    const gui::Point p{slider->bounds.origin.x + at * slider->bounds.size.width, slider->bounds.origin.y + 12};
    w.win().dispatch_mouse_down({gui::MouseButton::Left, p, 1, {}});
    w.win().dispatch_mouse_up({gui::MouseButton::Left, p, 1, {}});
    w.draw();
    EXPECT_EQ(w.view().export_jpeg_quality, quality) << at;
  }
  w.click("shot-export-size-mode-1");
  w.click("chip-shot-export-pct-75");
  EXPECT_TRUE(w.view().export_scaled);
  EXPECT_EQ(w.view().export_scale_pct, 75);
  // A press on the card keeps it; one on the dimmed area closes it.
  w.click("shot-export-dialog");
  EXPECT_TRUE(w.view().export_dialog_open);
  w.win().dispatch_mouse_down({gui::MouseButton::Left, {10, w.win().viewport_size().height - 10}, 1, {}});
  w.draw();
  EXPECT_FALSE(w.view().export_dialog_open);
}

// Picking a format or a size neither grows nor shrinks the card (JPEG
// brings its quality slider, Scaled its percent chips): the toggles and the
// Export button stay where they were, under the pointer.
TEST(AnnotateExportDialogTest, PickingAFormatOrASizeKeepsTheCardAndItsButtonsInPlace) {
  Driven w;
  w.run([](ShotAnnotateView& v, auto& cx) { v.copy_or_open_export(true, cx); });
  w.draw();
  const auto bounds_of = [&](const char* id) {
    const gui::Node* n = w.win().tree().find(id);
    return n ? std::optional(n->bounds) : std::nullopt;
  };
  const auto card = bounds_of("shot-export-dialog"), go = bounds_of("shot-export-go");
  ASSERT_TRUE(card && go);
  for (const char* choice : {"shot-export-fmt-2", "shot-export-fmt-1", "shot-export-fmt-2", "shot-export-fmt-0",
                             "shot-export-size-mode-1", "shot-export-size-mode-0"}) {
    SCOPED_TRACE(choice);
    w.click(choice);
    EXPECT_EQ(bounds_of("shot-export-dialog"), card);
    EXPECT_EQ(bounds_of("shot-export-go"), go);
  }
}

// ---- the close

TEST(AnnotateCloseTest, CopyOnCloseSkipsPlainShotsAndCountsATurnOnlyOnRelease) {
  struct Case {
    const char* what;
    std::function<void(ShotAnnotateView&)> edit;
    bool plain_for_close, plain_for_release;
  } const cases[] = {
      {"nothing", [](ShotAnnotateView&) {}, true, true},
      {"a background fill", [](ShotAnnotateView& v) { v.background = screenshot::BackgroundStyle{}; }, true, true},
      {"a turn", [](ShotAnnotateView& v) { v.transform.rotate = 90; }, true, false},
      {"a layer", [](ShotAnnotateView& v) { v.doc.layers_mut().push_back(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.1f)); },
       false, false},
      {"rounded corners", [](ShotAnnotateView& v) { v.canvas_radius = 0.5f; }, false, false},
  };
  for (const Case& c : cases) {
    Driven w;
    w.run([&](ShotAnnotateView& v, auto&) { c.edit(v); });
    EXPECT_EQ(annotate_is_plain(w.view(), false), c.plain_for_close) << c.what;
    EXPECT_EQ(annotate_is_plain(w.view(), true), c.plain_for_release) << c.what;
  }
}

TEST(AnnotateCloseTest, ClosingWithCopyOnCloseLeavesTheFlattenedImageOnTheClipboard) {
  Driven w;
  w.h.update([](state::AppState& s, auto&) { s.settings.screenshot.auto_copy_on_annotate_close = true; });
  w.add(layer_of(OverlayMode::box, {0.5f, 0.5f}, 0.2f));
  const auto expected = ShotAnnotateView::flatten_png_job(w.view().flatten_input());
  ASSERT_TRUE(expected);
  gui::write_clipboard({gui::ClipboardEntry::text("before")});
  w.key("w", mods(true));
  EXPECT_TRUE(w.view().closing);
  ASSERT_TRUE(w.h.app.run_until([&] {
    const auto e = gui::read_clipboard();
    return !e.empty() && e[0].mime == "image/png";
  }, 30s));
  EXPECT_EQ(gui::read_clipboard()[0].bytes, *expected);
}

TEST(AnnotateLifecycleTest, TwoQuickCanvasChangesShowOnlyTheSecond) {
  Driven w;
  auto pixels = [](std::uint32_t width, std::uint32_t height) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::size_t(width) * height * 4, 0x80);
  };
  w.run([&](ShotAnnotateView& v, auto& cx) {
    v.background = screenshot::BackgroundStyle{};
    v.background->padding = 0.1f;
    v.compose_preview(cx);  // the worker composes the first canvas
    v.replace_shot_pixels(pixels(600, 300), 600, 300, {0, 0, 600, 300}, cx);
    v.replace_shot_pixels(pixels(300, 600), 300, 600, {0, 0, 300, 600}, cx);
  });
  ASSERT_TRUE(w.h.app.run_until([&] {
    w.draw();
    return !w.view().compose_running && !w.view().compose_dirty && w.view().compose_frame;
  }, 30s));
  // Portrait: the frame is of the second canvas, never of the first or the opening one.
  const auto& frame = *w.view().compose_frame;
  EXPECT_GT(frame.height, frame.width);
}

}  // namespace
}  // namespace pivra::shot_annotate
