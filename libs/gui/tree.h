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
class QRegion;

namespace pivra::gui {

// State a window keeps for its elements across frames, by element identity
// (Node::key: the path of ids from the window's root, with the child index
// standing in for an element without an id) and by the kind of state. A kind
// is any default-constructible type: the framework keeps the kinds below,
// views keep their own (a caret, a splitter's grab point) the same way
// through Window::element_state, without a list of kinds to widen.
//
// The rule: state belongs to the identity, not to the element. An element
// whose path changes (moved under another parent, an ancestor's id changed, or
// it has no id and its index changed) is a new element and starts without
// state. The state under its old identity is dropped by the first frame built
// without that identity, so moving the element back starts afresh too.
class ElementState {
 public:
  // The state of kind K of an element, made on first use.
  template <class K>
  K& get(ElementKey key) {
    return kind<K>().values[key];
  }
  template <class K>
  K* find(ElementKey key) {
    auto* k = find_kind<K>();
    if (!k) return nullptr;
    auto it = k->values.find(key);
    return it == k->values.end() ? nullptr : &it->second;
  }
  template <class K>
  bool has(ElementKey key) const {
    auto* k = find_kind<K>();
    return k && k->values.contains(key);
  }
  template <class K>
  void erase(ElementKey key) {
    if (auto* k = find_kind<K>()) k->values.erase(key);
  }
  // Every element's state of kind K.
  template <class K>
  const std::unordered_map<ElementKey, K>& all() {
    return kind<K>().values;
  }
  // The same read only: the kind is not made where no element has it yet.
  template <class K>
  const std::unordered_map<ElementKey, K>& all() const {
    static const std::unordered_map<ElementKey, K> none;
    const auto* k = find_kind<K>();
    return k ? k->values : none;
  }
  template <class K>
  void clear() {
    if (auto* k = find_kind<K>()) k->values.clear();
  }
  bool empty() const;
  // Drops the state of every element not in `live` (the identities of a frame).
  void retain(const std::unordered_set<ElementKey>& live);
  // The same for one kind.
  template <class K>
  void retain_only(const std::unordered_set<ElementKey>& live) {
    if (auto* k = find_kind<K>()) k->retain(live);
  }

  // Frame-wide: the type of the active drag, and the frame's clock.
  std::optional<std::type_index> drag_type;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();

 private:
  struct KindBase {
    virtual ~KindBase() = default;
    virtual bool empty() const = 0;
    virtual void retain(const std::unordered_set<ElementKey>& live) = 0;
  };
  template <class K>
  struct Kind final : KindBase {
    std::unordered_map<ElementKey, K> values;
    bool empty() const override { return values.empty(); }
    void retain(const std::unordered_set<ElementKey>& live) override {
      std::erase_if(values, [&](const auto& kv) { return !live.contains(kv.first); });
    }
  };
  template <class K>
  Kind<K>* find_kind() const {
    auto it = kinds_.find(typeid(K));
    return it == kinds_.end() ? nullptr : static_cast<Kind<K>*>(it->second.get());
  }
  template <class K>
  Kind<K>& kind() {
    auto& slot = kinds_[typeid(K)];
    if (!slot) slot = std::make_unique<Kind<K>>();
    return static_cast<Kind<K>&>(*slot);
  }
  std::unordered_map<std::type_index, std::unique_ptr<KindBase>> kinds_;
};

// The framework's own kinds of element state.
struct Hovered {};  // under the pointer
struct Pressed {};  // under the held press (active styles)
struct ScrollOffset {
  Point offset;
};
struct AnimationClock {
  std::string name;  // a new name replays the animation
  std::chrono::steady_clock::time_point started;
};

class PaintResources;
struct TreeBuilder;

// What differs between two frames' pictures: outside `rects` (window
// coordinates) both paint the same pixels. `full`: the whole window.
struct Damage {
  bool full = false;
  std::vector<Bounds> rects;
  bool empty() const { return !full && rects.empty(); }
};
// The damage as whole pixels of a window of that size (full: all of it).
QRegion damage_region(const Damage& damage, Size viewport);

class Tree {
 public:
  Tree() = default;
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;

  // `state` may be null (no hover, no scroll); `window` and `app` are needed
  // for uniform lists and nested views, which render during the build.
  // `previous`, the window's last frame, lends its layout to the subtrees
  // whose layout inputs (styles, texts, structure) did not change.
  static Tree build(Element root, Size viewport, ElementState* state = nullptr, Window* window = nullptr,
                    App* app = nullptr, const Tree* previous = nullptr);

  // Lays the same tree out again for another viewport (a resize: no render).
  // Uniform lists keep the rows they built; unchanged subtrees keep their
  // measurements.
  void relayout(Size viewport);
  // After a node's text or style was changed in place: it, its subtree and
  // its ancestors are measured again at the next relayout.
  void changed(Node& node);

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
  // The nodes built or kept through Window::keep, with their inputs.
  const std::vector<Node*>& kept() const { return kept_; }

  void paint(QPainter& painter, PaintResources& resources) const;
  // Paints only inside `region` (the rest of the target is left as it is),
  // skipping what lies wholly outside it: the same pixels there as a full paint.
  void paint(QPainter& painter, PaintResources& resources, const QRegion& region) const;

  // What this frame paints differently from `before` (the frame shown until
  // now): elements whose place or paint inputs changed, appeared, went or
  // changed their order, and the rectangles canvases report.
  Damage damage_since(const Tree& before) const;
  // The paint extents again, after nodes were moved in place (the tooltip).
  void refresh_paint_extents();
  // A painted node, with what it inherits from the nodes painting around it.
  struct PaintRecord {
    const Node* node;
    Point offset;        // the animations' offsets of it and its ancestors
    float opacity;       // its own and its ancestors' opacity
    std::uint64_t clip;  // the clips of its ancestors (a hash; 0: none)
    bool rounded_clip;   // one of them has rounded corners
  };

 private:
  void layout_all(TreeBuilder& b, Size viewport);
  std::unique_ptr<Node> root_;
  std::vector<Hitbox> hitboxes_;
  std::vector<Node*> order_;
  std::vector<Node*> deferred_;
  std::vector<PaintRecord> painted_;  // in paint order
  bool opaque_canvas_ = false;  // a canvas without a paint key: unknowable
  bool animating_ = false;
  std::vector<EntityId> views_;
  std::vector<Node*> kept_;
  // Subtrees moved in from the frame before, with where they stood there:
  // one that moved, or inside which something moved (a scroll container's
  // rows), damages both places (its nodes are the same objects in both
  // frames, so comparing them node by node sees no change).
  struct Moved {
    Node* node;
    ElementKey key;
    Bounds bounds, subtree_extent;
    std::uint64_t placements;  // placements_of the subtree there
  };
  std::vector<Moved> moved_in_;
  // A fingerprint of where every node of the subtree stands.
  static std::uint64_t placements_of(const Node& n);
  friend struct TreeBuilder;
};

// Whether `node` or its ancestors is `ancestor`.
bool is_within(const Node* node, const Node* ancestor);

}  // namespace pivra::gui
