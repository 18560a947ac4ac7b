#pragma once
// The editing model of the application's one-line text fields (rename and
// search boxes, numeric and key fields, annotation texts): a selection of two
// character indices, caret moves by character, word and line end, deletion,
// replacement with a length limit, copying, pasting as one line, the
// clipboard shortcuts, and the field element `input_line` that paints the
// selection, the text and the caret.
//
// Character indices count Unicode scalar values of the UTF-8 text; every
// operation first clamps a selection to the text's character count, so a
// stale selection never points past the end.
//
// TextField below bundles what an owner view keeps for one field and serves
// the mouse, the keys and the input method through one generic mechanism.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "gui/element.h"
#include "gui/input_handler.h"
#include "gui/text.h"
#include "ui/toolkit/ime.h"
#include "ui/toolkit/theme.h"

namespace pivra::toolkit::textinput {

struct InputSel {
  std::size_t anchor = 0;
  std::size_t caret = 0;

  // Anchor at the start, caret at the end.
  static InputSel all(std::string_view text);
  InputSel clamped(std::string_view text) const;
  std::size_t lo() const { return anchor < caret ? anchor : caret; }
  std::size_t hi() const { return anchor < caret ? caret : anchor; }
  bool empty() const { return anchor == caret; }
  friend bool operator==(InputSel, InputSel) = default;
};

// In code order.
enum class Move : std::uint8_t { Left, Right, WordLeft, WordRight, LineStart, LineEnd };
enum class ClipCmd : std::uint8_t { Copy, Cut, Paste, SelectAll, None };

// Characters start..max(start, end); indices past the end stop at the end.
std::string char_slice(std::string_view text, std::size_t start, std::size_t end);
// The selected text; nothing when the selection is empty.
std::optional<std::string> selected_text(std::string_view text, InputSel sel);
// Without Shift the anchor follows the caret (Left and Right first collapse a
// selection to its start or end); with Shift it stays.
void move_caret(std::string_view text, InputSel& sel, Move key, bool shift);
// The word (letters, digits, underscore), run of white space or single other
// character at `index` (the last character for an index past it).
std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t index);
void delete_backward(std::string& text, InputSel& sel);
void delete_forward(std::string& text, InputSel& sel);
// Replaces the selection with as much of `inserted` as keeps the text within
// `limit` characters (none: no limit); the caret goes after it. Returns the
// number of characters inserted.
std::size_t replace_selection(std::string& text, InputSel& sel, std::string_view inserted,
                              std::optional<std::size_t> limit);
// Writes the selected text to the clipboard; false when nothing is selected.
bool copy_selection(std::string_view text, InputSel sel);
// The clipboard's text as one line (tabs and line breaks become spaces), or
// nothing when it holds no text or only an empty one.
std::optional<std::string> clipboard_line();
// The clipboard command of a key press: Ctrl with a, c, v or x, in either case.
ClipCmd clip_cmd(std::string_view key, bool cmd);

// ---- the field element ----

// What the owner hears from its field element. Indices are characters.
struct InputLineEvents {
  // A press over the text (bubble phase): the character index there and the
  // click count.
  std::function<void(std::size_t index, int click_count, gui::Window&, gui::App&)> press;
  // The pointer moved with the primary button held, anywhere in the window.
  std::function<void(std::size_t index, gui::Window&, gui::App&)> drag;
  // A button went up anywhere in the window.
  std::function<void(gui::Window&, gui::App&)> release;
  // Tracked by the element; with `input`, the input method's handler while it has the focus.
  std::optional<gui::FocusHandle> focus;
  std::function<std::shared_ptr<gui::InputHandler>(const gui::TextFrame&)> input;
};

// One line: the text never wraps, is clipped to the field and slides
// sideways to keep the caret in view (a field may shrink below its text).
// Wrap: the text wraps under a style that wraps and lays out whole, as a
// text box on a canvas or a notes pane does.
enum class Lines : std::uint8_t { One, Wrap };

// The field: its text, and while `active` the selection highlight beneath
// the glyphs (anchor..caret) or, when they are equal, a caret 1.5 px wide
// and one line tall above them. Caret and anchor are clamped to the text's
// character count. The highlight is the accent at 30 % unless a colour is
// given; with Lines::Wrap it follows the text's lines.
gui::Element input_line(std::string text, bool active, std::size_t caret, std::size_t anchor,
                        const ThemeColors& colors, InputLineEvents events = {},
                        std::optional<gui::Rgba> selection = std::nullopt, Lines lines = Lines::One);
inline constexpr float kCaretWidth = 1.5f;

// ---- the owner's side ----

struct TextField {
  std::string text;
  InputSel sel;
  std::optional<ime::ByteRange> marked;  // the input method's composing text
  bool active = false;                   // being edited: caret and selection show
  bool selecting = false;                // a press started a drag selection
  std::optional<std::size_t> limit;      // characters; none for no limit
  // A key or password: drawn as one bullet a character, never copied or cut.
  bool secret = false;
  gui::FocusHandle focus;

  // The mouse: one click places the caret, two select the word, three or
  // more everything; any press ends a composition and activates the field.
  void press(std::size_t index, int click_count);
  void drag_to(std::size_t index);
  void release() { selecting = false; }
  // Caret moves (with Shift extending), Backspace, Delete and the clipboard
  // shortcuts; true when the key was the field's (copy and cut only with a
  // selection, and never of a secret). Typed text comes through
  // the input method (insert).
  bool key_down(const gui::KeyDownEvent& e);
  // The input method's operations, in UTF-16 units of `text`.
  std::optional<std::string> text_for_range(gui::Utf16Range range, std::optional<gui::Utf16Range>& adjusted) const;
  gui::Utf16Selection selected_range() const { return ime::selection(text, sel.anchor, sel.caret); }
  std::optional<gui::Utf16Range> marked_range() const;
  void unmark() { marked.reset(); }
  // No range: over the selection, else the composition, else at the caret.
  void insert(std::optional<gui::Utf16Range> range, std::string_view inserted);
  // As insert, and the inserted text becomes the composition; `caret` is the
  // input method's caret within it.
  void insert_marked(std::optional<gui::Utf16Range> range, std::string_view inserted,
                     std::optional<gui::Utf16Range> caret);
};

// Runs `fn` on an owner's field inside an update of the owner, which it then
// notifies when `changes` is set; false when the owner or the field is gone.
using FieldAccess =
    std::function<bool(gui::App&, bool changes, const std::function<void(TextField&)>& fn)>;

// The access to the field that `field(owner)` returns (null when it has none
// at the moment, say after the owner closed it).
template <class V, class F>
FieldAccess field_of(gui::WeakEntity<V> owner, F field) {
  return [owner = std::move(owner), field = std::move(field)](
             gui::App& app, bool changes, const std::function<void(TextField&)>& fn) {
    auto done = owner.update(app, [&](V& v, gui::Context<V>& cx) {
      TextField* f = field(v);
      if (!f) return false;
      fn(*f);
      if (changes) cx.notify();
      return true;
    });
    return done && *done;
  };
}

// The field's element wired to its owner: mouse selection, the keys of
// TextField::key_down (on the focus path) and the input method. `field` is
// the owner's current state, read for painting only.
gui::Element text_field(const TextField& field, FieldAccess access, const ThemeColors& colors);

}  // namespace pivra::toolkit::textinput

namespace pivra::toolkit::widgets {

// The Left and Right moves of fields without word or line moves.
void input_move_caret(std::string_view text, textinput::InputSel& sel, bool left, bool shift);
// One typed character over the selection, without a limit.
void input_insert_char_at(std::string& text, textinput::InputSel& sel, std::string_view typed);

}  // namespace pivra::toolkit::widgets
