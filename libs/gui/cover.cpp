#include "gui/cover.h"

#include <algorithm>
#include <cmath>

#include "gui/tree.h"

namespace pivra::gui {

bool is_empty(const Bounds& b) { return b.size.width <= 0 || b.size.height <= 0; }

void subtract(const Bounds& a, const Bounds& b, std::vector<Bounds>& out) {
  const Bounds in = a.intersect(b);
  if (is_empty(in)) {
    if (!is_empty(a)) out.push_back(a);
    return;
  }
  auto add = [&](float l, float t, float r, float bo) {
    if (r > l && bo > t) out.push_back({{l, t}, {r - l, bo - t}});
  };
  add(a.left(), a.top(), a.right(), in.top());
  add(a.left(), in.bottom(), a.right(), a.bottom());
  add(a.left(), in.top(), in.left(), in.bottom());
  add(in.right(), in.top(), a.right(), in.bottom());
}

void subtract_from(std::vector<Bounds>& pieces, const Bounds& b, std::vector<Bounds>& scratch) {
  scratch.clear();
  for (const Bounds& piece : pieces) subtract(piece, b, scratch);
  std::swap(pieces, scratch);
}

Bounds inner_pixels(const Bounds& b) {
  const float l = std::ceil(b.left()), t = std::ceil(b.top());
  return {{l, t}, {std::max(std::floor(b.right()) - l, 0.f), std::max(std::floor(b.bottom()) - t, 0.f)}};
}

std::optional<std::vector<Bounds>> uncovered(const Tree& tree, const Node& node) {
  constexpr std::size_t kMostPieces = 32;
  const std::vector<Node*>& order = tree.paint_order();
  const auto at = std::find(order.begin(), order.end(), &node);
  if (at == order.end()) return std::nullopt;
  std::vector<Bounds> left, next;
  if (const Bounds shown = node.bounds.intersect(node.paint_extent); !is_empty(shown)) left.push_back(shown);
  const auto cut = [&](const Bounds& over) {
    if (is_empty(over)) return true;
    subtract_from(left, over, next);
    return left.size() <= kMostPieces;
  };
  for (const Node* n = &node; n; n = n->parent) {
    const Style& s = n->style;
    if (s.opacity < 1 || n->paint_opacity < 1 || n->paint_offset != Point{}) return std::nullopt;
    const bool clips = s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
    if (n == &node || !clips || !s.radius.any()) continue;
    // A clip's rounded corners: the squares they lie in are the window's.
    const float r = std::max({s.radius.top_left, s.radius.top_right, s.radius.bottom_right, s.radius.bottom_left}) + 1;
    const Bounds& b = n->bounds;
    for (const Point corner : {b.origin, Point{b.right() - r, b.top()}, Point{b.left(), b.bottom() - r},
                               Point{b.right() - r, b.bottom() - r}})
      if (!cut({corner, {r, r}})) return std::nullopt;
  }
  for (auto it = at + 1; it != order.end() && !left.empty(); ++it)
    if (!cut((*it)->paint_extent)) return std::nullopt;
  return left;
}

}  // namespace pivra::gui
