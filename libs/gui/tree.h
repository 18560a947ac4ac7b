#pragma once
// A laid-out element tree: one frame of a window. Build resolves styles
// (with the hover, active and drag-over state of the last frame), runs the
// flex layout and records the hitboxes in paint order.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gui/element.h"

class QPainter;

namespace pivra::gui {

// Per-element state a window keeps across frames, keyed by element key.
struct ElementState {
  std::unordered_set<std::uint64_t> hovered;
  std::uint64_t active = 0;  // key of the element under a held press
  std::optional<std::type_index> drag_type;
  std::unordered_map<std::uint64_t, Point> scroll;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> animations;  // by animation key
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

class PaintResources;
struct TreeBuilder;

class Tree {
 public:
  Tree() = default;
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;

  // `state` may be null (no hover, no scroll); `window` and `app` are needed
  // for uniform lists and nested views, which render during the build.
  static Tree build(Element root, Size viewport, ElementState* state = nullptr, Window* window = nullptr,
                    App* app = nullptr);

  // Lays the same tree out again for another viewport (a resize: no render).
  // Uniform lists keep the rows they built.
  void relayout(Size viewport);

  const Node* root() const { return root_.get(); }
  // The first element with this id, in paint order; null when absent.
  const Node* find(std::string_view id) const;
  Node* find_mut(std::string_view id);
  // Indented outline: id or kind, bounds, and the interesting style and handlers.
  std::string dump() const;

  struct Hitbox {
    Node* node;
    Bounds bounds;  // clipped by overflow ancestors
  };
  const std::vector<Hitbox>& hitboxes() const { return hitboxes_; }
  // Nodes under `p`, topmost first, ending with the first one that occludes.
  std::vector<Node*> hit_test(Point p) const;
  // Nodes in paint order (deferred layers after the normal flow).
  const std::vector<Node*>& paint_order() const { return order_; }
  // True while an animation has not reached its end.
  bool animating() const { return animating_; }
  // Entities rendered into this tree (the window redraws when one notifies).
  const std::vector<EntityId>& views() const { return views_; }

  void paint(QPainter& painter, PaintResources& resources) const;

 private:
  void layout_all(TreeBuilder& b, Size viewport);
  std::unique_ptr<Node> root_;
  std::vector<Hitbox> hitboxes_;
  std::vector<Node*> order_;
  std::vector<Node*> deferred_;
  bool animating_ = false;
  std::vector<EntityId> views_;
  friend struct TreeBuilder;
};

// Whether `node` or its ancestors is `ancestor`.
bool is_within(const Node* node, const Node* ancestor);

}  // namespace pivra::gui
