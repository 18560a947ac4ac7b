#pragma once
// Every scrolling area of a window turned with the wheel as a user turns it:
// over a part of the area that no inner scrolling area covers, a notch down
// moves its content up, and a notch back brings it where it was. For the
// tests that no area of a window loses the wheel.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/window.h"

namespace pivra::gui::testing {

struct WheelTurn {
  std::string area;       // its id, or its parent's id and its place
  bool scrolled = false;  // the notch down moved its content
  std::string under;      // what the pointer was over, topmost first
};

inline std::string area_name(const Node& n) {
  if (!n.id.empty()) return n.id;
  std::string path;
  for (const Node* c = &n; c->parent; c = c->parent) {
    const auto& siblings = c->parent->children;
    const auto at = std::find_if(siblings.begin(), siblings.end(), [c](const auto& s) { return s.get() == c; });
    path = fmt::format("/{}{}", at - siblings.begin(), path);
    if (!c->parent->id.empty()) return c->parent->id + path;
  }
  return path;
}

// The scrolling areas of `w` as `draw` lays the window out, each turned with
// the wheel: those that scroll vertically and hold more than they show.
inline std::vector<WheelTurn> turn_the_wheel_over_every_scroll_area(Window& w, const std::function<void()>& draw) {
  const auto vertical_room = [](const Node& n) {
    return n.style.overflow_y == Overflow::Scroll && !n.children.empty() &&
           n.content_size.height > n.bounds.size.height + 2;
  };
  const auto by_key = [&](ElementKey key) -> const Node* {
    for (const Node* n : w.tree().paint_order())
      if (n->key == key) return n;
    return nullptr;
  };
  draw();
  std::vector<ElementKey> areas;
  for (const Node* n : w.tree().paint_order())
    if (vertical_room(*n)) areas.push_back(n->key);
  std::vector<WheelTurn> turns;
  for (const ElementKey key : areas) {
    const Node* n = by_key(key);
    if (!n) continue;
    WheelTurn turn;
    turn.area = area_name(*n);
    // Where the area shows: its hitbox (clipped by the areas around it) inside the window.
    Bounds shown = Bounds{{0, 0}, w.viewport_size()}.intersect(n->bounds);
    for (const Tree::Hitbox& h : w.tree().hitboxes())
      if (h.node == n) shown = shown.intersect(h.bounds);
    // A spot of it that no inner scrolling area with room covers.
    std::optional<Point> spot;
    static constexpr std::array<std::array<float, 2>, 7> kSpots{
        {{0.5f, 0.5f}, {0.1f, 0.1f}, {0.9f, 0.9f}, {0.1f, 0.9f}, {0.9f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.9f}}};
    for (const auto& [fx, fy] : kSpots) {
      const Point p{shown.origin.x + fx * shown.size.width, shown.origin.y + fy * shown.size.height};
      if (shown.size.width < 1 || shown.size.height < 1) break;
      bool inner = false;
      for (const Node* m : w.tree().hit_test(p)) {
        if (m == n) break;
        if (vertical_room(*m) && is_within(m, n)) inner = true;
      }
      if (!inner) {
        spot = p;
        break;
      }
    }
    if (!spot) {
      turn.under = "no spot of it free of inner scrolling areas";
      turns.push_back(std::move(turn));
      continue;
    }
    for (const Node* m : w.tree().hit_test(*spot)) turn.under += (turn.under.empty() ? "" : " < ") + area_name(*m);
    const float before = n->children.front()->bounds.origin.y;
    w.dispatch_scroll({*spot, {0, -40}, {}});
    draw();
    n = by_key(key);
    turn.scrolled = n && !n->children.empty() && n->children.front()->bounds.origin.y < before - 1;
    w.dispatch_scroll({*spot, {0, 40}, {}});
    draw();
    turns.push_back(std::move(turn));
  }
  return turns;
}

// The areas that did not scroll, with what lay under the pointer, for a failure message.
inline std::string unscrolled(const std::vector<WheelTurn>& turns) {
  std::string out;
  for (const WheelTurn& t : turns)
    if (!t.scrolled) out += fmt::format("{} (under the pointer: {})\n", t.area, t.under);
  return out;
}

}  // namespace pivra::gui::testing
