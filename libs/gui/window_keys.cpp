#include "gui/window_keys.h"

#include <algorithm>

#include "gui/close_chord.h"
#include "gui/tree.h"

namespace pivra::gui {

namespace {

bool is_field(const Node& n) { return n.kind == NodeKind::Text && n.on && n.on->focus; }
bool answers_click(const Node& n) { return n.on && !n.on->click.empty(); }

bool shown(const Node& n) {
  for (const Node* at = &n; at; at = at->parent)
    if (!at->style.visible || at->style.opacity <= 0) return false;
  return n.bounds.size.width > 0 && n.bounds.size.height > 0;
}

// A click's press and release at the middle of a control.
ClickEvent click_at(const Node& n) {
  const Point at{n.bounds.left() + n.bounds.size.width / 2, n.bounds.top() + n.bounds.size.height / 2};
  return {MouseDownEvent{MouseButton::Left, at, 1, {}}, MouseUpEvent{MouseButton::Left, at, 1, {}}};
}

bool plain(const KeyDownEvent& e) { return !e.modifiers.control && !e.modifiers.alt && !e.modifiers.super; }

}  // namespace

std::shared_ptr<WindowKeys> window_keys(Rgba ring, Rgba gap, std::string default_button) {
  auto keys = std::make_shared<WindowKeys>();
  keys->ring = ring;
  keys->gap = gap;
  keys->default_button = std::move(default_button);
  return keys;
}

std::vector<const Node*> tab_controls(const Tree& tree, std::string_view within) {
  const Node* scope = within.empty() ? nullptr : tree.find(within);
  if (!within.empty() && !scope) return {};
  const auto inside = [scope](const Node* n) {
    for (; n; n = n->parent)
      if (n == scope) return true;
    return !scope;
  };
  std::vector<const Node*> out;
  for (const Node* n : tree.paint_order())
    if ((answers_click(*n) || is_field(*n)) && shown(*n) && inside(n)) out.push_back(n);
  return out;
}

void Window::set_keyboard_control(ElementKey key) {
  if (keyboard_control_ == key) return;
  keyboard_control_ = key;
  dirty_ = true;
  Node* n = key ? node_by_key(key) : nullptr;
  // A field takes the keyboard; the focus it took over comes back as Tab leaves it.
  if (n && is_field(*n)) {
    if (!focused_ || !focus_before_field_) focus_before_field_ = focused_;
    focus(*n->on->focus);
    // Its owner marks it active and puts the caret where it is pressed: at its end.
    const Point end{n->bounds.right() - 1, n->bounds.top() + n->bounds.size.height / 2};
    app_.defer([id = id_, end](App& app) {
      if (Window* w = app.window(id.index, id.version)) {
        w->dispatch_mouse_down({MouseButton::Left, end, 1, {}});
        w->dispatch_mouse_up({MouseButton::Left, end, 1, {}});
      }
    });
  } else if (focus_before_field_) {
    focus(*std::exchange(focus_before_field_, std::nullopt));
  }
  if (!n) {
    if (!updating_) refresh();
    return;
  }
  // Into view: every scrolling ancestor moves as far as it must.
  for (Node* a = n->parent; a; a = a->parent) {
    if (a->style.overflow_y != Overflow::Scroll && a->style.overflow_x != Overflow::Scroll) continue;
    Point& offset = state_.get<ScrollOffset>(a->key).offset;
    if (a->scroll) offset = a->scroll->offset();
    const float margin = 8;
    if (a->style.overflow_y == Overflow::Scroll) {
      if (n->bounds.top() < a->bounds.top()) offset.y -= a->bounds.top() - n->bounds.top() + margin;
      else if (n->bounds.bottom() > a->bounds.bottom()) offset.y += n->bounds.bottom() - a->bounds.bottom() + margin;
      offset.y = std::max(0.f, offset.y);
    }
    if (a->scroll) a->scroll->set_offset(offset);
  }
  if (!updating_) refresh();
}

bool Window::answer_window_key(const KeyDownEvent& e) {
  if (!keys_) return false;
  const WindowKeys keys = *keys_;  // a handler may install another table
  Node* current = keyboard_control_ ? node_by_key(keyboard_control_) : nullptr;
  const auto press = [&](const Node& n) {
    const ClickEvent click = click_at(n);
    const auto listeners = n.on->click;
    for (const auto& fn : listeners) fn(click, *this, app_);
    dirty_ = true;
    return true;
  };
  const auto close_window = [&] {
    if (keys.close) keys.close(*this, app_);
    else
      app_.defer([id = id_](App& app) {
        if (Window* w = app.window(id.index, id.version)) w->request_close();
      });
    return true;
  };
  if (is_close_window_chord(e)) return close_window();
  if (!plain(e)) return false;
  if (e.key == "escape") {
    if (keys.close_popup && keys.close_popup(*this, app_)) {
      dirty_ = true;
      return true;
    }
    return close_window();
  }
  const bool arrow = keys.arrows && !e.modifiers.shift && (e.key == "down" || e.key == "up");
  if (e.key == "tab" || arrow) {
    const std::vector<const Node*> controls = tab_controls(tree_, keys.within);
    if (controls.empty()) return false;
    const bool back = arrow ? e.key == "up" : e.modifiers.shift;
    const auto at = std::find(controls.begin(), controls.end(), current);
    std::size_t next = 0;
    if (at == controls.end()) next = back ? controls.size() - 1 : 0;
    else {
      const std::size_t i = std::size_t(at - controls.begin());
      next = back ? (i + controls.size() - 1) % controls.size() : (i + 1) % controls.size();
    }
    set_keyboard_control(controls[next]->key);
    return true;
  }
  const bool enter = e.key == "enter" || e.key == "return" || e.key == "kp_enter";
  if (enter || e.key == "space") {
    if (current && answers_click(*current) && shown(*current)) return press(*current);
    if (!enter || keys.default_button.empty()) return false;
    if (const Node* button = tree_.find(keys.default_button); button && answers_click(*button)) return press(*button);
  }
  return false;
}

}  // namespace pivra::gui
