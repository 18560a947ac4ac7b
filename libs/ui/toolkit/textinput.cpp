#include "ui/toolkit/textinput.h"

#include <QChar>
#include <algorithm>
#include <limits>
#include <vector>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "gui/paint.h"
#include "gui/window.h"
#include "ui/toolkit/selectable.h"

namespace pivra::toolkit::textinput {

namespace {

using base::utf8_char_count;
using base::utf8_char_index;
using base::utf8_offset_of_char;

// The code points of the text, one per character as utf8_char_count counts
// them (a stray byte stands for itself).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    std::size_t j = i + 1;
    for (; j < text.size() && j < i + n && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80; ++j)
      cp = (cp << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    // Continuation bytes without a lead belong to the character before.
    while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
    out.push_back(cp);
    i = j;
  }
  return out;
}

bool is_alphanumeric(char32_t c) { return QChar::isLetterOrNumber(c); }
bool is_word_char(char32_t c) { return c == U'_' || is_alphanumeric(c); }
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

void erase_chars(std::string& text, std::size_t from, std::size_t to) {
  const std::size_t a = utf8_offset_of_char(text, from), b = utf8_offset_of_char(text, to);
  text.erase(a, b - a);
}

}  // namespace

InputSel InputSel::all(std::string_view text) { return {0, utf8_char_count(text)}; }

InputSel InputSel::clamped(std::string_view text) const {
  const std::size_t n = utf8_char_count(text);
  return {std::min(anchor, n), std::min(caret, n)};
}

std::string char_slice(std::string_view text, std::size_t start, std::size_t end) {
  const std::size_t a = utf8_offset_of_char(text, start);
  const std::size_t b = utf8_offset_of_char(text, std::max(start, end));
  return std::string(text.substr(a, b - a));
}

std::optional<std::string> selected_text(std::string_view text, InputSel sel) {
  sel = sel.clamped(text);
  if (sel.empty()) return std::nullopt;
  return char_slice(text, sel.lo(), sel.hi());
}

void move_caret(std::string_view text, InputSel& sel, Move key, bool shift) {
  sel = sel.clamped(text);
  const std::size_t n = utf8_char_count(text);
  std::size_t c = sel.caret;
  switch (key) {
    case Move::Left:
    case Move::Right: {
      const bool left = key == Move::Left;
      if (shift) {
        sel.caret = left ? (c > 0 ? c - 1 : 0) : std::min(c + 1, n);
      } else if (sel.empty()) {
        sel.caret = sel.anchor = left ? (c > 0 ? c - 1 : 0) : std::min(c + 1, n);
      } else {
        sel.caret = sel.anchor = left ? sel.lo() : sel.hi();
      }
      return;
    }
    case Move::WordLeft: {
      const auto cps = code_points(text);
      while (c > 0 && !is_alphanumeric(cps[c - 1])) --c;
      while (c > 0 && is_alphanumeric(cps[c - 1])) --c;
      break;
    }
    case Move::WordRight: {
      const auto cps = code_points(text);
      while (c < n && !is_alphanumeric(cps[c])) ++c;
      while (c < n && is_alphanumeric(cps[c])) ++c;
      break;
    }
    case Move::LineStart: c = 0; break;
    case Move::LineEnd: c = n; break;
  }
  sel.caret = c;
  if (!shift) sel.anchor = c;
}

std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t index) {
  const auto cps = code_points(text);
  if (cps.empty()) return {0, 0};
  const std::size_t i = std::min(index, cps.size() - 1);
  std::size_t lo = i, hi = i + 1;
  auto extend = [&](bool (*same)(char32_t)) {
    while (lo > 0 && same(cps[lo - 1])) --lo;
    while (hi < cps.size() && same(cps[hi])) ++hi;
  };
  if (is_word_char(cps[i])) extend(&is_word_char);
  else if (is_space(cps[i])) extend(&is_space);
  return {lo, hi};
}

void delete_backward(std::string& text, InputSel& sel) {
  sel = sel.clamped(text);
  if (!sel.empty()) {
    replace_selection(text, sel, "", std::nullopt);
    return;
  }
  if (sel.caret == 0) {
    sel = {0, 0};
    return;
  }
  erase_chars(text, sel.caret - 1, sel.caret);
  sel.anchor = sel.caret = sel.caret - 1;
}

void delete_forward(std::string& text, InputSel& sel) {
  sel = sel.clamped(text);
  if (!sel.empty()) {
    replace_selection(text, sel, "", std::nullopt);
    return;
  }
  if (sel.caret < utf8_char_count(text)) erase_chars(text, sel.caret, sel.caret + 1);
  sel.anchor = sel.caret;
}

std::size_t replace_selection(std::string& text, InputSel& sel, std::string_view inserted,
                              std::optional<std::size_t> limit) {
  sel = sel.clamped(text);
  const std::size_t lo = sel.lo();
  const ime::Replaced r =
      ime::apply_replace(text, std::nullopt, std::nullopt, sel.anchor, sel.caret, inserted, false,
                         limit.value_or(std::numeric_limits<std::size_t>::max()));
  sel = {r.anchor, r.caret};
  return r.caret - lo;
}

bool copy_selection(std::string_view text, InputSel sel) {
  auto selected = selected_text(text, sel);
  if (!selected) return false;
  gui::write_clipboard_text(*selected);
  return true;
}

std::optional<std::string> clipboard_line() {
  auto text = gui::read_clipboard_text();
  if (!text) return std::nullopt;
  std::replace_if(text->begin(), text->end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  if (text->empty()) return std::nullopt;
  return text;
}

ClipCmd clip_cmd(std::string_view key, bool cmd) {
  if (!cmd || utf8_char_count(key) != 1) return ClipCmd::None;
  switch (key[0]) {
    case 'a': case 'A': return ClipCmd::SelectAll;
    case 'c': case 'C': return ClipCmd::Copy;
    case 'v': case 'V': return ClipCmd::Paste;
    case 'x': case 'X': return ClipCmd::Cut;
    default: return ClipCmd::None;
  }
}

// ---- the field element ----

gui::Element input_line(std::string text, bool active, std::size_t caret, std::size_t anchor,
                        const ThemeColors& colors, InputLineEvents events, std::optional<gui::Rgba> selection,
                        Lines lines) {
  const InputSel sel = InputSel{anchor, caret}.clamped(text);
  const std::size_t lo_byte = utf8_offset_of_char(text, sel.lo());
  const std::size_t hi_byte = utf8_offset_of_char(text, sel.hi());
  const gui::Rgba caret_color = colors.accent;
  gui::Rgba selection_color = selection.value_or(colors.accent.with_alpha(colors.accent.a * 0.3f));

  gui::TextHooks hooks;
  auto shared = std::make_shared<const std::string>(text);
  if (active && !sel.empty()) {
    hooks.under = [shared, lo_byte, hi_byte, selection_color](const gui::TextLayout& layout,
                                                             gui::CanvasPainter& painter) {
      for (const gui::Bounds& b : selectable::selection_quads(layout, *shared, lo_byte, hi_byte))
        painter.fill_quad({.bounds = b, .background = selection_color});
    };
  }
  if (active && sel.empty()) {
    hooks.over = [lo_byte, caret_color](const gui::TextLayout& layout, gui::CanvasPainter& painter) {
      if (auto at = layout.position_for_index(lo_byte))
        painter.fill_quad({.bounds = {*at, {kCaretWidth, layout.line_height()}}, .background = caret_color});
    };
  }
  // The selection or the caret: what the hooks paint over the glyphs.
  hooks.paint_key = gui::paint_key_of(active, sel.empty(), lo_byte, hi_byte, selection_color, caret_color);
  const bool listens = events.press || events.drag || events.release || events.input;
  const auto ev = std::make_shared<InputLineEvents>(std::move(events));
  if (listens) {
    hooks.prepaint = [shared, ev](const gui::TextFrame& frame, gui::Window& w, gui::App&) {
      auto layout = frame.layout;
      auto char_at = [shared, layout](gui::Point p) {
        return utf8_char_index(*shared, std::min(layout->index_for_point(p), shared->size()));
      };
      if (ev->focus && ev->input) w.handle_input(*ev->focus, ev->input(frame));
      if (ev->press)
        w.on_mouse_down([ev, char_at, key = frame.key](const gui::MouseDownEvent& e, gui::DispatchPhase phase,
                                                       gui::Window& w, gui::App& app) {
          if (phase == gui::DispatchPhase::Bubble && w.is_hit(key))
            ev->press(char_at(e.position), e.click_count, w, app);
        });
      if (ev->drag)
        w.on_mouse_move([ev, char_at](const gui::MouseMoveEvent& e, gui::DispatchPhase phase, gui::Window& w,
                                      gui::App& app) {
          if (phase == gui::DispatchPhase::Bubble && e.pressed_button == gui::MouseButton::Left)
            ev->drag(char_at(e.position), w, app);
        });
      if (ev->release)
        w.on_mouse_up([ev](const gui::MouseUpEvent&, gui::DispatchPhase phase, gui::Window& w, gui::App& app) {
          if (phase == gui::DispatchPhase::Bubble) ev->release(w, app);
        });
    };
  }
  if (lines == Lines::One) hooks.reveal = utf8_offset_of_char(text, sel.caret);
  gui::Element e = gui::text(std::move(text), std::move(hooks));
  if (lines == Lines::One) {
    // Clipped, never cut with an ellipsis an outer style may ask for: the
    // caret reaches every character.
    e.whitespace_nowrap().overflow_x_hidden().min_w(0);
    e.node().style.text.overflow = gui::TextOverflow::Clip;
  }
  if (ev->focus) e.track_focus(*ev->focus);
  return e;
}

// ---- the owner's side ----

void TextField::press(std::size_t index, int click_count) {
  const std::size_t n = utf8_char_count(text);
  const std::size_t p = std::min(index, n);
  if (click_count <= 1) {
    sel = {p, p};
  } else if (click_count == 2) {
    auto [lo, hi] = word_at(text, p);
    sel = {lo, hi};
  } else {
    sel = InputSel::all(text);
  }
  marked.reset();
  active = true;
  selecting = click_count < 2;  // a drag after a double click keeps the word
}

void TextField::drag_to(std::size_t index) {
  if (!selecting) return;
  const std::size_t n = utf8_char_count(text);
  const std::size_t c = std::min(index, n);
  if (c == sel.caret) return;
  sel.anchor = std::min(sel.anchor, n);
  sel.caret = c;
  marked.reset();
}

bool TextField::key_down(const gui::KeyDownEvent& e) {
  const gui::Modifiers& m = e.modifiers;
  switch (clip_cmd(e.key, m.control)) {
    // With nothing selected the keys stay free for the window (a selected label).
    case ClipCmd::Copy: return !secret && copy_selection(text, sel);
    case ClipCmd::Cut:
      if (secret || !copy_selection(text, sel)) return false;
      replace_selection(text, sel, "", std::nullopt);
      return true;
    case ClipCmd::Paste:
      if (auto line = clipboard_line()) replace_selection(text, sel, *line, limit);
      marked.reset();
      return true;
    case ClipCmd::SelectAll: sel = InputSel::all(text); return true;
    case ClipCmd::None: break;
  }
  if (m.super) return false;
  // Ctrl or Alt with an arrow moves by words, as Linux fields do.
  const bool by_word = m.control || m.alt;
  std::optional<Move> move;
  if (e.key == "left") move = by_word ? Move::WordLeft : Move::Left;
  else if (e.key == "right") move = by_word ? Move::WordRight : Move::Right;
  else if (e.key == "home" || e.key == "up") move = Move::LineStart;
  else if (e.key == "end" || e.key == "down") move = Move::LineEnd;
  if (move) {
    move_caret(text, sel, *move, m.shift);
    return true;
  }
  if (e.key == "backspace") {
    delete_backward(text, sel);
    return true;
  }
  if (e.key == "delete") {
    delete_forward(text, sel);
    return true;
  }
  return false;
}

std::optional<std::string> TextField::text_for_range(gui::Utf16Range range,
                                                     std::optional<gui::Utf16Range>& adjusted) const {
  ime::ByteRange bytes = ime::utf16_range_to_bytes(text, range);
  if (bytes.end < bytes.start) return std::nullopt;
  adjusted = ime::bytes_to_utf16_range(text, bytes);
  return text.substr(bytes.start, bytes.end - bytes.start);
}

std::optional<gui::Utf16Range> TextField::marked_range() const {
  if (!marked) return std::nullopt;
  return ime::bytes_to_utf16_range(text, *marked);
}

void TextField::insert(std::optional<gui::Utf16Range> range, std::string_view inserted) {
  const ime::Replaced r = ime::apply_replace(text, range, marked, sel.anchor, sel.caret, inserted, false,
                                             limit.value_or(std::numeric_limits<std::size_t>::max()));
  sel = {r.anchor, r.caret};
  marked.reset();
}

void TextField::insert_marked(std::optional<gui::Utf16Range> range, std::string_view inserted,
                              std::optional<gui::Utf16Range> caret) {
  const ime::Replaced r = ime::apply_replace(text, range, marked, sel.anchor, sel.caret, inserted, true,
                                             limit.value_or(std::numeric_limits<std::size_t>::max()));
  sel = {r.anchor, r.caret};
  marked = r.marked;
  if (marked && caret) {
    // The input method's caret counts units of the composition.
    const std::string_view composing = std::string_view(text).substr(marked->start, marked->end - marked->start);
    auto at = [&](std::size_t units) {
      return utf8_char_index(text, marked->start + gui::utf8_offset_of_utf16(composing, units));
    };
    sel = {at(caret->start), at(caret->end)};
  }
}

namespace {

// The input method of one field element, for one frame.
class FieldInputHandler final : public gui::InputHandler {
 public:
  FieldInputHandler(FieldAccess access, std::shared_ptr<const gui::TextLayout> layout)
      : access_(std::move(access)), layout_(std::move(layout)) {}

  std::optional<std::string> text_for_range(gui::Utf16Range range, std::optional<gui::Utf16Range>& adjusted,
                                            gui::Window&, gui::App& app) override {
    std::optional<std::string> out;
    read(app, [&](const TextField& f) { out = f.text_for_range(range, adjusted); });
    return out;
  }
  std::optional<gui::Utf16Selection> selected_text_range(gui::Window&, gui::App& app) override {
    std::optional<gui::Utf16Selection> out;
    read(app, [&](const TextField& f) { out = f.selected_range(); });
    return out;
  }
  std::optional<gui::Utf16Range> marked_text_range(gui::Window&, gui::App& app) override {
    std::optional<gui::Utf16Range> out;
    read(app, [&](const TextField& f) { out = f.marked_range(); });
    return out;
  }
  void unmark_text(gui::Window&, gui::App& app) override {
    access_(app, true, [](TextField& f) { f.unmark(); });
  }
  void replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text, gui::Window&,
                             gui::App& app) override {
    access_(app, true, [&](TextField& f) { f.insert(range, text); });
  }
  void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                      std::optional<gui::Utf16Range> caret, gui::Window&, gui::App& app) override {
    access_(app, true, [&](TextField& f) { f.insert_marked(range, text, caret); });
  }
  // The candidate window goes beneath the range's start on its line.
  std::optional<gui::Bounds> bounds_for_range(gui::Utf16Range range, gui::Window&, gui::App& app) override {
    std::optional<gui::Bounds> out;
    read(app, [&](const TextField& f) {
      if (layout_->text() != f.text) return;  // painted before the latest change
      const ime::ByteRange bytes = ime::utf16_range_to_bytes(f.text, range);
      auto a = layout_->position_for_index(std::min(bytes.start, f.text.size()));
      if (!a) return;
      auto b = layout_->position_for_index(std::min(bytes.end, f.text.size()));
      const float width = b && b->y == a->y && b->x > a->x ? b->x - a->x : 0;
      out = gui::Bounds{*a, {width, layout_->line_height()}};
    });
    return out;
  }
  std::optional<std::size_t> character_index_for_point(gui::Point p, gui::Window&, gui::App& app) override {
    std::optional<std::size_t> out;
    read(app, [&](const TextField& f) {
      if (layout_->text() != f.text) return;
      out = gui::utf16_offset_of_utf8(f.text, layout_->index_for_point(p));
    });
    return out;
  }

 private:
  template <class F>
  void read(gui::App& app, F&& fn) {
    access_(app, false, [&](TextField& f) { fn(static_cast<const TextField&>(f)); });
  }
  FieldAccess access_;
  std::shared_ptr<const gui::TextLayout> layout_;
};

}  // namespace

namespace {
// Runs `fn` on the field and notifies the owner only when it reports a change.
template <class F>
bool change_if(const FieldAccess& access, gui::App& app, F&& fn) {
  bool changed = false;
  access(app, false, [&](TextField& f) { changed = fn(f); });
  if (changed) access(app, true, [](TextField&) {});
  return changed;
}
}  // namespace

gui::Element text_field(const TextField& field, FieldAccess access, const ThemeColors& colors) {
  auto shared_access = std::make_shared<FieldAccess>(std::move(access));
  InputLineEvents events;
  events.focus = field.focus;
  events.press = [shared_access, focus = field.focus](std::size_t index, int clicks, gui::Window& w, gui::App& app) {
    if ((*shared_access)(app, true, [&](TextField& f) { f.press(index, clicks); })) w.focus(focus);
  };
  events.drag = [shared_access](std::size_t index, gui::Window&, gui::App& app) {
    change_if(*shared_access, app, [&](TextField& f) {
      const InputSel before = f.sel;
      f.drag_to(index);
      return f.sel != before;
    });
  };
  events.release = [shared_access](gui::Window&, gui::App& app) {
    (*shared_access)(app, false, [](TextField& f) { f.release(); });
  };
  events.input = [shared_access](const gui::TextFrame& frame) {
    return std::make_shared<FieldInputHandler>(*shared_access, frame.layout);
  };
  std::string shown = field.text;
  if (field.secret) {
    // One character for each: carets, selections and presses count the same.
    shown.clear();
    for (std::size_t i = 0, n = utf8_char_count(field.text); i < n; ++i) shown += "\u2022";
  }
  return input_line(std::move(shown), field.active, field.sel.caret, field.sel.anchor, colors, std::move(events))
      .on_key_down([shared_access](const gui::KeyDownEvent& e, gui::Window& w, gui::App& app) {
        if (change_if(*shared_access, app, [&](TextField& f) { return f.key_down(e); })) w.stop_propagation();
      });
}

}  // namespace pivra::toolkit::textinput

namespace pivra::toolkit::widgets {

void input_move_caret(std::string_view text, textinput::InputSel& sel, bool left, bool shift) {
  textinput::move_caret(text, sel, left ? textinput::Move::Left : textinput::Move::Right, shift);
}

void input_insert_char_at(std::string& text, textinput::InputSel& sel, std::string_view typed) {
  textinput::replace_selection(text, sel, typed, std::nullopt);
}

}  // namespace pivra::toolkit::widgets
