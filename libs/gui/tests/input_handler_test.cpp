#include "gui/input_handler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QRectF>
#include <QWidget>

#include "gui/element.h"
#include "gui/window.h"

namespace pivra::gui {
namespace {

TEST(Utf16, OffsetsOfTextWithACharacterAboveTheBasicPlane) {
  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b";  // a, U+1F600, b
  EXPECT_EQ(utf16_length(text), 4u);
  const std::pair<std::size_t, std::size_t> to_bytes[] = {{0, 0}, {1, 1}, {2, 5},
                                                          {3, 5}, {4, 6}, {9, 6}};
  for (auto [u16, byte] : to_bytes) EXPECT_EQ(utf8_offset_of_utf16(text, u16), byte) << u16;
  const std::pair<std::size_t, std::size_t> to_units[] = {{0, 0}, {1, 1}, {5, 3}, {6, 4}, {60, 4}};
  for (auto [byte, u16] : to_units) EXPECT_EQ(utf16_offset_of_utf8(text, byte), u16) << byte;
  EXPECT_EQ(utf16_length("\xE4\xBD\xA0"), 1u);  // 你
}

// A one-line field that keeps its caret and composition in bytes and
// answers the protocol in UTF-16 units.
struct FieldView {
  FocusHandle focus;
  std::string text;
  std::size_t caret = 0;
  std::optional<std::pair<std::size_t, std::size_t>> marked;
  std::optional<Utf16Range> last_ime_caret;

  Element render(Window&, Context<FieldView>& cx) {
    auto weak = cx.weak_entity();
    return div().id("root").size_full().child(
        div().id("field").absolute().left(10).top(30).w(120).h(24).track_focus(focus).child(
            canvas([](Bounds, CanvasPainter&) {},
                   [weak, f = focus](Bounds b, Window& w, App&) {
                     w.handle_input(f, std::make_shared<ElementInputHandler<FieldView>>(weak, b));
                   })
                .size_full()));
  }

  Utf16Range units(std::size_t a, std::size_t b) const {
    return {utf16_offset_of_utf8(text, a), utf16_offset_of_utf8(text, b)};
  }
  std::optional<std::string> text_for_range(Utf16Range r, std::optional<Utf16Range>& adjusted,
                                            Window&, Context<FieldView>&) {
    if (r.end < r.start) return std::nullopt;
    std::size_t a = utf8_offset_of_utf16(text, r.start), b = utf8_offset_of_utf16(text, r.end);
    adjusted = units(a, b);
    return text.substr(a, b - a);
  }
  std::optional<Utf16Selection> selected_text_range(Window&, Context<FieldView>&) {
    return Utf16Selection{units(caret, caret), false};
  }
  std::optional<Utf16Range> marked_text_range(Window&, Context<FieldView>&) {
    if (!marked) return std::nullopt;
    return units(marked->first, marked->second);
  }
  void unmark_text(Window&, Context<FieldView>&) { marked.reset(); }
  void replace(std::optional<Utf16Range> r, std::string_view t, bool mark, Context<FieldView>& cx) {
    std::size_t a = caret, b = caret;
    if (r) {
      a = utf8_offset_of_utf16(text, r->start);
      b = utf8_offset_of_utf16(text, r->end);
    } else if (marked) {
      std::tie(a, b) = *marked;
    }
    text.replace(a, b - a, t);
    caret = a + t.size();
    marked = mark && !t.empty() ? std::optional(std::pair(a, caret)) : std::nullopt;
    cx.notify();
  }
  void replace_text_in_range(std::optional<Utf16Range> r, std::string_view t, Window&,
                             Context<FieldView>& cx) {
    replace(r, t, false, cx);
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view t,
                                      std::optional<Utf16Range> sel, Window&,
                                      Context<FieldView>& cx) {
    replace(r, t, true, cx);
    last_ime_caret = sel;
  }
  std::optional<Bounds> bounds_for_range(Utf16Range, Bounds element, Window&, Context<FieldView>&) {
    return element;
  }
  std::optional<std::size_t> character_index_for_point(Point, Window&, Context<FieldView>&) {
    return utf16_offset_of_utf8(text, caret);
  }
};

struct InputMethod : ::testing::Test {
  App app;
  Window* w = nullptr;
  std::optional<Entity<FieldView>> view;

  void SetUp() override {
    WindowOptions o;
    o.size = {200, 100};
    auto h = open_window<FieldView>(app, o, [](Window&, App& a) {
      return a.new_entity<FieldView>([] { return FieldView{}; });
    });
    ASSERT_TRUE(h);
    w = h->window(app);
    view = h->root(app);
    w->focus(field().focus);
    w->draw();
  }
  const FieldView& field() { return *view->read(app); }
  void send(QString preedit, QString commit, std::optional<int> cursor = std::nullopt,
            int repl_start = 0, int repl_len = 0) {
    QList<QInputMethodEvent::Attribute> attrs;
    if (cursor) attrs.append({QInputMethodEvent::Cursor, *cursor, 1, QVariant()});
    QInputMethodEvent e(preedit, attrs);
    if (!commit.isEmpty() || repl_len) e.setCommitString(commit, repl_start, repl_len);
    QCoreApplication::sendEvent(w->qt_widget(), &e);
  }
  QVariant query(Qt::InputMethodQuery q) { return w->qt_widget()->inputMethodQuery(q); }
  std::optional<Utf16Range> marked() {
    auto* h = w->input_handler();
    return h ? h->marked_text_range(*w, app) : std::nullopt;
  }
};

TEST_F(InputMethod, CompositionThenCommitWithUtf16Offsets) {
  send("", "a");
  EXPECT_EQ(field().text, "a");

  send("ni", "", 2);  // composing: marked after the letter
  EXPECT_EQ(field().text, "ani");
  EXPECT_EQ(marked(), (Utf16Range{1, 3}));
  EXPECT_EQ(field().last_ime_caret, (Utf16Range{2, 2}));

  send("\xE4\xBD\xA0", "", 1);  // the candidate 你 replaces the composition
  EXPECT_EQ(field().text, "a\xE4\xBD\xA0");
  EXPECT_EQ(marked(), (Utf16Range{1, 2}));

  send("", "\xF0\x9F\x98\x80");  // commit an emoji above U+FFFF over the composition
  EXPECT_EQ(field().text, "a\xF0\x9F\x98\x80");
  EXPECT_EQ(marked(), std::nullopt);
  // The handler belongs to the window's latest frame: asked for anew each time.
  auto handler = [&] { return w->input_handler(); };
  ASSERT_NE(handler(), nullptr);
  EXPECT_EQ(handler()->selected_text_range(*w, app), (Utf16Selection{{3, 3}, false}));
  EXPECT_EQ(handler()->character_index_for_point({0, 0}, *w, app), 3u);
  EXPECT_EQ(query(Qt::ImCursorPosition).toLongLong(), 3);
  EXPECT_EQ(query(Qt::ImSurroundingText).toString(), QString::fromUtf8("a\xF0\x9F\x98\x80"));

  std::optional<Utf16Range> adjusted;
  ASSERT_NE(handler(), nullptr);
  EXPECT_EQ(handler()->text_for_range({0, 2}, adjusted, *w, app),
            "a\xF0\x9F\x98\x80");  // ends inside the pair
  EXPECT_EQ(adjusted, (Utf16Range{0, 3}));
}

TEST_F(InputMethod, CancelledCompositionLeavesTheTextAsItWas) {
  send("", "ab");
  send("x", "", 1);
  EXPECT_EQ(field().text, "abx");
  send("", "");
  EXPECT_EQ(field().text, "ab");
  EXPECT_EQ(marked(), std::nullopt);
}

TEST_F(InputMethod, CommitWithAReplacementCountedFromTheCaret) {
  send("", "a\xF0\x9F\x98\x80");
  send("", "b", std::nullopt, -2, 2);  // replaces the emoji (two units before the caret)
  EXPECT_EQ(field().text, "ab");
}

TEST_F(InputMethod, CandidateWindowGoesToTheElement) {
  EXPECT_TRUE(query(Qt::ImEnabled).toBool());
  EXPECT_EQ(query(Qt::ImCursorRectangle).toRectF(), QRectF(10, 30, 120, 24));
}

TEST_F(InputMethod, OnlyTheFocusedElementReceivesInput) {
  w->blur();
  send("", "a");
  EXPECT_EQ(field().text, "");
  EXPECT_FALSE(query(Qt::ImEnabled).toBool());
}

TEST_F(InputMethod, TypedKeysNobodyTookReachTheHandler) {
  w->dispatch_key_down({"b", "b", {}});
  w->dispatch_key_down({"c", "c", {.control = true}});  // a shortcut, not text
  w->dispatch_key_down({"enter", "\r", {}});
  EXPECT_EQ(field().text, "b");
}

}  // namespace
}  // namespace pivra::gui
