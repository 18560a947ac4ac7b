#include "ui/toolkit/selectable.h"

#include <algorithm>

#include "base/utf8.h"
#include "gui/clipboard.h"
#include "gui/keys.h"
#include "gui/paint.h"
#include "gui/window.h"

namespace pivra::toolkit::selectable {

namespace {

using gui::DispatchPhase;

// The byte offset under a point, never past the text.
std::size_t index_at(const gui::TextLayout& layout, std::string_view text, gui::Point p) {
  return std::min(layout.index_for_point(p), text.size());
}

// Whether the press lies on a label that shows `text`: that label takes the
// press, and the others with the same text must not clear what it starts.
bool pressed_on_same_text(const gui::Window& w, gui::Point at, std::string_view text) {
  for (const gui::Node* n : w.tree().hit_test(at))
    if (n->kind == gui::NodeKind::Text && n->text_hooks && n->text == text) return true;
  return false;
}

void store(gui::App& app, LabelSelection s) {
  app.set_global(std::move(s));
  app.refresh_windows();
}

// The range to highlight, found before the frame paints.
struct Highlight {
  std::optional<std::pair<std::size_t, std::size_t>> bytes;
};

}  // namespace

gui::Rgba highlight_color() { return gui::rgba(0x3B82F659); }

gui::Element selectable_text(std::string text) {
  return selectable_text(std::make_shared<const std::string>(std::move(text)));
}

gui::Element selectable_text(std::shared_ptr<const std::string> text) {
  auto highlight = std::make_shared<Highlight>();
  gui::TextHooks hooks;
  hooks.under = [text, highlight](const gui::TextLayout& layout, gui::CanvasPainter& painter) {
    if (!highlight->bytes) return;
    for (const gui::Bounds& b : selection_quads(layout, *text, highlight->bytes->first, highlight->bytes->second))
      painter.fill_quad({.bounds = b, .background = highlight_color()});
  };
  hooks.prepaint = [text, highlight](const gui::TextFrame& frame, gui::Window& w, gui::App& app) {
    const LabelSelection* sel = app.try_global<LabelSelection>();
    const bool holder = sel && sel->holds(*text);
    highlight->bytes.reset();
    if (holder && sel->anchor != sel->head)
      highlight->bytes = std::pair(std::min(sel->anchor, sel->head), std::max(sel->anchor, sel->head));

    auto layout = frame.layout;
    w.on_mouse_down([text, layout, key = frame.key](const gui::MouseDownEvent& e, DispatchPhase phase,
                                                    gui::Window& w, gui::App& app) {
      if (phase != DispatchPhase::Bubble) return;
      if (w.is_hit(key)) {
        if (e.click_count < 2) {
          std::size_t i = index_at(*layout, *text, e.position);
          store(app, {text, i, i, true});
        } else {
          store(app, {text, 0, text->size(), false});  // the whole label: there is no word selection
        }
        return;
      }
      const LabelSelection* s = app.try_global<LabelSelection>();
      if (s && s->holds(*text) && !pressed_on_same_text(w, e.position, *text)) store(app, {});
    });
    if (!holder) return;

    w.on_mouse_move([text, layout](const gui::MouseMoveEvent& e, DispatchPhase phase, gui::Window&,
                                   gui::App& app) {
      if (phase != DispatchPhase::Bubble || e.pressed_button != gui::MouseButton::Left) return;
      const LabelSelection* s = app.try_global<LabelSelection>();
      if (!s || !s->dragging || !s->holds(*text)) return;
      std::size_t i = index_at(*layout, *text, e.position);
      if (i == s->head) return;
      LabelSelection moved = *s;
      moved.head = i;
      store(app, std::move(moved));
    });
    w.on_mouse_up([](const gui::MouseUpEvent&, DispatchPhase phase, gui::Window&, gui::App& app) {
      if (phase != DispatchPhase::Bubble) return;
      const LabelSelection* s = app.try_global<LabelSelection>();
      if (!s || !s->dragging) return;
      LabelSelection ended = *s;
      ended.dragging = false;
      app.set_global(std::move(ended));
    });
    w.on_key_down([](const gui::KeyDownEvent& e, DispatchPhase phase, gui::Window&, gui::App& app) {
      if (phase != DispatchPhase::Bubble) return;
      if (e.modifiers.control && e.key.size() == 1 && (e.key[0] | 0x20) == 'c') {
        if (auto copied = selected_label(app)) gui::write_clipboard_text(*copied);
        return;
      }
      // A modifier on its own only prepares the next key (Ctrl before C).
      if (e.key.empty() || gui::is_modifier_key(e.key)) return;
      clear_label_selection(app);
      app.refresh_windows();
    });
  };
  return gui::text(*text, std::move(hooks));
}

std::vector<gui::Bounds> selection_quads(const gui::TextLayout& layout, std::string_view text,
                                         std::size_t start, std::size_t end) {
  std::vector<gui::Bounds> quads;
  const float line_height = layout.line_height();
  if (start >= end || !base::is_utf8_boundary(text, start) || !base::is_utf8_boundary(text, end))
    return quads;
  for (std::size_t a = start; a < end;) {
    std::size_t b = a + 1;
    while (b < end && !base::is_utf8_boundary(text, b)) ++b;
    auto pa = layout.position_for_index(a), pb = layout.position_for_index(b);
    a = b;
    if (!pa || !pb || pa->y != pb->y || pa->x >= pb->x) continue;  // a wrap or a line break
    if (!quads.empty() && quads.back().origin.y == pa->y && quads.back().right() >= pa->x) {
      quads.back().size.width = pb->x - quads.back().origin.x;
    } else {
      quads.push_back({{pa->x, pa->y}, {pb->x - pa->x, line_height}});
    }
  }
  return quads;
}

std::optional<std::string> selected_label(gui::App& app) {
  const LabelSelection* s = app.try_global<LabelSelection>();
  if (!s || !s->text) return std::nullopt;
  const std::size_t lo = std::min(s->anchor, s->head), hi = std::max(s->anchor, s->head);
  const std::string& text = *s->text;
  if (lo >= hi || hi > text.size() || !base::is_utf8_boundary(text, lo) ||
      !base::is_utf8_boundary(text, hi))
    return std::nullopt;
  return text.substr(lo, hi - lo);
}

void clear_label_selection(gui::App& app) {
  if (app.has_global<LabelSelection>()) app.set_global(LabelSelection{});
}

}  // namespace pivra::toolkit::selectable
