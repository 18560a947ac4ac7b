#include "gui/input_handler.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QRectF>
#include <QVariant>
#include <limits>

#include "gui/window.h"

namespace pivra::gui {

namespace {
// Bytes of the UTF-8 sequence that starts with `lead` (1 for stray bytes).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}
}  // namespace

std::size_t utf16_length(std::string_view s) { return utf16_offset_of_utf8(s, s.size()); }

std::size_t utf8_offset_of_utf16(std::string_view s, std::size_t utf16) {
  std::size_t byte = 0, units = 0;
  while (byte < s.size() && units < utf16) {
    std::size_t n = sequence_length(static_cast<unsigned char>(s[byte]));
    units += n == 4 ? 2 : 1;
    byte = std::min(s.size(), byte + n);
  }
  return byte;
}

std::size_t utf16_offset_of_utf8(std::string_view s, std::size_t end) {
  std::size_t byte = 0, units = 0;
  end = std::min(end, s.size());
  while (byte < end) {
    std::size_t n = sequence_length(static_cast<unsigned char>(s[byte]));
    units += n == 4 ? 2 : 1;
    byte += n;
  }
  return units;
}

namespace detail {

void deliver_input_method_event(Window& w, const QInputMethodEvent& e) {
  if (!w.input_handler()) return;
  w.draw();
  Window::UpdateScope scope(w);
  w.app().update([&](App& app) {
    InputHandler* h = w.input_handler();
    if (!h) return;
    std::string commit = e.commitString().toStdString();
    std::string preedit = e.preeditString().toStdString();
    auto marked = h->marked_text_range(w, app);
    if (commit.empty() && preedit.empty() && !marked && e.replacementLength() == 0) return;
    std::optional<Utf16Range> range = marked;
    if (!range && (e.replacementLength() > 0 || e.replacementStart() != 0)) {
      // Qt counts the replacement from the caret.
      auto sel = h->selected_text_range(w, app);
      std::ptrdiff_t caret =
          sel ? std::ptrdiff_t(sel->reversed ? sel->range.start : sel->range.end) : 0;
      auto start =
          static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, caret + e.replacementStart()));
      range =
          Utf16Range{start, start + static_cast<std::size_t>(std::max(0, e.replacementLength()))};
    }
    // The commit replaces the composition; an empty one with no new
    // composition cancels it.
    if (!commit.empty() || (marked && preedit.empty()) || (range && !marked)) {
      h->replace_text_in_range(range, commit, w, app);
      range.reset();
    }
    if (preedit.empty()) {
      h->unmark_text(w, app);
      return;
    }
    std::optional<Utf16Range> caret;
    for (const auto& a : e.attributes())
      if (a.type == QInputMethodEvent::Cursor) {
        auto at = static_cast<std::size_t>(std::max(0, a.start));
        caret = Utf16Range{at, at};
      }
    h->replace_and_mark_text_in_range(range, preedit, caret, w, app);
  });
  if (QGuiApplication::inputMethod()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void answer_input_method_query(Window& w, int query, void* out_ptr) {
  QVariant& out = *static_cast<QVariant*>(out_ptr);
  InputHandler* h = w.input_handler();
  if (query == Qt::ImEnabled) {
    out = h != nullptr;
    return;
  }
  if (!h) return;
  // Answer from the current frame: the last event may have changed the text.
  if (!w.updating()) {
    w.draw();
    h = w.input_handler();
    if (!h) return;
  }
  App& app = w.app();
  auto sel = h->selected_text_range(w, app);
  std::size_t caret = sel ? (sel->reversed ? sel->range.start : sel->range.end) : 0;
  std::size_t anchor = sel ? (sel->reversed ? sel->range.end : sel->range.start) : 0;
  auto text_in = [&](Utf16Range r) {
    std::optional<Utf16Range> adjusted;
    auto t = h->text_for_range(r, adjusted, w, app);
    return t ? QString::fromStdString(*t) : QString();
  };
  switch (query) {
    case Qt::ImCursorRectangle: {
      Utf16Range r = h->marked_text_range(w, app).value_or(sel ? sel->range : Utf16Range{});
      if (auto b = h->bounds_for_range(r, w, app))
        out = QRectF(b->origin.x, b->origin.y, b->size.width, b->size.height);
      return;
    }
    case Qt::ImCursorPosition:
      out = qlonglong(caret);
      return;
    case Qt::ImAnchorPosition:
      out = qlonglong(anchor);
      return;
    case Qt::ImSurroundingText:
      out = text_in({0, std::numeric_limits<std::size_t>::max() / 2});
      return;
    case Qt::ImCurrentSelection:
      out = sel ? text_in(sel->range) : QString();
      return;
    case Qt::ImHints:
      out = int(Qt::ImhNone);
      return;
    default:
      return;
  }
}

bool offer_key_text(Window& w, const KeyDownEvent& e) {
  InputHandler* h = w.input_handler();
  if (!h || e.text.empty() || e.modifiers.control || e.modifiers.alt || e.modifiers.super)
    return false;
  for (unsigned char c : e.text)
    if (c < 0x20 || c == 0x7F) return false;  // control keys are the key listeners' business
  h->replace_text_in_range(std::nullopt, e.text, w, w.app());
  if (QGuiApplication::inputMethod()) QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
  return true;
}

}  // namespace detail

}  // namespace pivra::gui
