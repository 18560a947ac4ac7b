#pragma once
// The input-method protocol of a view. While an element with a registered
// handler has the focus, the platform's text input (plain typing, dead keys,
// composing input methods) reaches it through these operations. Positions are
// UTF-16 code units counted from the start of the served text, as input
// methods count them; the helpers below convert to UTF-8 byte offsets.
//
// A view registers during render, for the focus handle of its text element:
//   window.handle_input(focus, std::make_shared<ElementInputHandler<MyView>>(cx.entity()));
// Registrations last one frame.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/app.h"
#include "gui/events.h"
#include "gui/geometry.h"

class QInputMethodEvent;

namespace pivra::gui {

class Window;

struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool empty() const { return start == end; }
  friend bool operator==(Utf16Range, Utf16Range) = default;
};

struct Utf16Selection {
  Utf16Range range;
  bool reversed = false;  // the caret is at the start
  friend bool operator==(Utf16Selection, Utf16Selection) = default;
};

class InputHandler {
 public:
  virtual ~InputHandler() = default;
  // The text in `range`; `adjusted` gets the range actually returned.
  virtual std::optional<std::string> text_for_range(Utf16Range range,
                                                    std::optional<Utf16Range>& adjusted, Window& w,
                                                    App& app) = 0;
  virtual std::optional<Utf16Selection> selected_text_range(Window& w, App& app) = 0;
  virtual std::optional<Utf16Range> marked_text_range(Window& w, App& app) = 0;
  virtual void unmark_text(Window& w, App& app) = 0;
  // No range: replace the marked text, else the selection.
  virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                     Window& w, App& app) = 0;
  // As above, and the inserted text becomes the marked (composing) text;
  // `new_selected` is the input method's caret, relative to the inserted text.
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range,
                                              std::string_view text,
                                              std::optional<Utf16Range> new_selected, Window& w,
                                              App& app) = 0;
  // Window coordinates; the candidate window is placed there.
  virtual std::optional<Bounds> bounds_for_range(Utf16Range range, Window& w, App& app) = 0;
  virtual std::optional<std::size_t> character_index_for_point(Point p, Window& w, App& app) = 0;
};

// Forwards to a view's methods of the same names, each inside an update of
// the entity; they take the arguments above, then `Window&` and `Context<V>&`
// (bounds_for_range also gets the element's bounds before them).
template <class V>
class ElementInputHandler final : public InputHandler {
 public:
  ElementInputHandler(WeakEntity<V> view, Bounds element_bounds)
      : view_(std::move(view)), bounds_(element_bounds) {}

  std::optional<std::string> text_for_range(Utf16Range r, std::optional<Utf16Range>& adjusted,
                                            Window& w, App& app) override {
    return call(app, [&](V& v, Context<V>& cx) { return v.text_for_range(r, adjusted, w, cx); });
  }
  std::optional<Utf16Selection> selected_text_range(Window& w, App& app) override {
    return call(app, [&](V& v, Context<V>& cx) { return v.selected_text_range(w, cx); });
  }
  std::optional<Utf16Range> marked_text_range(Window& w, App& app) override {
    return call(app, [&](V& v, Context<V>& cx) { return v.marked_text_range(w, cx); });
  }
  void unmark_text(Window& w, App& app) override {
    (void)view_.update(app, [&](V& v, Context<V>& cx) { v.unmark_text(w, cx); });
  }
  void replace_text_in_range(std::optional<Utf16Range> r, std::string_view text, Window& w,
                             App& app) override {
    (void)view_.update(app, [&](V& v, Context<V>& cx) { v.replace_text_in_range(r, text, w, cx); });
  }
  void replace_and_mark_text_in_range(std::optional<Utf16Range> r, std::string_view text,
                                      std::optional<Utf16Range> sel, Window& w, App& app) override {
    (void)view_.update(
        app, [&](V& v, Context<V>& cx) { v.replace_and_mark_text_in_range(r, text, sel, w, cx); });
  }
  std::optional<Bounds> bounds_for_range(Utf16Range r, Window& w, App& app) override {
    return call(app, [&](V& v, Context<V>& cx) { return v.bounds_for_range(r, bounds_, w, cx); });
  }
  std::optional<std::size_t> character_index_for_point(Point p, Window& w, App& app) override {
    return call(app, [&](V& v, Context<V>& cx) { return v.character_index_for_point(p, w, cx); });
  }

 private:
  template <class F>
  auto call(App& app, F&& fn) {
    auto r = view_.update(app, std::forward<F>(fn));
    return r ? std::move(*r) : decltype(fn(std::declval<V&>(), std::declval<Context<V>&>())){};
  }
  WeakEntity<V> view_;
  Bounds bounds_;
};

// ---- UTF-16 offsets of UTF-8 text ----

std::size_t utf16_length(std::string_view utf8);
// The byte offset of a UTF-16 offset; one inside a surrogate pair moves to the
// end of that character, one past the end gives the text's length.
std::size_t utf8_offset_of_utf16(std::string_view utf8, std::size_t utf16);
std::size_t utf16_offset_of_utf8(std::string_view utf8, std::size_t byte);

namespace detail {
// The window's hooks: Qt's input-method events and queries, and typed text
// that no key listener or binding took.
void deliver_input_method_event(Window& w, const QInputMethodEvent& e);
// Qt::InputMethodQuery -> QVariant, as a void* to keep Qt out of this header.
void answer_input_method_query(Window& w, int query, void* qvariant_out);
bool offer_key_text(Window& w, const KeyDownEvent& e);
}  // namespace detail

}  // namespace pivra::gui
