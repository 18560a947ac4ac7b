// One recognised line of the text-recognition window: its text placed over
// the words it was read from, the part of the window's selection that falls
// on it, and the mouse (caret, drag across lines, double-click for the line).

#include <algorithm>
#include <cmath>

#include "base/utf8.h"
#include "gui/paint.h"
#include "gui/text.h"
#include "ui/shot_windows/ocr_view.h"
#include "ui/toolkit/selectable.h"

namespace pivra::shot_windows {

namespace {

using gui::DispatchPhase;

// How far above and below its box a line still takes a dragged pointer.
constexpr float kDragBand = 6;
constexpr float kMinHeight = 4, kMinWidth = 2;
// How far (a share of the middle line's height) a line's box may differ and
// still be read as the same type.
constexpr float kSameTypeSpread = 0.35f;

bool cut_ok(std::string_view t, std::size_t at) { return at >= t.size() || base::is_utf8_boundary(t, at); }

}  // namespace

std::optional<LinePlacement> place_line(const recognize::OcrLine& line, float scale, std::optional<float> text_height) {
  const float h = std::max(line.height, 8.0f) / scale;
  const float f = std::clamp(text_height.value_or(h) * 0.82f, 9.0f, 64.0f);
  // An estimate, not a measurement: Latin about 0.55 em a character, other
  // scripts (CJK) about 1.05 em.
  float estimated = 0;
  for (std::size_t i = 0; i < line.text.size();) {
    const char32_t cp = base::next_utf8_char(line.text, i);
    estimated += cp < 0x80 ? f * 0.55f : f * 1.05f;
  }
  const float w = std::max(estimated, std::max(line.width, 4.0f) / scale);
  if (h < kMinHeight || w < kMinWidth) return std::nullopt;
  return LinePlacement{{{line.x / scale, line.y / scale}, {w, h}}, f};
}

std::vector<std::optional<LinePlacement>> place_lines(const recognize::OcrLayout& layout, float scale) {
  std::vector<std::optional<LinePlacement>> out;
  out.reserve(layout.lines.size());
  if (layout.lines.empty()) return out;
  // A line's box spans its ink: one with descenders or capitals is taller
  // than its neighbours in the same type. Lines near the middle height are
  // drawn at that height's size; a heading well apart keeps its own.
  std::vector<float> heights;
  for (const recognize::OcrLine& line : layout.lines) heights.push_back(std::max(line.height, 8.0f));
  std::ranges::nth_element(heights, heights.begin() + std::ptrdiff_t(heights.size() / 2));
  const float middle = heights[heights.size() / 2];
  for (const recognize::OcrLine& line : layout.lines) {
    const bool same_type = std::fabs(std::max(line.height, 8.0f) - middle) <= kSameTypeSpread * middle;
    out.push_back(place_line(line, scale, same_type ? std::optional(middle / scale) : std::nullopt));
  }
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> LineSelection::bytes_on(std::size_t i, std::size_t n) const {
  if (kind == Kind::all) return n > 0 ? std::optional(std::pair<std::size_t, std::size_t>(0, n)) : std::nullopt;
  if (kind != Kind::range) return std::nullopt;
  const LinePoint start = std::min(anchor, head), end = std::max(anchor, head);
  std::size_t from = 0, to = n;
  if (start.line == end.line) {
    if (i != start.line) return std::nullopt;
    from = start.byte;
    to = std::min(end.byte, n);
  } else if (i == start.line) {
    from = start.byte;
  } else if (i == end.line) {
    to = std::min(end.byte, n);
  } else if (i < start.line || i > end.line) {
    return std::nullopt;
  }
  if (from >= to) return std::nullopt;
  return std::pair(from, to);
}

std::optional<std::string> LineSelection::text(const recognize::OcrLayout& lines) const {
  if (kind == Kind::none) return std::nullopt;
  if (kind == Kind::all) {
    std::string all = lines.text();
    if (lines.is_blank()) return std::nullopt;
    return all;
  }
  const LinePoint start = std::min(anchor, head), end = std::max(anchor, head);
  if (start.line == end.line) {
    if (start.line >= lines.lines.size()) return std::nullopt;
    const std::string& t = lines.lines[start.line].text;
    const std::size_t p = std::min(start.byte, t.size()), q = std::min(end.byte, t.size());
    if (end.byte < p || !cut_ok(t, p) || !cut_ok(t, q) || p == q) return std::nullopt;
    return t.substr(p, q - p);
  }
  std::string out;
  bool first = true;
  for (std::size_t i = start.line; i <= end.line && i < lines.lines.size(); ++i) {
    const std::string& t = lines.lines[i].text;
    std::size_t p = 0, q = t.size();
    if (i == start.line) p = std::min(start.byte, t.size());
    if (i == end.line) q = std::min(end.byte, t.size());
    // A cut inside a character leaves that piece out rather than break it.
    if (!cut_ok(t, p) || !cut_ok(t, q)) continue;
    if (!first) out += '\n';
    first = false;
    out.append(t, p, q - p);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

gui::Element ShotOcrView::line_element(std::size_t index, const LinePlacement& place,
                                       gui::Context<ShotOcrView>& cx) const {
  auto text = std::make_shared<const std::string>(lines.lines[index].text);
  const LineSelection held = selection;
  gui::TextHooks hooks;
  hooks.under = [text, held, index](const gui::TextLayout& layout, gui::CanvasPainter& painter) {
    if (const auto bytes = held.bytes_on(index, text->size()))
      for (const gui::Bounds& b : toolkit::selectable::selection_quads(layout, *text, bytes->first, bytes->second))
        painter.fill_quad({.bounds = b, .background = toolkit::selectable::highlight_color()});
  };
  hooks.prepaint = [text, held, index, self = cx.weak_entity()](const gui::TextFrame& frame, gui::Window& w,
                                                                 gui::App&) {
    auto layout = frame.layout;
    const std::size_t n = text->size();
    auto byte_at = [layout, n](gui::Point p) { return std::min(layout->index_for_point(p), n); };
    w.on_mouse_down([self, index, n, byte_at, key = frame.key](const gui::MouseDownEvent& e, DispatchPhase phase,
                                                                gui::Window& w, gui::App& app) {
      if (phase != DispatchPhase::Bubble || !w.is_hit(key)) return;
      (void)self.update(app, [&](ShotOcrView& v, gui::Context<ShotOcrView>& c) {
        if (e.button == gui::MouseButton::Right) {
          v.menu_open = true;
          v.menu_pos = e.position;
        } else if (e.button == gui::MouseButton::Left) {
          if (e.click_count < 2) {
            const LinePoint at{index, byte_at(e.position)};
            v.selection = {LineSelection::Kind::range, true, at, at};
          } else {
            v.selection = {LineSelection::Kind::range, false, {index, 0}, {index, n}};
          }
          v.menu_open = false;
        }
        c.notify();
      });
    });
    if (held.kind != LineSelection::Kind::range || !held.dragging) return;
    const gui::Bounds box = frame.bounds;
    w.on_mouse_move([self, index, box, byte_at](const gui::MouseMoveEvent& e, DispatchPhase phase, gui::Window&,
                                                gui::App& app) {
      if (phase != DispatchPhase::Bubble || e.pressed_button != gui::MouseButton::Left) return;
      if (e.position.y < box.top() - kDragBand || e.position.y > box.bottom() + kDragBand) return;
      const LinePoint at{index, byte_at(e.position)};
      (void)self.update(app, [&](ShotOcrView& v, gui::Context<ShotOcrView>& c) {
        if (v.selection.kind != LineSelection::Kind::range || !v.selection.dragging || v.selection.head == at) return;
        v.selection.head = at;
        c.notify();
      });
    });
    w.on_mouse_up([self](const gui::MouseUpEvent&, DispatchPhase phase, gui::Window&, gui::App& app) {
      if (phase != DispatchPhase::Bubble) return;
      (void)self.update(app, [&](ShotOcrView& v, gui::Context<ShotOcrView>& c) {
        if (v.selection.kind != LineSelection::Kind::range || !v.selection.dragging) return;
        v.selection.dragging = false;
        c.notify();
      });
    });
  };
  auto element = gui::div()
                     .id("ocr-line-" + std::to_string(index))
                     .absolute()
                     .left(place.box.origin.x)
                     .top(place.box.origin.y)
                     .w(place.box.size.width)
                     .h(place.box.size.height)
                     .cursor(gui::CursorStyle::IBeam)
                     .child(gui::text(*text, std::move(hooks))
                                .text_color(gui::rgba(0x1D1D1FFF))
                                .text_size(place.font_size)
                                .line_height(place.box.size.height)
                                .size_full()  // a press anywhere on the line's box places the caret
                                .whitespace_nowrap());
  if (shows_capture()) element.rounded(2).bg(gui::rgba(0xFFFFFEE0));
  return element;
}

}  // namespace pivra::shot_windows
