// Selectable labels: the highlight rectangles of a byte range (wrapped lines,
// multi-byte characters, empty and reversed ranges), the one application-wide
// selection made with presses, double presses and drags in a real window,
// Ctrl+C copying exactly the highlighted bytes, and what clears it.

#include "ui/toolkit/selectable.h"

#include <gtest/gtest.h>

#include <QImage>

#include "gui/clipboard.h"
#include "gui/tests/harness.h"

namespace pivra::toolkit::selectable {
namespace {

using gui::Point;

gui::ResolvedText style() {
  gui::ResolvedText s;
  s.size = 16;
  s.line_height = 20;
  return s;
}

struct Quads : ::testing::Test {
  gui::App app;
};

TEST_F(Quads, OneRectanglePerVisualLineAndNoneForTheWrapCharacter) {
  const std::string text = "alpha beta gamma delta";
  auto layout = gui::TextLayout::create(text, style(), 70.f);
  ASSERT_GE(layout->line_count(), 2u);
  const auto quads = selection_quads(*layout, text, 0, text.size());
  ASSERT_EQ(quads.size(), layout->line_count());
  for (std::size_t i = 0; i < quads.size(); ++i) {
    EXPECT_FLOAT_EQ(quads[i].origin.y, 20.f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(quads[i].size.height, 20.f);
    EXPECT_GT(quads[i].size.width, 0.f);
  }
  // The first line ends where its last character ends, before the wrap.
  std::size_t wrap = text.find(' ');
  auto first_end = layout->position_for_index(wrap);
  ASSERT_TRUE(first_end);
  EXPECT_LE(quads[0].right(), first_end->x + 0.01f);

  // A range that stays on one line: its own run only.
  const auto word = selection_quads(*layout, text, 1, 4);
  ASSERT_EQ(word.size(), 1u);
  EXPECT_FLOAT_EQ(word[0].origin.x, layout->position_for_index(1)->x);
  EXPECT_FLOAT_EQ(word[0].right(), layout->position_for_index(4)->x);
}

TEST_F(Quads, RangesThatHighlightNothing) {
  const std::string text = "a\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80" "b";  // aé漢😀b
  auto layout = gui::TextLayout::create(text, style(), std::nullopt);
  struct Row {
    std::size_t start, end;
    std::size_t quads;
  };
  for (const Row& r : {Row{3, 3, 0}, Row{6, 3, 0}, Row{2, 6, 0},  // empty, reversed, inside é
                       Row{1, 7, 0},                              // ends inside the emoji
                       Row{1, 10, 1}, Row{0, text.size(), 1}}) {
    EXPECT_EQ(selection_quads(*layout, text, r.start, r.end).size(), r.quads) << r.start << ".." << r.end;
  }
}

// Labels in a real window: a wrapped one at the top, two that show the same
// text, and a plain box to press outside them.
struct Labels : ::testing::Test {
  gui::App app;
  gui::Window* w = nullptr;
  static constexpr std::string_view kLong = "alpha beta gamma delta";
  static constexpr std::string_view kTwin = "twin";

  void SetUp() override {
    w = &gui::testing::open(app, [](gui::Window&, gui::Context<gui::testing::Harness>&) {
      return gui::div().id("root").size_full().flex_col().bg(gui::rgba(0xFFFFFFFF)).text_color(gui::rgba(0x000000FF)).text_size(16).line_height(20).children([] {
        std::vector<gui::Element> kids;
        kids.push_back(gui::div().id("long").w(70).child(selectable_text(std::string(kLong)).id("long-text")));
        kids.push_back(gui::div().id("twins").flex_row().gap(20)
                           .child(selectable_text(std::string(kTwin)).id("twin-a"))
                           .child(selectable_text(std::string(kTwin)).id("twin-b")));
        kids.push_back(gui::div().id("empty").w(200).h(40));
        return kids;
      }());
    }, {300, 200});
  }
  const gui::Node& node(std::string_view id) { return *w->tree().find(id); }
  // The point just left of byte `i` of a label, in the middle of its line.
  Point at(std::string_view id, std::size_t i) {
    auto p = node(id).text_layout->position_for_index(i);
    EXPECT_TRUE(p);
    return {p->x + 0.5f, p->y + 10};
  }
  void press(Point p, int clicks = 1) {
    w->dispatch_mouse_down({gui::MouseButton::Left, p, clicks, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, p, clicks, {}});
  }
  void drag(Point from, Point to) {
    w->dispatch_mouse_down({gui::MouseButton::Left, from, 1, {}});
    w->dispatch_mouse_move({to, gui::MouseButton::Left, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, to, 1, {}});
  }
  void key(std::string k, gui::Modifiers m = {}) { w->dispatch_key_down({k, m.any() ? "" : k, m}); }
  const LabelSelection* selection() { return app.try_global<LabelSelection>(); }
  // Rows of the label's area that show the highlight colour.
  std::size_t highlighted_pixels(std::string_view id) {
    QImage image = w->grab().convertToFormat(QImage::Format_RGB32);
    const gui::Bounds b = node(id).bounds;
    const double dpr = image.devicePixelRatio();  // the grab's pixels to a point
    std::size_t n = 0;
    for (int y = int(b.top() * dpr); y < int(b.bottom() * dpr); ++y)
      for (int x = int(b.left() * dpr); x < int(b.right() * dpr); ++x) {
        QColor c = image.pixelColor(x, y);
        if (c.blue() > c.red() + 40 && c.blue() > 150) ++n;  // blue over the light window
      }
    return n;
  }
};

TEST_F(Labels, DragAcrossTheWrapHighlightsEachLineAndCopiesExactlyThat) {
  EXPECT_EQ(selection(), nullptr);  // no global before the first press
  drag(at("long-text", 2), at("long-text", 14));
  ASSERT_NE(selection(), nullptr);
  EXPECT_EQ(selection()->anchor, 2u);
  EXPECT_EQ(selection()->head, 14u);
  EXPECT_FALSE(selection()->dragging);  // the release ended the drag
  EXPECT_EQ(selected_label(app), std::string(kLong.substr(2, 12)));
  EXPECT_GT(highlighted_pixels("long-text"), 0u);
  EXPECT_EQ(highlighted_pixels("twin-a"), 0u);

  gui::write_clipboard_text("before");
  key("control", {.control = true});  // Ctrl on its own keeps the selection
  key("c", {.control = true});
  EXPECT_EQ(gui::read_clipboard_text(), std::string(kLong.substr(2, 12)));
  EXPECT_EQ(selected_label(app), std::string(kLong.substr(2, 12)));  // copying keeps it

  // Dragging past the text's end selects to the end.
  drag(at("long-text", 6), {290, 190});
  EXPECT_EQ(selection()->head, kLong.size());
}

TEST_F(Labels, ClicksDoubleClicksAndWhatClearsTheSelection) {
  press(at("long-text", 3));
  EXPECT_EQ(selection()->anchor, 3u);
  EXPECT_EQ(selection()->head, 3u);
  EXPECT_EQ(selected_label(app), std::nullopt);  // a click selects nothing
  gui::write_clipboard_text("kept");
  key("c", {.control = true});
  EXPECT_EQ(gui::read_clipboard_text(), "kept");

  // A double click takes the whole label, and a drag after it changes nothing.
  w->dispatch_mouse_down({gui::MouseButton::Left, at("long-text", 3), 2, {}});
  w->dispatch_mouse_move({at("long-text", 5), gui::MouseButton::Left, {}});
  w->dispatch_mouse_up({gui::MouseButton::Left, at("long-text", 5), 2, {}});
  EXPECT_EQ(selected_label(app), std::string(kLong));

  // Ctrl+V and a plain key clear it; so does a press elsewhere in the window.
  key("v", {.control = true});
  EXPECT_EQ(selected_label(app), std::nullopt);
  press(at("long-text", 0), 2);
  key("a");
  EXPECT_EQ(selected_label(app), std::nullopt);
  press(at("long-text", 0), 2);
  press({100, 150});
  EXPECT_EQ(selected_label(app), std::nullopt);
  EXPECT_TRUE(selection()->text == nullptr || selection()->text->empty());

  clear_label_selection(app);  // on the empty value: stays empty
  EXPECT_EQ(selected_label(app), std::nullopt);

  // Only whole characters are copied: an end inside one gives nothing.
  auto accented = std::make_shared<const std::string>("a\xC3\xA9z");
  struct Row {
    std::size_t anchor, head;
    std::optional<std::string> copied;
  };
  for (const Row& r : {Row{3, 1, "\xC3\xA9"}, Row{0, 2, std::nullopt}, Row{1, 9, std::nullopt}, Row{4, 0, "a\xC3\xA9z"}}) {
    app.set_global(LabelSelection{accented, r.anchor, r.head, false});
    EXPECT_EQ(selected_label(app), r.copied) << r.anchor << ".." << r.head;
  }
}

TEST_F(Labels, LabelsWithOneTextHighlightTogetherAndEitherTakesThePress) {
  press(at("twin-b", 0), 2);
  EXPECT_EQ(selected_label(app), std::string(kTwin));
  EXPECT_GT(highlighted_pixels("twin-a"), 0u);
  EXPECT_GT(highlighted_pixels("twin-b"), 0u);
  // A press on the other twin starts a selection there, which its twin does not clear.
  drag(at("twin-a", 1), at("twin-a", 3));
  EXPECT_EQ(selected_label(app), "wi");
}

}  // namespace
}  // namespace pivra::toolkit::selectable
