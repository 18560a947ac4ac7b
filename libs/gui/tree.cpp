#include "gui/tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory_resource>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "gui/paint.h"
#include "gui/text.h"
#include "gui/window_keys.h"

namespace pivra::gui {

namespace {

constexpr float kInfinity = 1e9f;

float resolve_or(const Length& l, std::optional<float> parent, float fallback) {
  return l.resolve(parent).value_or(fallback);
}

struct Axis {
  bool row;
  float main(Size s) const { return row ? s.width : s.height; }
  float cross(Size s) const { return row ? s.height : s.width; }
  Size make(float main, float cross) const { return row ? Size{main, cross} : Size{cross, main}; }
  template <class T>
  T main_start(const Edges<T>& e) const { return row ? e.left : e.top; }
  template <class T>
  T main_end(const Edges<T>& e) const { return row ? e.right : e.bottom; }
  template <class T>
  T cross_start(const Edges<T>& e) const { return row ? e.top : e.left; }
  template <class T>
  T cross_end(const Edges<T>& e) const { return row ? e.bottom : e.right; }
};

struct Box {
  Edges<float> padding, border, margin;
  Edges<bool> auto_margin;
  float pad_w() const { return padding.left + padding.right + border.left + border.right; }
  float pad_h() const { return padding.top + padding.bottom + border.top + border.bottom; }
};

// Percent paddings and margins resolve against the containing block's width.
[[gnu::always_inline]] inline Box resolve_box(const Node& n, std::optional<float> parent_w) {
  const Style& s = n.style;
  Box b;
  if (n.px_box) {
    b.padding = n.padding_px;
    b.margin = n.margin_px;
    b.border = s.border_widths;
    return b;
  }
  auto res = [&](const Length& l) { return resolve_or(l, parent_w, 0); };
  b.padding = {res(s.padding.top), res(s.padding.right), res(s.padding.bottom), res(s.padding.left)};
  b.margin = {res(s.margin.top), res(s.margin.right), res(s.margin.bottom), res(s.margin.left)};
  b.auto_margin = {s.margin.top.is_auto(), s.margin.right.is_auto(), s.margin.bottom.is_auto(),
                   s.margin.left.is_auto()};
  b.border = s.border_widths;
  return b;
}

[[gnu::always_inline]] inline float clamp_size(float v, std::optional<float> mn, std::optional<float> mx) {
  if (mx) v = std::min(v, *mx);
  if (mn) v = std::max(v, *mn);
  return std::max(v, 0.f);
}

std::optional<float> finite(float v) {
  std::optional<float> out;
  if (v < kInfinity) out.emplace(v);
  return out;
}

std::uint64_t mix_key(std::uint64_t parent, std::uint64_t part) {
  std::uint64_t h = parent ^ (part + 0x9E3779B97F4A7C15ull + (parent << 6) + (parent >> 2));
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h ? h : 1;
}

// A child's identity under its parent's: by its id, or by its index when it
// has none (the two are mixed apart, so id "3" is not index 3).
ElementKey child_key(ElementKey parent, std::string_view id, std::size_t index) {
  if (id.empty()) return mix_key(parent, index);
  return mix_key(mix_key(parent, 0x1D5ull), std::hash<std::string_view>{}(id));
}

// The style fields layout reads (the rest only paints).
auto layout_fields(const Style& s) {
  return std::tie(s.display, s.direction, s.wrap, s.position, s.overflow_x, s.overflow_y, s.align_items,
                  s.align_self, s.align_content, s.justify, s.grow, s.shrink, s.basis, s.gap, s.width, s.height,
                  s.min_width, s.min_height, s.max_width, s.max_height, s.padding, s.margin, s.border_widths,
                  s.inset);
}

// Whether `n` is laid out as `old` was, given the same constraints and children.
bool same_layout_inputs(const Node& n, const Node& old) {
  return n.kind == old.kind && n.children.size() == old.children.size() && n.text == old.text &&
         n.image == old.image && n.text_style == old.text_style && layout_fields(n.style) == layout_fields(old.style);
}

// The previous frame's node with this identity among `siblings`, looked for
// at the child's index and beside it (one sibling added or removed before it).
const Node* counterpart(std::span<const std::unique_ptr<Node>> siblings, ElementKey key, std::size_t index) {
  for (std::size_t i : {index, index - 1, index + 1})
    if (i < siblings.size() && siblings[i]->key == key) return siblings[i].get();
  return nullptr;
}

// Text and box edges as the node's style and its inherited text style give them.
void derive(Node& n, const ResolvedText& inherited) {
  n.text_style = inherited.inherit(n.style.text);
  // Boxes in plain pixels (nearly all) resolve their edges once per build.
  const Style& st = n.style;
  auto px = [](const Length& l) { return l.kind == Length::Kind::Px; };
  n.px_box = px(st.padding.top) && px(st.padding.right) && px(st.padding.bottom) && px(st.padding.left) &&
             px(st.margin.top) && px(st.margin.right) && px(st.margin.bottom) && px(st.margin.left);
  if (n.px_box) {
    n.padding_px = {st.padding.top.value, st.padding.right.value, st.padding.bottom.value, st.padding.left.value};
    n.margin_px = {st.margin.top.value, st.margin.right.value, st.margin.bottom.value, st.margin.left.value};
  }
}

// Takes over the layout of the previous frame's node (an unchanged subtree).
void adopt(Node& n, const Node& old) {
  n.measured = old.measured;
  n.placed = old.placed;
  n.local = old.local;
  n.bounds.size = old.bounds.size;
  n.content_size = old.content_size;
  n.text_layout = old.text_layout;
  n.text_layout_width = old.text_layout_width;
}

bool in_flow(const Node& n) { return n.style.display != Display::None && n.style.position != Position::Absolute; }

}  // namespace

struct TreeBuilder {
  Tree& tree;
  ElementState* state;
  Window* window;
  App* app;
  Size viewport;

  // The ring round the control the keyboard is on: outside its box, so it
  // moves nothing, with a gap that parts it from a control of its colour.
  // The gap is what the control stands on (its nearest opaque ancestor's
  // background, else the table's): a control without a fill of its own
  // shows through to it as before.
  static void ring(Node& n, const WindowKeys& keys) {
    Rgba gap = keys.gap;
    for (const Node* a = n.parent; a; a = a->parent)
      if (a->style.background && a->style.background->a >= 0.99f) {
        gap = *a->style.background;
        break;
      }
    n.style.shadows.push_back({keys.ring, {}, 0, 4});
    n.style.shadows.push_back({gap, {}, 0, 2});
  }

  // ---- style resolution and view expansion ----
  // `previous`: the siblings in the previous frame among which the node's
  // counterpart is looked for. Returns whether the subtree's layout inputs
  // equal the counterpart's; it then takes over the counterpart's layout.
  bool resolve(Node& n, Node* parent, ElementKey parent_key, std::size_t index, const ResolvedText& inherited,
               std::span<const std::unique_ptr<Node>> previous = {}) {
    n.parent = parent;
    if (n.view) {
      AnyView view = n.view;
      tree.views_.push_back(view.id());
      if (window && app) {
        std::unique_ptr<Node> rendered = view.render(*window, *app).take();
        std::string id = n.id;
        n = std::move(*rendered);
        if (n.id.empty()) n.id = id;
      }
      n.parent = parent;
    }
    n.key = child_key(parent_key, n.id, index);
    if (n.on && state) {
      bool hovered = state->has<Hovered>(n.key);
      if (n.on->hover_style && hovered) {
        StyleRefinement r(n.style);
        n.on->hover_style(r);
      }
      if (n.on->active_style && state->has<Pressed>(n.key)) {
        StyleRefinement r(n.style);
        n.on->active_style(r);
      }
      if (state->drag_type && hovered) {
        for (auto& d : n.on->drag_over) {
          if (d.type == *state->drag_type) {
            StyleRefinement r(n.style);
            d.patch(r);
          }
        }
      }
    }
    if (window && n.key == window->keyboard_control() && window->keys()) ring(n, *window->keys());
    derive(n, inherited);
    n.measured.valid = n.placed.valid = false;
    const Node* old = previous.empty() ? nullptr : counterpart(previous, n.key, index);
    // The children find their counterparts even where this node changed.
    std::span<const std::unique_ptr<Node>> old_children;
    if (old) old_children = old->children;
    bool same = old && same_layout_inputs(n, *old);
    n.cacheable = n.kind != NodeKind::UniformList;
    const std::size_t views_before = tree.views_.size();
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      bool child_same = n.children[i]->kept_from ? take_kept(n, i) : resolve(*n.children[i], &n, n.key, i, n.text_style, old_children);
      same = same && child_same;
      n.cacheable = n.cacheable && n.children[i]->cacheable;
    }
    same = same && n.cacheable;
    if (same) adopt(n, *old);
    if (n.kept_inputs) {
      // A nested view renders with every frame: a subtree holding one is not kept.
      if (tree.views_.size() != views_before) n.kept_inputs.reset();
      else tree.kept_.push_back(&n);
    }
    return same;
  }

  // Moves the subtree a stand-in (parent's child i) stands for out of the
  // frame before into its place, with its styles, texts and layout. It is
  // given its identity under its new parent and the text style it inherits
  // there; either changed, it is measured again.
  bool take_kept(Node& parent, std::size_t i) {
    std::unique_ptr<Node>& slot = parent.children[i];
    Node* old = slot->kept_from;
    std::unique_ptr<Node>* from = nullptr;
    if (old->parent)
      for (auto& c : old->parent->children)
        if (c.get() == old) from = &c;
    if (!from) {
      // Not in the frame before after all (the window hands out only what is): an empty box.
      slot->kept_from = nullptr;
      slot->kept_inputs.reset();
      return resolve(*slot, &parent, parent.key, i, parent.text_style);
    }
    std::swap(*from, slot);
    Node& n = *slot;
    n.parent = &parent;
    tree.moved_in_.push_back({&n, n.key, n.bounds, n.subtree_extent, Tree::placements_of(n)});
    bool same = true;
    if (const ElementKey key = child_key(parent.key, n.id, i); key != n.key) {
      rekey(n, key);
      same = false;
    }
    if (!(parent.text_style.inherit(n.style.text) == n.text_style)) {
      rederive(n, parent.text_style);
      same = false;
    }
    tree.kept_.push_back(&n);
    return same;
  }

  static void rekey(Node& n, ElementKey key) {
    n.key = key;
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      Node& c = *n.children[i];
      rekey(c, child_key(key, c.id, n.kind == NodeKind::UniformList ? c.list_index : i));
    }
  }

  // Text styles inherited anew, and the subtree measured again.
  static void rederive(Node& n, const ResolvedText& inherited) {
    derive(n, inherited);
    n.measured.valid = n.placed.valid = false;
    n.text_layout.reset();
    n.text_layout_width.reset();
    for (auto& c : n.children) rederive(*c, n.text_style);
  }

  // ---- flex layout ----
  // Size of the border box. `w`/`h`: definite border-box sizes the parent
  // imposes; `avail`: the space the parent offers (may be kInfinity).
  // With `perform`, also places the children (relative origins in bounds).
  // A placement under the same constraints as the last one keeps the
  // children where they are, unless a uniform list inside builds rows.
  Size layout(Node& n, std::optional<float> w, std::optional<float> h, Size avail, bool perform) {
    Node::Measured& cache = perform ? n.placed : n.measured;
    if ((n.cacheable || !perform) && cache.matches(w, h, avail)) return cache.result;
    Size out = compute(n, w, h, avail, perform);
    cache = {w, h, avail, out, true};
    return out;
  }

  Size compute(Node& n, std::optional<float> w, std::optional<float> h, Size avail, bool perform) {
    const Style& s = n.style;
    Box box = resolve_box(n, finite(avail.width));
    // A fixed size of its own holds wherever the node is measured from.
    if (!w && s.width.kind == Length::Kind::Px)
      w = clamp_size(s.width.value, s.min_width.resolve(std::nullopt), s.max_width.resolve(std::nullopt));
    if (!h && s.height.kind == Length::Kind::Px)
      h = clamp_size(s.height.value, s.min_height.resolve(std::nullopt), s.max_height.resolve(std::nullopt));
    std::optional<float> inner_w, inner_h;
    if (w) inner_w = std::max(0.f, *w - box.pad_w());
    if (h) inner_h = std::max(0.f, *h - box.pad_h());
    float avail_inner_w = inner_w ? *inner_w : std::max(0.f, avail.width - box.pad_w());
    float avail_inner_h = inner_h ? *inner_h : std::max(0.f, avail.height - box.pad_h());
    // Sized by its content, a node is no wider than its max width: what it
    // holds lays out (and its text wraps) within that, so that its height is
    // the one at the width it gets.
    if (!inner_w)
      if (auto most = s.max_width.resolve(finite(avail.width))) avail_inner_w = std::min(avail_inner_w, std::max(0.f, *most - box.pad_w()));

    auto finish = [&](Size content) {
      return Size{w ? *w : content.width + box.pad_w(), h ? *h : content.height + box.pad_h()};
    };

    switch (n.kind) {
      case NodeKind::Text: {
        std::optional<float> max;
        if (inner_w) max = *inner_w;
        else if (avail_inner_w < kInfinity) max = avail_inner_w;
        if (n.text_layout && n.text_layout->holds_for(n.text_layout_width, max)) return finish(n.text_layout->size());
        auto layout = TextLayout::create(n.text, n.text_style, max);
        // A measurement does not replace the layout of a placement that may still hold.
        if (perform || !n.placed.valid) {
          n.text_layout = layout;
          n.text_layout_width = max;
        }
        return finish(layout->size());
      }
      case NodeKind::Img:
        if (n.image && !w && !h) return finish({float(n.image->image.width()), float(n.image->image.height())});
        return finish({});
      case NodeKind::Svg:
      case NodeKind::Canvas: return finish({});
      case NodeKind::UniformList: return layout_list(n, w, h, box, inner_w, avail_inner_w, avail, perform);
      case NodeKind::Div: break;
    }
    if (n.children.empty()) {
      // A plain box: only its own min and max sizes.
      auto clamp_own = [&](bool width, float pad) {
        std::optional<float> parent = finite(width ? avail.width : avail.height);
        return clamp_size(pad, (width ? s.min_width : s.min_height).resolve(parent),
                          (width ? s.max_width : s.max_height).resolve(parent));
      };
      n.content_size = {};
      return {w ? *w : clamp_own(true, box.pad_w()), h ? *h : clamp_own(false, box.pad_h())};
    }

    Axis ax{s.direction == FlexDirection::Row};
    float gap_main = ax.row ? s.gap.width : s.gap.height;
    float gap_cross = ax.row ? s.gap.height : s.gap.width;
    std::optional<float> inner_main = ax.row ? inner_w : inner_h;
    std::optional<float> inner_cross = ax.row ? inner_h : inner_w;
    float avail_main = ax.row ? avail_inner_w : avail_inner_h;
    float avail_cross = ax.row ? avail_inner_h : avail_inner_w;
    // Scroll containers offer unlimited room along their scrolling axis.
    bool scroll_main = ax.row ? s.overflow_x == Overflow::Scroll : s.overflow_y == Overflow::Scroll;
    if (scroll_main) avail_main = kInfinity;
    // Across the main axis too (a row that scrolls vertically): a stretched
    // child is at least as tall as the container and never shorter than its
    // content, which overflows and scrolls rather than being cut to the view.
    bool scroll_cross = ax.row ? s.overflow_y == Overflow::Scroll : s.overflow_x == Overflow::Scroll;
    if (scroll_cross) avail_cross = kInfinity;

    struct Item {
      Node* node;
      Box box;
      float margin_main, margin_cross;
      float base, main, cross;
      std::optional<float> min_main, max_main, min_cross, max_cross, def_cross;
      Align align;
      bool frozen;
      float grow, shrink;  // the node's, at hand
    };
    // Scratch space on the stack: layout allocates only for very wide containers.
    std::array<std::byte, 6144> scratch;
    std::pmr::monotonic_buffer_resource arena(scratch.data(), scratch.size());
    std::pmr::vector<Item> items(&arena);
    items.reserve(n.children.size());
    std::optional<float> pw = inner_w, ph = inner_h;
    // Children live apart on the heap: fetch their layout fields ahead.
    for (auto& c : n.children) {
      __builtin_prefetch(c.get());
      __builtin_prefetch(reinterpret_cast<const char*>(c.get()) + 64);
      __builtin_prefetch(&c->style);
      __builtin_prefetch(reinterpret_cast<const char*>(&c->style) + 64);
    }
    for (auto& c : n.children) {
      if (!in_flow(*c)) continue;
      const Style& cs = c->style;
      // Built in place from its parts: a default-made item would be zeroed first.
      Box cbox = resolve_box(*c, inner_w ? inner_w : std::optional<float>(avail_inner_w));
      float margin_main = ax.main_start(cbox.margin) + ax.main_end(cbox.margin);
      float margin_cross = ax.cross_start(cbox.margin) + ax.cross_end(cbox.margin);
      const Length& main_len = ax.row ? cs.width : cs.height;
      const Length& cross_len = ax.row ? cs.height : cs.width;
      std::optional<float> p_main = ax.row ? pw : ph, p_cross = ax.row ? ph : pw;
      std::optional<float> min_main = (ax.row ? cs.min_width : cs.min_height).resolve(p_main);
      std::optional<float> max_main = (ax.row ? cs.max_width : cs.max_height).resolve(p_main);
      std::optional<float> min_cross = (ax.row ? cs.min_height : cs.min_width).resolve(p_cross);
      std::optional<float> max_cross = (ax.row ? cs.max_height : cs.max_width).resolve(p_cross);
      std::optional<float> def_cross = cross_len.resolve(p_cross);
      if (def_cross) def_cross = clamp_size(*def_cross, min_cross, max_cross);
      Align align = cs.align_self != Align::Auto ? cs.align_self : s.align_items;
      std::optional<float> basis = cs.basis.resolve(p_main);
      if (!basis) basis = main_len.resolve(p_main);
      if (!basis) {
        Size child_avail = ax.make(avail_main < kInfinity ? std::max(0.f, avail_main - margin_main) : kInfinity,
                                   avail_cross < kInfinity ? std::max(0.f, avail_cross - margin_cross) : kInfinity);
        std::optional<float> cw = ax.row ? std::nullopt : def_cross, chh = ax.row ? def_cross : std::nullopt;
        basis = ax.main(layout(*c, cw, chh, child_avail, false));
      }
      items.emplace_back(c.get(), cbox, margin_main, margin_cross, *basis, clamp_size(*basis, min_main, max_main),
                         0.f, min_main, max_main, min_cross, max_cross, def_cross, align, false, cs.grow,
                         cs.shrink);
    }

    // Lines
    struct Line {
      std::size_t begin, end;
      float main = 0, cross = 0;
    };
    std::pmr::vector<Line> lines(&arena);
    float line_limit = inner_main ? *inner_main : avail_main;
    {
      std::size_t begin = 0;
      float used = 0;
      for (std::size_t i = 0; i < items.size(); ++i) {
        float outer = items[i].main + items[i].margin_main;
        if (s.wrap == FlexWrap::Wrap && i > begin && used + gap_main + outer > line_limit) {
          lines.push_back({begin, i});
          begin = i;
          used = 0;
        }
        used += (i > begin ? gap_main : 0) + outer;
      }
      lines.push_back({begin, items.size()});
    }

    // Flexible lengths
    for (auto& line : lines) {
      float used = 0;
      for (std::size_t i = line.begin; i < line.end; ++i) used += items[i].main + items[i].margin_main;
      used += gap_main * static_cast<float>(line.end > line.begin ? line.end - line.begin - 1 : 0);
      float target = inner_main ? *inner_main : std::min(used, avail_main);
      // Content of a scroll container keeps its size and overflows instead.
      if (scroll_main) target = std::max(target, used);
      if (!inner_main) {
        auto mn = (ax.row ? s.min_width : s.min_height).resolve(std::nullopt);
        if (mn) target = std::max(target, *mn - (ax.row ? box.pad_w() : box.pad_h()));
      }
      // Resolve in rounds: items clamped by min/max are frozen and the rest share again.
      for (int round = 0; round < 4; ++round) {
        float free = target;
        float grow = 0, shrink = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
          auto& it = items[i];
          free -= (it.frozen ? it.main : it.base) + it.margin_main;
          if (!it.frozen) {
            grow += it.grow;
            shrink += it.shrink * it.base;
          }
        }
        free -= gap_main * static_cast<float>(line.end - line.begin - (line.end > line.begin ? 1 : 0));
        bool any_clamped = false;
        for (std::size_t i = line.begin; i < line.end; ++i) {
          auto& it = items[i];
          if (it.frozen) continue;
          float v = it.base;
          if (free > 0 && grow > 0) v += free * it.grow / grow;
          else if (free < 0 && shrink > 0) v += free * it.shrink * it.base / shrink;
          float c = clamp_size(v, it.min_main, it.max_main);
          if (c != v) {
            it.frozen = true;
            any_clamped = true;
          }
          it.main = c;
        }
        if (!any_clamped) break;
      }
      line.main = gap_main * static_cast<float>(line.end > line.begin ? line.end - line.begin - 1 : 0);
      for (std::size_t i = line.begin; i < line.end; ++i) line.main += items[i].main + items[i].margin_main;
    }

    // Cross sizes
    bool single_line = s.wrap == FlexWrap::NoWrap;
    for (auto& line : lines) {
      for (std::size_t i = line.begin; i < line.end; ++i) {
        auto& it = items[i];
        const bool stretched = it.align == Align::Stretch && single_line && inner_cross;
        if (it.def_cross) it.cross = *it.def_cross;
        else if (stretched && !scroll_cross)
          it.cross = clamp_size(*inner_cross - it.margin_cross, it.min_cross, it.max_cross);  // no need to measure
        else {
          Size child_avail = ax.make(it.main, avail_cross < kInfinity ? std::max(0.f, avail_cross - it.margin_cross)
                                                                     : kInfinity);
          std::optional<float> cw = ax.row ? std::optional<float>(it.main) : std::nullopt;
          std::optional<float> chh = ax.row ? std::nullopt : std::optional<float>(it.main);
          it.cross = clamp_size(ax.cross(layout(*it.node, cw, chh, child_avail, false)), it.min_cross, it.max_cross);
          if (stretched) it.cross = std::max(it.cross, clamp_size(*inner_cross - it.margin_cross, it.min_cross, it.max_cross));
        }
        line.cross = std::max(line.cross, it.cross + it.margin_cross);
      }
      if (single_line && inner_cross) line.cross = *inner_cross;
    }
    float lines_cross = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) lines_cross += lines[i].cross + (i ? gap_cross : 0);
    float content_main = 0;
    for (auto& line : lines) content_main = std::max(content_main, line.main);

    Size content = ax.make(inner_main ? *inner_main : content_main, inner_cross ? *inner_cross : lines_cross);
    // Own min/max apply to automatic sizes.
    auto own = [&](bool width, float v) {
      std::optional<float> parent = finite(width ? avail.width : avail.height);
      auto mn = (width ? s.min_width : s.min_height).resolve(parent);
      auto mx = (width ? s.max_width : s.max_height).resolve(parent);
      float pad = width ? box.pad_w() : box.pad_h();
      return clamp_size(v + pad, mn, mx) - pad;
    };
    if (!w) content.width = own(true, content.width);
    if (!h) content.height = own(false, content.height);
    Size size = finish(content);
    if (!perform) return size;

    // Placement
    float final_inner_main = ax.main(Size{size.width - box.pad_w(), size.height - box.pad_h()});
    float final_inner_cross = ax.cross(Size{size.width - box.pad_w(), size.height - box.pad_h()});
    if (single_line && !lines.empty()) lines[0].cross = final_inner_cross;
    float cross_free = final_inner_cross - lines_cross;
    float cross_pos = 0, cross_step = 0;
    if (!single_line) {
      if (s.align_content == Align::Center) cross_pos = cross_free / 2;
      else if (s.align_content == Align::End) cross_pos = cross_free;
      else if (s.align_content == Align::Stretch && cross_free > 0 && !lines.empty())
        cross_step = cross_free / static_cast<float>(lines.size());
    }
    float pad_main = ax.main_start(box.padding) + ax.main_start(box.border);
    float pad_cross = ax.cross_start(box.padding) + ax.cross_start(box.border);
    float extent_main = 0, extent_cross = 0;
    for (auto& line : lines) {
      line.cross += cross_step;
      std::size_t count = line.end - line.begin;
      float free = final_inner_main - line.main;
      int auto_margins = 0;
      for (std::size_t i = line.begin; i < line.end; ++i)
        auto_margins += ax.main_start(items[i].box.auto_margin) + ax.main_end(items[i].box.auto_margin);
      float pos = 0, between = gap_main;
      if (auto_margins == 0 && count > 0) {
        switch (s.justify) {
          case Justify::Start: break;
          case Justify::End: pos = free; break;
          case Justify::Center: pos = free / 2; break;
          case Justify::SpaceBetween:
            if (count > 1 && free > 0) between += free / static_cast<float>(count - 1);
            break;
          case Justify::SpaceAround:
            if (free > 0) {
              pos = free / static_cast<float>(count) / 2;
              between += free / static_cast<float>(count);
            }
            break;
          case Justify::SpaceEvenly:
            if (free > 0) {
              pos = free / static_cast<float>(count + 1);
              between += free / static_cast<float>(count + 1);
            }
            break;
        }
      }
      float auto_share = auto_margins > 0 && free > 0 ? free / static_cast<float>(auto_margins) : 0;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        auto& it = items[i];
        float m_start = ax.main_start(it.box.margin) + (ax.main_start(it.box.auto_margin) ? auto_share : 0);
        float m_end = ax.main_end(it.box.margin) + (ax.main_end(it.box.auto_margin) ? auto_share : 0);
        float cross = it.cross;
        Align align = it.align;
        if (align == Align::Stretch && !it.def_cross) {
          const float stretched = clamp_size(line.cross - it.margin_cross, it.min_cross, it.max_cross);
          cross = scroll_cross ? std::max(cross, stretched) : stretched;
        }
        float free_cross = line.cross - cross - it.margin_cross;
        float offset = 0;
        if (align == Align::Center) offset = free_cross / 2;
        else if (align == Align::End) offset = free_cross;
        float main_at = pad_main + pos + m_start;
        float cross_at = pad_cross + cross_pos + offset + ax.cross_start(it.box.margin);
        Size child_size = ax.make(it.main, cross);
        Point origin = ax.row ? Point{main_at, cross_at} : Point{cross_at, main_at};
        origin = origin + relative_offset(*it.node, size);
        // An empty box has nothing inside to place.
        if (it.node->kind == NodeKind::Div && it.node->children.empty()) it.node->content_size = {};
        else layout(*it.node, child_size.width, child_size.height, child_size, true);
        it.node->local = origin;
        it.node->bounds.size = child_size;
        extent_main = std::max(extent_main, main_at + it.main + m_end);
        extent_cross = std::max(extent_cross, cross_at + cross + ax.cross_end(it.box.margin));
        pos += m_start + it.main + m_end + between;
      }
      cross_pos += line.cross + gap_cross;
    }
    for (auto& c : n.children) {
      if (c->style.display == Display::None) {
        c->local = {};
        c->bounds = {};
        continue;
      }
      if (c->style.position == Position::Absolute) place_absolute(*c, size, box);
    }
    Size extent = ax.make(extent_main + ax.main_end(box.padding), extent_cross + ax.cross_end(box.padding));
    n.content_size = {std::max(extent.width, size.width - box.border.left - box.border.right),
                      std::max(extent.height, size.height - box.border.top - box.border.bottom)};
    return size;
  }

  [[gnu::always_inline]] Point relative_offset(const Node& c, Size parent) {
    const Style& cs = c.style;
    if (cs.position != Position::Relative) return {};
    Point d;
    if (auto l = cs.inset.left.resolve(parent.width)) d.x = *l;
    else if (auto r = cs.inset.right.resolve(parent.width)) d.x = -*r;
    if (auto t = cs.inset.top.resolve(parent.height)) d.y = *t;
    else if (auto b = cs.inset.bottom.resolve(parent.height)) d.y = -*b;
    return d;
  }

  // Absolute children sit in the padding box of their parent.
  void place_absolute(Node& c, Size parent_size, const Box& parent_box) {
    const Style& cs = c.style;
    float pb_w = parent_size.width - parent_box.border.left - parent_box.border.right;
    float pb_h = parent_size.height - parent_box.border.top - parent_box.border.bottom;
    Box b = resolve_box(c, pb_w);
    auto l = cs.inset.left.resolve(pb_w), r = cs.inset.right.resolve(pb_w);
    auto t = cs.inset.top.resolve(pb_h), bo = cs.inset.bottom.resolve(pb_h);
    std::optional<float> w = cs.width.resolve(pb_w), h = cs.height.resolve(pb_h);
    if (!w && l && r) w = pb_w - *l - *r - b.margin.left - b.margin.right;
    if (!h && t && bo) h = pb_h - *t - *bo - b.margin.top - b.margin.bottom;
    if (w) w = clamp_size(*w, cs.min_width.resolve(pb_w), cs.max_width.resolve(pb_w));
    if (h) h = clamp_size(*h, cs.min_height.resolve(pb_h), cs.max_height.resolve(pb_h));
    Size measured = layout(c, w, h, {w ? *w : pb_w, h ? *h : pb_h}, false);
    Size size{w ? *w : clamp_size(measured.width, cs.min_width.resolve(pb_w), cs.max_width.resolve(pb_w)),
              h ? *h : clamp_size(measured.height, cs.min_height.resolve(pb_h), cs.max_height.resolve(pb_h))};
    float x = l ? *l + b.margin.left
                : r ? pb_w - *r - size.width - b.margin.right
                    : parent_box.padding.left + b.margin.left;
    float y = t ? *t + b.margin.top
                : bo ? pb_h - *bo - size.height - b.margin.bottom
                     : parent_box.padding.top + b.margin.top;
    layout(c, size.width, size.height, size, true);
    c.local = {x + parent_box.border.left, y + parent_box.border.top};
    c.bounds.size = size;
  }

  Size layout_list(Node& n, std::optional<float> w, std::optional<float> h, const Box& box,
                   std::optional<float> inner_w, float avail_inner_w, Size avail, bool perform) {
    float row_h = n.scroll ? n.scroll->row_height() : 0;
    float width = inner_w ? *inner_w : (avail_inner_w < kInfinity ? avail_inner_w : 0);
    std::vector<std::unique_ptr<Node>> probe;
    if (row_h <= 0 && n.list_count > 0 && window && app && n.list_render) {
      // The first row tells the height of every row.
      auto rows = n.list_render(0, 1, *window, *app);
      if (!rows.empty()) {
        auto node = std::move(rows.front()).take();
        resolve(*node, &n, n.key, 0, n.text_style);
        row_h = layout(*node, width, std::nullopt, {width, kInfinity}, false).height;
      }
    }
    float content_h = row_h * static_cast<float>(n.list_count);
    Size size{w ? *w : width + box.pad_w(), h ? *h : content_h + box.pad_h()};
    if (!h) size.height = clamp_size(size.height, n.style.min_height.resolve(avail.height),
                                     n.style.max_height.resolve(avail.height));
    if (!perform) return size;
    float view_h = std::max(0.f, size.height - box.pad_h());
    ScrollHandle::State* shared = n.scroll ? &n.scroll->state() : nullptr;
    Point offset = state ? scroll_of(n.key) : Point{};
    if (shared) {
      offset = shared->offset;
      shared->row_height = row_h;
      if (shared->scroll_to_row && row_h > 0) {
        float top = static_cast<float>(*shared->scroll_to_row) * row_h;
        if (top < offset.y) offset.y = top;
        else if (top + row_h > offset.y + view_h) offset.y = top + row_h - view_h;
        shared->scroll_to_row.reset();
      }
    }
    offset.y = std::clamp(offset.y, 0.f, std::max(0.f, content_h - view_h));
    if (state) state->get<ScrollOffset>(n.key).offset = offset;
    if (shared) {
      shared->offset = offset;
      shared->viewport = {size.width, view_h};
      shared->content = {width, content_h};
    }
    n.list_rows_at = {box.padding.left + box.border.left, box.padding.top + box.border.top};
    n.list_row = {width, row_h};
    if (!window || !app || !n.list_render) {
      // A relayout without a window keeps the rows it has.
      for (auto& row : n.children) place_row(n, *row, row->list_index);
    } else {
      n.children.clear();
      // Showing every row, it scrolls with its ancestors: which rows are in
      // view is known once it is placed in the window (visit_children).
      n.list_inline = view_h + 0.5f >= content_h;
      if (!n.list_inline && row_h > 0 && n.list_count > 0) {
        auto first = static_cast<std::size_t>(offset.y / row_h);
        auto last = std::min(n.list_count, static_cast<std::size_t>(std::ceil((offset.y + view_h) / row_h)));
        build_rows(n, first, last);
      }
    }
    n.content_size = {size.width, content_h + box.pad_h()};
    return size;
  }

  void place_row(Node& list, Node& row, std::size_t index) {
    const Size s = list.list_row;
    layout(row, s.width, s.height, s, true);
    row.local = {list.list_rows_at.x, list.list_rows_at.y + static_cast<float>(index) * s.height};
    row.bounds.size = s;
    row.list_index = index;
  }

  void build_rows(Node& list, std::size_t first, std::size_t last) {
    if (first >= last) return;
    auto rows = list.list_render(first, last, *window, *app);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto node = std::move(rows[i]).take();
      resolve(*node, &list, list.key, first + i, list.text_style);
      place_row(list, *node, first + i);
      list.children.push_back(std::move(node));
    }
  }

  // The rows of a list that scrolls with its ancestors: those inside `clip`
  // (window coordinates; the viewport where nothing clips).
  void build_inline_rows(Node& n, const std::optional<Bounds>& clip) {
    const float row_h = n.list_row.height;
    if (!window || !app || !n.list_render || !(row_h > 0) || n.list_count == 0) return;
    const Bounds shown = clip ? *clip : n.bounds.intersect(Bounds{{0, 0}, viewport});
    const float top = n.bounds.origin.y + n.list_rows_at.y;
    const float from = std::max(shown.top() - top, 0.f), to = shown.bottom() - top;
    if (!(to > from)) return;
    const auto first = std::min(n.list_count, static_cast<std::size_t>(from / row_h));
    const auto last = std::min(n.list_count, static_cast<std::size_t>(std::ceil(to / row_h)));
    build_rows(n, first, last);
  }

  // ---- window coordinates, scroll offsets, paint order ----
  // Inlined into the walk over the children: a leaf costs no calls.
  [[gnu::always_inline]] void finalize(Node& n, Point parent_origin, const std::optional<Bounds>& clip,
                                       bool in_deferred) {
    n.bounds.origin = n.local + parent_origin;
    if (n.text_layout) {
      Box b = resolve_box(n, n.bounds.size.width);
      n.text_layout->origin = {n.bounds.origin.x + b.padding.left + b.border.left,
                               n.bounds.origin.y + b.padding.top + b.border.top};
      if (n.text_hooks && n.text_hooks->reveal && n.style.overflow_x != Overflow::Visible)
        n.text_layout->origin.x -= revealing_scroll(n, n.bounds.size.width - b.pad_w());
    }
    if (n.deferred_priority && !in_deferred) {
      tree.deferred_.push_back(&n);
      return;
    }
    visit(n, clip);
  }

  [[gnu::always_inline]] void visit(Node& n, const std::optional<Bounds>& clip) {
    const Style& s = n.style;
    if (s.display == Display::None) return;
    if (state && n.animation) animate(n);
    else {
      n.paint_opacity = 1;
      n.paint_offset = {};
    }
    tree.order_.push_back(&n);
    if (s.visible) tree.hitboxes_.push_back({&n, clip ? n.bounds.intersect(*clip) : n.bounds});
    bool scrolls = s.overflow_x == Overflow::Scroll || s.overflow_y == Overflow::Scroll;
    if (!n.children.empty() || scrolls || n.kind == NodeKind::UniformList) visit_children(n, clip);
  }

  // Scroll offsets and clips, then the children (flattened: a leaf child costs no call).
  [[gnu::noinline, gnu::flatten]] void visit_children(Node& n, const std::optional<Bounds>& clip) {
    const Style& s = n.style;
    bool clips = s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
    Point scroll;
    if (n.kind != NodeKind::UniformList &&
        (s.overflow_x == Overflow::Scroll || s.overflow_y == Overflow::Scroll)) {
      Point offset = n.scroll ? n.scroll->offset() : (state ? scroll_of(n.key) : Point{});
      Size view{n.bounds.size.width - s.border_widths.left - s.border_widths.right,
                n.bounds.size.height - s.border_widths.top - s.border_widths.bottom};
      offset.x = s.overflow_x == Overflow::Scroll ? std::clamp(offset.x, 0.f, std::max(0.f, n.content_size.width - view.width)) : 0;
      offset.y = s.overflow_y == Overflow::Scroll ? std::clamp(offset.y, 0.f, std::max(0.f, n.content_size.height - view.height)) : 0;
      if (state) state->get<ScrollOffset>(n.key).offset = offset;
      if (n.scroll) {
        auto& st = n.scroll->state();
        st.offset = offset;
        st.viewport = view;
        st.content = n.content_size;
      }
      scroll = offset;
    } else if (n.kind == NodeKind::UniformList) {
      if (n.scroll) scroll = n.scroll->offset();
      else if (state) scroll = scroll_of(n.key);
    }
    std::optional<Bounds> child_clip = clip;
    if (clips) child_clip = clip ? n.bounds.intersect(*clip) : n.bounds;
    if (n.kind == NodeKind::UniformList && n.list_inline && window) {
      n.children.clear();
      build_inline_rows(n, child_clip);
    }
    Point origin = n.bounds.origin - scroll;
    for (auto& c : n.children) {
      __builtin_prefetch(c.get());
      __builtin_prefetch(&c->style);
    }
    for (auto& c : n.children) finalize(*c, origin, child_clip, false);
  }

  // How far a clipped text slides left to show the byte it reveals (its
  // caret): no further than it must from where it was, and never past its
  // end. Kept with the element's scroll offset.
  float revealing_scroll(const Node& n, float view_width) {
    const TextLayout& layout = *n.text_layout;
    float scroll = state ? scroll_of(n.key).x : 0;
    if (auto at = layout.position_for_index(std::min(*n.text_hooks->reveal, layout.text().size()))) {
      const float x = at->x - layout.origin.x;
      const float caret = 2;  // the caret's width, with a pixel to spare
      if (x < scroll) scroll = x;
      else if (x + caret > scroll + view_width) scroll = x + caret - view_width;
    }
    scroll = std::clamp(scroll, 0.f, std::max(0.f, layout.size().width + 2 - view_width));
    if (state) state->get<ScrollOffset>(n.key).offset.x = scroll;
    return scroll;
  }

  Point scroll_of(ElementKey key) {
    auto* s = state->find<ScrollOffset>(key);
    return s ? s->offset : Point{};
  }

  void animate(Node& n) {
    auto& [name, anim] = *n.animation;
    AnimationClock* clock = state->find<AnimationClock>(n.key);
    if (!clock || clock->name != name) clock = &(state->get<AnimationClock>(n.key) = {name, state->now});
    float t = anim.duration.count() <= 0
                  ? 1.f
                  : std::chrono::duration<float, std::milli>(state->now - clock->started).count() /
                        static_cast<float>(anim.duration.count());
    t = std::clamp(t, 0.f, 1.f);
    const AnimationFrame frame = animation_frame(anim, anim.easing ? anim.easing(t) : t);
    n.paint_opacity = frame.opacity;
    n.paint_offset = frame.offset;
    if (t < 1) tree.animating_ = true;
    live_animations.insert(n.key);
  }

  std::unordered_set<ElementKey> live_animations;
};

bool ElementState::empty() const {
  return std::all_of(kinds_.begin(), kinds_.end(), [](const auto& kv) { return kv.second->empty(); });
}

void ElementState::retain(const std::unordered_set<ElementKey>& live) {
  for (auto& [type, kind] : kinds_) kind->retain(live);
}

void Tree::layout_all(TreeBuilder& b, Size viewport) {
  hitboxes_.clear();
  order_.clear();
  deferred_.clear();
  animating_ = false;
  Node& r = *root_;
  // The root fills the viewport unless it sizes itself.
  std::optional<float> pw = viewport.width, ph = viewport.height;
  std::optional<float> w = r.style.width.resolve(pw), h = r.style.height.resolve(ph);
  if (!w) w = viewport.width;
  if (!h) h = viewport.height;
  b.layout(r, w, h, viewport, true);
  r.local = b.relative_offset(r, viewport);
  r.bounds.size = {*w, *h};
  b.finalize(r, {}, std::nullopt, false);
  // Deferred layers: in priority order, stable; nested ones follow their layer.
  for (std::size_t i = 0; i < deferred_.size();) {
    std::size_t end = deferred_.size();
    std::stable_sort(deferred_.begin() + static_cast<std::ptrdiff_t>(i), deferred_.end(),
                     [](Node* a, Node* c) { return *a->deferred_priority < *c->deferred_priority; });
    for (; i < end; ++i) b.visit(*deferred_[i], std::nullopt);
  }
  refresh_paint_extents();
}

Tree Tree::build(Element root, Size viewport, ElementState* state, Window* window, App* app, const Tree* previous) {
  Tree tree;
  tree.root_ = std::move(root).take();
  TreeBuilder b{tree, state, window, app, viewport, {}};
  std::span<const std::unique_ptr<Node>> before;
  if (previous && previous->root_) before = std::span(&previous->root_, 1);
  b.resolve(*tree.root_, nullptr, 0, 0, ResolvedText{}, before);
  tree.layout_all(b, viewport);
  if (state) {
    // An animation plays while its element carries it; dropped, it replays when it returns.
    state->retain_only<AnimationClock>(b.live_animations);
    if (!state->empty()) {
      std::unordered_set<ElementKey> live;
      std::vector<const Node*> stack{tree.root_.get()};
      while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        live.insert(n->key);
        for (auto& c : n->children) stack.push_back(c.get());
      }
      state->retain(live);
    }
  }
  return tree;
}

void Tree::relayout(Size viewport) {
  if (!root_) return;
  TreeBuilder b{*this, nullptr, nullptr, nullptr, viewport, {}};
  layout_all(b, viewport);
}

void Tree::changed(Node& node) {
  const ResolvedText inherited = node.parent ? node.parent->text_style : ResolvedText{};
  // The subtree: its text styles may inherit the change.
  std::vector<std::pair<Node*, const ResolvedText*>> stack{{&node, &inherited}};
  while (!stack.empty()) {
    auto [n, from] = stack.back();
    stack.pop_back();
    derive(*n, *from);
    n->measured.valid = n->placed.valid = false;
    n->text_layout.reset();
    n->text_layout_width.reset();
    for (auto& c : n->children) stack.emplace_back(c.get(), &n->text_style);
  }
  for (Node* p = node.parent; p; p = p->parent) p->measured.valid = p->placed.valid = false;
}

const Node* Tree::find(std::string_view id) const {
  for (Node* n : order_)
    if (n->id == id) return n;
  return nullptr;
}

Node* Tree::find_mut(std::string_view id) {
  for (Node* n : order_)
    if (n->id == id) return n;
  return nullptr;
}

std::vector<Node*> Tree::hit_test(Point p) const {
  std::vector<Node*> out;
  for (auto it = hitboxes_.rbegin(); it != hitboxes_.rend(); ++it) {
    if (!it->bounds.contains(p)) continue;
    out.push_back(it->node);
    if (it->node->on && it->node->on->occlude) break;
  }
  return out;
}

bool is_within(const Node* node, const Node* ancestor) {
  for (; node; node = node->parent)
    if (node == ancestor) return true;
  return false;
}

namespace {
const char* kind_name(NodeKind k) {
  switch (k) {
    case NodeKind::Div: return "div";
    case NodeKind::Text: return "text";
    case NodeKind::Svg: return "svg";
    case NodeKind::Img: return "img";
    case NodeKind::Canvas: return "canvas";
    case NodeKind::UniformList: return "list";
  }
  return "?";
}

void dump_node(const Node& n, int depth, std::string& out) {
  fmt::format_to(std::back_inserter(out), "{:{}}{}{}{} [{:g},{:g} {:g}x{:g}]", "", depth * 2, kind_name(n.kind),
                 n.id.empty() ? "" : "#", n.id, n.bounds.origin.x, n.bounds.origin.y, n.bounds.size.width,
                 n.bounds.size.height);
  const Style& s = n.style;
  if (s.display == Display::None) out += " hidden";
  if (!s.visible) out += " invisible";
  if (s.opacity != 1) fmt::format_to(std::back_inserter(out), " opacity={:g}", s.opacity);
  if (s.background) fmt::format_to(std::back_inserter(out), " bg=rgba({:g},{:g},{:g},{:g})", s.background->r,
                                   s.background->g, s.background->b, s.background->a);
  if (n.deferred_priority) fmt::format_to(std::back_inserter(out), " deferred={}", *n.deferred_priority);
  if (n.kind == NodeKind::Text || n.kind == NodeKind::Svg) fmt::format_to(std::back_inserter(out), " \"{}\"", n.text);
  if (n.on) {
    const auto& on = *n.on;
    if (!on.click.empty()) out += " on_click";
    if (!on.mouse_down.empty()) out += " on_mouse_down";
    if (!on.mouse_up.empty()) out += " on_mouse_up";
    if (!on.mouse_move.empty()) out += " on_mouse_move";
    if (!on.scroll_wheel.empty()) out += " on_scroll";
    if (!on.key_down.empty()) out += " on_key_down";
    if (on.hover) out += " on_hover";
    if (on.drag) out += " on_drag";
    if (!on.drop.empty()) out += " on_drop";
    if (!on.drag_end.empty()) out += " on_drag_end";
    if (on.file_drop) out += " on_file_drop";
    if (on.tooltip) out += " tooltip";
    if (on.focus) out += " focus";
    if (on.occlude) out += " occlude";
  }
  out += '\n';
  for (auto& c : n.children) dump_node(*c, depth + 1, out);
}
}  // namespace

std::string Tree::dump() const {
  std::string out;
  if (root_) dump_node(*root_, 0, out);
  return out;
}

}  // namespace pivra::gui
