// One-line text fields: the editing operations on character indices (moves,
// words, deletion, replacement with a limit, the clipboard) and a field in a
// real window served by mouse presses, keys and a synthetic input method.

#include "ui/toolkit/textinput.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QWidget>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "gui/window.h"

namespace pivra::toolkit::textinput {
namespace {

constexpr std::string_view kMixed = "\xC3\xBC\xE6\xBC\xA2\xF0\x9F\x98\x80z";  // ü漢😀z: 4 characters

TEST(TextInput, CaretMoves) {
  struct Case {
    std::string_view text;
    InputSel from;
    Move key;
    bool shift;
    InputSel to;
  };
  const Case cases[] = {
      {"abcdefgh", {2, 6}, Move::Left, false, {2, 2}},   // collapses to the start
      {"abcdefgh", {2, 6}, Move::Right, false, {6, 6}},  // and to the end
      {"abcdefgh", {2, 6}, Move::Left, true, {2, 5}},
      {"abcdefgh", {6, 2}, Move::Right, true, {6, 3}},
      {"abc", {0, 0}, Move::Left, false, {0, 0}},
      {"abc", {3, 3}, Move::Right, true, {3, 3}},
      {"abc", {5, 9}, Move::Left, false, {2, 2}},  // a stale selection is clamped first (3..3)
      {"", {4, 4}, Move::WordRight, false, {0, 0}},
      {kMixed, {0, 0}, Move::Right, false, {1, 1}},
      {kMixed, {3, 3}, Move::Left, true, {3, 2}},
      {"foo bar  ", {9, 9}, Move::WordLeft, false, {4, 4}},
      {"  foo.bar", {0, 0}, Move::WordRight, false, {5, 5}},  // the full stop ends the word
      {"snake_case", {10, 10}, Move::WordLeft, false, {6, 6}},  // the underscore is a boundary
      {"   ", {3, 3}, Move::WordLeft, false, {0, 0}},
      {"ab cd", {1, 4}, Move::WordRight, true, {1, 5}},
      {"ab cd", {1, 4}, Move::LineStart, true, {1, 0}},
      {"ab cd", {1, 4}, Move::LineEnd, false, {5, 5}},
  };
  for (const Case& c : cases) {
    InputSel sel = c.from;
    move_caret(c.text, sel, c.key, c.shift);
    EXPECT_EQ(sel, c.to) << c.text << " " << int(c.key) << " shift " << c.shift << " from " << c.from.anchor
                         << "," << c.from.caret;
  }
}

TEST(TextInput, WordsSpacesAndSingleCharactersUnderADoubleClick) {
  struct Case {
    std::string_view text;
    std::size_t index;
    std::pair<std::size_t, std::size_t> range;
  };
  const Case cases[] = {
      {"a snake_case b", 7, {2, 12}},  // on the underscore
      {"end. next", 3, {3, 4}},        // a full stop alone
      {"a   b", 2, {1, 4}},            // the middle of three spaces
      {"a\xC2\xA0\xE3\x80\x80" "b", 1, {1, 3}},  // no-break and ideographic spaces
      {"word", 99, {0, 4}},            // past the end: the last character
      {"", 0, {0, 0}},
      {"\xC3\xBC" "ber\xE6\xBC\xA2 x", 2, {0, 5}},  // letters of any script
  };
  for (const Case& c : cases) EXPECT_EQ(word_at(c.text, c.index), c.range) << c.text << " @" << c.index;
}

TEST(TextInput, DeletionAndReplacement) {
  struct Case {
    const char* name;
    std::string text;
    InputSel sel;
    void (*edit)(std::string&, InputSel&);
    std::string expected;
    InputSel after;
  };
  const Case cases[] = {
      {"backspace", std::string(kMixed), {3, 3}, delete_backward, "\xC3\xBC\xE6\xBC\xA2z", {2, 2}},
      {"backspace at the start", "abc", {0, 0}, delete_backward, "abc", {0, 0}},
      {"backspace over a selection", "abcdef", {4, 1}, delete_backward, "aef", {1, 1}},
      {"delete", std::string(kMixed), {0, 0}, delete_forward, "\xE6\xBC\xA2\xF0\x9F\x98\x80z", {0, 0}},
      {"delete at the end", "abc", {3, 3}, delete_forward, "abc", {3, 3}},
      {"delete a stale selection", "abc", {5, 9}, delete_forward, "abc", {3, 3}},
      {"empty text", "", {2, 2}, delete_backward, "", {0, 0}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    InputSel sel = c.sel;
    c.edit(text, sel);
    EXPECT_EQ(text, c.expected) << c.name;
    EXPECT_EQ(sel, c.after) << c.name;
  }

  struct Replace {
    const char* name;
    std::size_t length, selected, pasted;
    std::optional<std::size_t> limit;
    std::size_t inserted;
  };
  for (const Replace& r : {Replace{"fills the room the limit leaves", 150, 10, 300, 200, 60},
                           Replace{"a full field takes nothing", 200, 0, 5, 200, 0},
                           Replace{"over the limit already", 220, 0, 5, 200, 0},
                           Replace{"no limit", 150, 10, 300, std::nullopt, 300}}) {
    std::string text(r.length, 'x');
    InputSel sel{20, 20 + r.selected};
    EXPECT_EQ(replace_selection(text, sel, std::string(r.pasted, 'y'), r.limit), r.inserted) << r.name;
    EXPECT_EQ(text.size(), r.length - r.selected + r.inserted) << r.name;
    EXPECT_EQ(sel, (InputSel{20 + r.inserted, 20 + r.inserted})) << r.name;
  }
  std::string text(kMixed);
  InputSel sel{1, 3};
  EXPECT_EQ(replace_selection(text, sel, "\xE4\xBD\xA0\xE5\xA5\xBD", 3), 1u);  // whole characters only
  EXPECT_EQ(text, "\xC3\xBC\xE4\xBD\xA0z");
}

TEST(TextInput, SlicesAndClipboardShortcuts) {
  EXPECT_EQ(char_slice(kMixed, 1, 3), "\xE6\xBC\xA2\xF0\x9F\x98\x80");
  EXPECT_EQ(char_slice(kMixed, 3, 1), "");
  EXPECT_EQ(char_slice(kMixed, 2, 99), "\xF0\x9F\x98\x80z");
  EXPECT_EQ(selected_text(kMixed, {3, 1}), "\xE6\xBC\xA2\xF0\x9F\x98\x80");
  EXPECT_EQ(selected_text(kMixed, {2, 2}), std::nullopt);
  EXPECT_EQ(InputSel::all(kMixed), (InputSel{0, 4}));

  struct Case {
    std::string_view key;
    bool cmd;
    ClipCmd cmd_code;
  };
  for (const Case& c : {Case{"c", true, ClipCmd::Copy}, Case{"X", true, ClipCmd::Cut}, Case{"v", true, ClipCmd::Paste},
                        Case{"A", true, ClipCmd::SelectAll}, Case{"cc", true, ClipCmd::None},
                        Case{"c", false, ClipCmd::None}, Case{"z", true, ClipCmd::None},
                        Case{"", true, ClipCmd::None}}) {
    EXPECT_EQ(clip_cmd(c.key, c.cmd), c.cmd_code) << c.key << " " << c.cmd;
  }
  EXPECT_EQ(static_cast<int>(ClipCmd::None), 4);
}

// A view with one field, in a real (offscreen) window.
struct FieldView {
  TextField field;
  bool has_field = true;
  gui::Element render(gui::Window&, gui::Context<FieldView>& cx) {
    auto access = field_of(cx.weak_entity(), [](FieldView& v) { return v.has_field ? &v.field : nullptr; });
    return gui::div().id("root").size_full().bg(gui::rgba(0xFFFFFFFF)).text_color(gui::rgba(0x000000FF))
        .text_size(16).line_height(20).p(10)
        .child(gui::div().id("box").w(230).h(24).child(
            text_field(field, std::move(access), ThemeColors::light()).id("field").w_full()));
  }
};

struct Field : ::testing::Test {
  gui::App app;
  gui::Window* w = nullptr;
  std::optional<gui::Entity<FieldView>> view;

  void open(std::string text, std::optional<std::size_t> limit = std::nullopt, bool secret = false) {
    gui::WindowOptions options;
    options.size = {260, 80};
    auto h = gui::open_window<FieldView>(app, options, [&](gui::Window&, gui::App& a) {
      return a.new_entity<FieldView>([&] {
        FieldView v;
        v.field.text = text;
        v.field.limit = limit;
        v.field.secret = secret;
        return v;
      });
    });
    ASSERT_TRUE(h);
    w = h->window(app);
    view = h->root(app);
    w->draw();
  }
  const TextField& field() { return view->read(app)->field; }
  gui::Point at(std::size_t byte) {
    w->draw();
    auto p = w->tree().find("field")->text_layout->position_for_index(byte);
    EXPECT_TRUE(p);
    return {p->x + 0.5f, p->y + 10};
  }
  void press(gui::Point p, int clicks) {
    w->dispatch_mouse_down({gui::MouseButton::Left, p, clicks, {}});
    w->dispatch_mouse_up({gui::MouseButton::Left, p, clicks, {}});
  }
  void key(std::string k, gui::Modifiers m = {}) { w->dispatch_key_down({k, "", m}); }
  void ime(QString preedit, QString commit, std::optional<int> cursor = std::nullopt) {
    QList<QInputMethodEvent::Attribute> attrs;
    if (cursor) attrs.append({QInputMethodEvent::Cursor, *cursor, 1, QVariant()});
    QInputMethodEvent e(preedit, attrs);
    if (!commit.isEmpty()) e.setCommitString(commit);
    QCoreApplication::sendEvent(w->qt_widget(), &e);
  }
};

TEST_F(Field, ClicksPlaceTheCaretSelectAWordOrEverything) {
  open("hello snake_case world");
  press(at(8), 1);
  EXPECT_EQ(field().sel, (InputSel{8, 8}));
  EXPECT_TRUE(field().active);
  EXPECT_TRUE(w->is_focused(field().focus));
  press(at(8), 2);
  EXPECT_EQ(field().sel, (InputSel{6, 16}));
  EXPECT_FALSE(field().selecting);
  // A drag after the double click keeps the word.
  w->dispatch_mouse_move({at(18), gui::MouseButton::Left, {}});
  EXPECT_EQ(field().sel, (InputSel{6, 16}));
  press(at(8), 3);
  EXPECT_EQ(field().sel, (InputSel{0, 22}));

  // A drag from a single press extends the selection, past the end too.
  w->dispatch_mouse_down({gui::MouseButton::Left, at(2), 1, {}});
  w->dispatch_mouse_move({at(5), gui::MouseButton::Left, {}});
  EXPECT_EQ(field().sel, (InputSel{2, 5}));
  w->dispatch_mouse_move({{250, 70}, gui::MouseButton::Left, {}});
  w->dispatch_mouse_up({gui::MouseButton::Left, {250, 70}, 1, {}});
  EXPECT_EQ(field().sel, (InputSel{2, 22}));
  EXPECT_FALSE(field().selecting);
  w->dispatch_mouse_move({at(1), std::nullopt, {}});  // no button: nothing
  EXPECT_EQ(field().sel, (InputSel{2, 22}));
}

TEST_F(Field, KeysEditAndTheClipboardCopiesCutsAndPastesOneLine) {
  open("one two");
  press(at(7), 1);
  key("left", {.control = true, .shift = true});
  EXPECT_EQ(field().sel, (InputSel{7, 4}));
  key("c", {.control = true});
  EXPECT_EQ(gui::read_clipboard_text(), "two");
  key("x", {.control = true});
  EXPECT_EQ(field().text, "one ");
  gui::write_clipboard_text("a\tb\r\nc");
  key("v", {.control = true});
  EXPECT_EQ(field().text, "one a b  c");
  key("backspace");
  key("home");
  gui::write_clipboard_text("kept");
  key("c", {.control = true});  // nothing selected: the clipboard keeps its text
  key("x", {.control = true});
  EXPECT_EQ(gui::read_clipboard_text(), "kept");
  key("delete");
  EXPECT_EQ(field().text, "ne a b  ");
  key("a", {.control = true});
  EXPECT_EQ(field().sel, (InputSel{0, 8}));
  gui::write_clipboard_text("\n");  // a single space is still a line
  key("v", {.control = true});
  EXPECT_EQ(field().text, " ");
  gui::write_clipboard_text("");
  EXPECT_EQ(clipboard_line(), std::nullopt);
}

TEST_F(Field, ASecretIsDrawnAsBulletsAndNeverLeavesForTheClipboard) {
  open("sk-ünï", std::nullopt, true);
  EXPECT_EQ(w->tree().find("field")->text, "\u2022\u2022\u2022\u2022\u2022\u2022");
  // Presses count the characters under the bullets.
  press(at(std::string_view("\u2022\u2022\u2022").size()), 1);
  EXPECT_EQ(field().sel, (InputSel{3, 3}));
  key("a", {.control = true});
  gui::write_clipboard_text("kept");
  key("c", {.control = true});
  key("x", {.control = true});
  EXPECT_EQ(gui::read_clipboard_text(), "kept");
  EXPECT_EQ(field().text, "sk-ünï");
  key("v", {.control = true});
  EXPECT_EQ(field().text, "kept");
}

TEST_F(Field, PastingIntoALimitedFieldInsertsWhatFits) {
  open(std::string(150, 'x'), 200);
  press(at(0), 1);
  key("right", {.shift = true});
  for (int i = 0; i < 9; ++i) key("right", {.shift = true});
  EXPECT_EQ(field().sel, (InputSel{0, 10}));
  gui::write_clipboard_text(std::string(300, 'y'));
  key("v", {.control = true});
  EXPECT_EQ(field().text, std::string(60, 'y') + std::string(140, 'x'));
  EXPECT_EQ(field().sel, (InputSel{60, 60}));
}

TEST_F(Field, TheInputMethodMarksItsCompositionAndTheCommitReplacesIt) {
  open("ab");
  press(at(1), 1);
  ASSERT_NE(w->input_handler(), nullptr);
  ime("ni", "", 2);
  EXPECT_EQ(field().text, "anib");
  EXPECT_EQ(field().marked, (ime::ByteRange{1, 3}));
  EXPECT_EQ(field().sel, (InputSel{3, 3}));
  EXPECT_EQ(w->input_handler()->marked_text_range(*w, app), (gui::Utf16Range{1, 3}));
  ime("\xF0\x9F\x98\x80", "", 2);  // one character, two units
  EXPECT_EQ(w->input_handler()->marked_text_range(*w, app), (gui::Utf16Range{1, 3}));
  EXPECT_EQ(field().sel, (InputSel{2, 2}));
  ime("", "\xE4\xBD\xA0\xE5\xA5\xBD");
  EXPECT_EQ(field().text, "a\xE4\xBD\xA0\xE5\xA5\xBD" "b");
  EXPECT_EQ(field().marked, std::nullopt);
  EXPECT_EQ(field().sel, (InputSel{3, 3}));
  EXPECT_EQ(w->qt_widget()->inputMethodQuery(Qt::ImCursorPosition).toLongLong(), 3);

  // The candidate window sits at the composition.
  ime("x", "", 1);
  auto rect = w->qt_widget()->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
  EXPECT_NEAR(rect.x(), at(7).x, 1.0);
  EXPECT_GT(rect.width(), 0);
  // A press ends the composition and keeps its text.
  press(at(0), 1);
  EXPECT_EQ(field().marked, std::nullopt);
  EXPECT_EQ(field().text, "a\xE4\xBD\xA0\xE5\xA5\xBD" "xb");
  // Typed keys that nobody took reach the field, within its limit.
  w->dispatch_key_down({"q", "q", {}});
  EXPECT_EQ(field().text, "qa\xE4\xBD\xA0\xE5\xA5\xBD" "xb");
}

TEST_F(Field, PaintsSelectionAndCaretOnlyWhileActive) {
  open("selected words");
  auto accent_pixels = [&] {
    QImage image = w->grab().convertToFormat(QImage::Format_RGB32);
    std::size_t n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        QColor c = image.pixelColor(x, y);
        if (c.blue() > c.green() + 30 && c.red() < c.blue()) ++n;  // the violet accent, plain or faded
      }
    return n;
  };
  view->update(app, [](FieldView& v, gui::Context<FieldView>& cx) {
    v.field.sel = {0, 8};
    cx.notify();
  });
  EXPECT_EQ(accent_pixels(), 0u);  // not being edited: only the text
  press(at(0), 2);                 // the first word, active
  const std::size_t selection = accent_pixels();
  EXPECT_GT(selection, 8u * 16u);
  press(at(3), 1);  // a caret: a thin column
  const std::size_t caret = accent_pixels();
  EXPECT_GT(caret, 0u);
  EXPECT_LT(caret, selection / 4);
  // The caret at the end of the text, and one past it, sit after the last glyph.
  view->update(app, [](FieldView& v, gui::Context<FieldView>& cx) {
    v.field.sel = {99, 99};
    cx.notify();
  });
  EXPECT_GT(accent_pixels(), 0u);
}

// A 200-character paste into a field 230 px wide: the text stays on one
// line of the one-line box, and the field slides to keep the caret in view,
// at the end after the paste and at the start after Home; a press then
// lands on the character under it.
TEST_F(Field, ALongPasteStaysOnOneLineAndTheFieldFollowsItsCaret) {
  const struct {
    const char* name;
    std::string line;
  } pastes[] = {
      {"a default name, repeated", [] {
         std::string s;
         while (s.size() < 200) s += "Cobrune-2027-01-04-03-04-24 ";
         return s.substr(0, 200);
       }()},
      {"Chinese and emoji", [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "录屏文件\xF0\x9F\x8E\xAC";  // 4 + 1 characters
         return s;
       }()},
  };
  for (const auto& paste : pastes) {
    SCOPED_TRACE(paste.name);
    open("");
    press({20, 20}, 1);
    gui::write_clipboard_text(paste.line);
    key("v", {.control = true});
    ASSERT_EQ(field().text, paste.line);
    w->draw();
    const gui::Node* f = w->tree().find("field");
    ASSERT_TRUE(f && f->text_layout);
    EXPECT_EQ(f->text_layout->line_count(), 1u) << "wrapped";
    const gui::Bounds box = w->tree().find("box")->bounds;
    EXPECT_LE(f->bounds.bottom(), box.bottom() + 0.5f) << "taller than its box";
    EXPECT_LE(f->bounds.right(), box.right() + 0.5f) << "wider than its box";
    const auto caret_x = [&] { return at(base::utf8_offset_of_char(field().text, field().sel.caret)).x; };
    EXPECT_GE(caret_x(), f->bounds.left());
    EXPECT_LE(caret_x(), f->bounds.right()) << "the caret at the end is out of view";
    key("home");
    EXPECT_NEAR(caret_x(), f->bounds.left() + 0.5f, 1.0f) << "back at the start, the field shows it";
    key("end");
    // A press near the right edge puts the caret on the characters shown there, near the end.
    press({f->bounds.right() - 4, 20}, 1);
    EXPECT_GT(field().sel.caret, base::utf8_char_count(paste.line) - 8);
  }
}

TEST_F(Field, AGoneFieldIgnoresItsListeners) {
  open("abc");
  view->update(app, [](FieldView& v, gui::Context<FieldView>&) { v.has_field = false; });
  press(at(1), 1);
  EXPECT_FALSE(field().active);
}

}  // namespace
}  // namespace pivra::toolkit::textinput
