// Damage: where a frame's picture differs from the one before it, so that a
// window repaints and presents only that. Every painted node gets the extent
// its painting can reach (bounds, shadows, text overhang, a canvas's
// overdraw; cut by the clips above it); two frames are compared node by node,
// by identity: a node whose extent or paint inputs changed damages its old
// and new extents, one that came or went its extent, one that changed its
// place in the paint order (what it covers or is covered by) both.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <QRegion>

#include "gui/cover.h"
#include "gui/paint.h"
#include "gui/text.h"
#include "gui/tree.h"

namespace pivra::gui {

namespace {

constexpr float kUnbounded = 1e7f;
const Bounds kEverywhere{{-kUnbounded, -kUnbounded}, {2 * kUnbounded, 2 * kUnbounded}};

Bounds grow(const Bounds& b, float d) {
  return {{b.origin.x - d, b.origin.y - d}, {b.size.width + 2 * d, b.size.height + 2 * d}};
}

Bounds unite(const Bounds& a, const Bounds& b) {
  if (is_empty(a)) return b;
  if (is_empty(b)) return a;
  const float l = std::min(a.left(), b.left()), t = std::min(a.top(), b.top());
  return {{l, t}, {std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t}};
}

Bounds moved(const Bounds& b, Point d) { return {{b.origin.x + d.x, b.origin.y + d.y}, b.size}; }

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}
std::uint64_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

bool hooks_paint(const Node& n) { return n.text_hooks && (n.text_hooks->under || n.text_hooks->over); }

bool paints_box(const Style& s) {
  const auto& bw = s.border_widths;
  return (s.background && s.background->visible()) ||
         (s.border_color.visible() && (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0));
}

// How far a node's own painting reaches, in its (translated) coordinates;
// empty when it paints nothing. One pixel over for anti-aliasing and the
// snapping of boxes to device pixels.
Bounds own_reach(const Node& n, bool& unknowable) {
  const Style& s = n.style;
  Bounds r;
  if (paints_box(s)) r = n.bounds;
  for (const BoxShadow& sh : s.shadows)
    if (sh.color.visible()) r = unite(r, moved(grow(n.bounds, std::max(0.f, sh.spread) + std::max(0.f, sh.blur)), sh.offset));
  switch (n.kind) {
    case NodeKind::Text:
      if (n.text_layout) {
        // Glyphs stand past their line boxes (accents, descenders, lines
        // tighter than the font), carets past the last glyph.
        const ResolvedText& t = n.text_style;
        const float over = t.size * 0.5f + 2 + std::max(0.f, t.size - t.line_height.value_or(t.size));
        Bounds text = grow(unite(n.bounds, {n.text_layout->origin, n.text_layout->size()}), over);
        if (s.overflow_x != Overflow::Visible) text = text.intersect(n.bounds);
        r = unite(r, text);
      }
      break;
    case NodeKind::Svg:
    case NodeKind::Img: r = unite(r, n.bounds); break;
    case NodeKind::Canvas:
      if (n.canvas_paint) r = unite(r, grow(n.bounds, n.canvas_paint->overdraw));
      else if (n.paint) unknowable = true;
      break;
    case NodeKind::Div:
    case NodeKind::UniformList: break;
  }
  return is_empty(r) ? Bounds{} : grow(r, 1);
}

struct Walk {
  std::vector<Tree::PaintRecord>& out;
  bool unknowable = false;

  // Mirrors the painter (paint.cpp): what it translates, fades and clips.
  void node(Node& n, Point offset, float opacity, const std::optional<Bounds>& clip, std::uint64_t clip_hash,
            bool rounded) {
    const Style& s = n.style;
    n.paint_extent = n.subtree_extent = {};
    if (s.display == Display::None || !s.visible) return;
    offset = offset + n.paint_offset;
    opacity *= s.opacity * n.paint_opacity;
    bool opaque_canvas = false;
    Bounds extent = own_reach(n, opaque_canvas);
    if (opaque_canvas) {
      unknowable = true;
      extent = kEverywhere;
    } else if (!is_empty(extent)) {
      extent = moved(extent, offset);
      if (clip) extent = extent.intersect(*clip);
    }
    n.paint_extent = extent;
    n.paint_index = static_cast<std::uint32_t>(out.size());
    out.push_back({&n, offset, opacity, clip_hash, rounded});
    std::optional<Bounds> inner = clip;
    if (s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible) {
      const Bounds box = grow(moved(n.bounds, offset), 1);
      inner = clip ? box.intersect(*clip) : box;
      for (float f : {box.left(), box.top(), box.size.width, box.size.height, s.radius.top_left, s.radius.top_right,
                      s.radius.bottom_right, s.radius.bottom_left})
        clip_hash = mix(clip_hash, bits(f));
      rounded = rounded || s.radius.any();
    }
    Bounds subtree = extent;
    for (auto& c : n.children) {
      if (c->deferred_priority) continue;
      node(*c, offset, opacity, inner, clip_hash, rounded);
      subtree = unite(subtree, c->subtree_extent);
    }
    n.subtree_extent = subtree;
    n.paint_end = static_cast<std::uint32_t>(out.size());
  }
};

bool same_box(const Style& a, const Style& b) {
  return a.background == b.background && a.border_color == b.border_color && a.border_widths == b.border_widths &&
         a.radius == b.radius && a.shadows == b.shadows && a.overflow_x == b.overflow_x && a.overflow_y == b.overflow_y;
}

enum class Clips : bool { Same, Any };

// Whether the two paint the same (a canvas's key aside); with Clips::Any,
// the same before the clips above them cut it.
bool same_paint_but_key(const Tree::PaintRecord& ra, const Tree::PaintRecord& rb, Clips clips = Clips::Same) {
  const Node& a = *ra.node;
  const Node& b = *rb.node;
  if (ra.offset != rb.offset || ra.opacity != rb.opacity) return false;
  if (clips == Clips::Same && (ra.clip != rb.clip || a.paint_extent != b.paint_extent)) return false;
  if (a.kind != b.kind || a.bounds != b.bounds || !same_box(a.style, b.style)) return false;
  switch (a.kind) {
    case NodeKind::Text: {
      if (a.text != b.text || a.text_style != b.text_style || a.text_layout_width != b.text_layout_width) return false;
      if (bool(a.text_layout) != bool(b.text_layout)) return false;
      if (a.text_layout && (a.text_layout->origin != b.text_layout->origin || a.text_layout->size() != b.text_layout->size()))
        return false;
      const bool ha = hooks_paint(a), hb = hooks_paint(b);
      if (!ha && !hb) return true;
      return ha && hb && a.text_hooks->paint_key && a.text_hooks->paint_key == b.text_hooks->paint_key &&
             bool(a.text_hooks->under) == bool(b.text_hooks->under) && bool(a.text_hooks->over) == bool(b.text_hooks->over);
    }
    case NodeKind::Svg:
      return a.text == b.text && a.text_style.color == b.text_style.color && a.style.padding == b.style.padding;
    case NodeKind::Img: {
      const bool same_image = a.image == b.image || (a.image && b.image && a.image->id == b.image->id);
      return same_image && a.text == b.text && a.fit == b.fit && a.style.padding == b.style.padding;
    }
    case NodeKind::Canvas:
      return a.canvas_paint && b.canvas_paint && a.canvas_paint->overdraw == b.canvas_paint->overdraw;
    case NodeKind::Div:
    case NodeKind::UniformList: break;
  }
  return true;
}

// The positions (in `seq`) of one longest increasing run of its values.
std::vector<std::size_t> longest_increasing(const std::vector<std::size_t>& seq) {
  std::vector<std::size_t> tails, tail_at, prev(seq.size(), SIZE_MAX);
  for (std::size_t i = 0; i < seq.size(); ++i) {
    const auto it = std::lower_bound(tails.begin(), tails.end(), seq[i]);
    const auto k = std::size_t(it - tails.begin());
    if (k > 0) prev[i] = tail_at[k - 1];
    if (it == tails.end()) {
      tails.push_back(seq[i]);
      tail_at.push_back(i);
    } else {
      *it = seq[i];
      tail_at[k] = i;
    }
  }
  std::vector<std::size_t> out;
  for (std::size_t i = tail_at.empty() ? SIZE_MAX : tail_at.back(); i != SIZE_MAX; i = prev[i]) out.push_back(i);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

std::uint64_t Tree::placements_of(const Node& n) {
  std::uint64_t h = 0;
  const auto walk = [&h](const auto& self, const Node& node) -> void {
    for (float f : {node.bounds.origin.x, node.bounds.origin.y, node.bounds.size.width, node.bounds.size.height})
      h = mix(h, bits(f));
    for (const auto& c : node.children) self(self, *c);
  };
  walk(walk, n);
  return h;
}

void Tree::refresh_paint_extents() {
  painted_.clear();
  opaque_canvas_ = false;
  if (!root_) return;
  Walk walk{painted_};
  walk.node(*root_, {}, 1, std::nullopt, 0, false);
  for (Node* d : deferred_) walk.node(*d, {}, 1, std::nullopt, 0, false);
  opaque_canvas_ = walk.unknowable;
}

Damage Tree::damage_since(const Tree& before) const {
  Damage out;
  if (!root_ || !before.root_ || opaque_canvas_ || before.opaque_canvas_) {
    out.full = true;
    return out;
  }
  auto add = [&](const Bounds& b) {
    if (!is_empty(b)) out.rects.push_back(b);
  };
  // Identities seen once in each frame pair up; the rest damage where they paint.
  std::unordered_map<ElementKey, std::size_t> old_at, new_at;
  constexpr std::size_t kMany = SIZE_MAX;
  for (std::size_t i = 0; i < before.painted_.size(); ++i) {
    auto [it, fresh] = old_at.emplace(before.painted_[i].node->key, i);
    if (!fresh) it->second = kMany;
  }
  for (std::size_t i = 0; i < painted_.size(); ++i) {
    auto [it, fresh] = new_at.emplace(painted_[i].node->key, i);
    if (!fresh) it->second = kMany;
  }
  std::vector<std::size_t> partner(painted_.size(), kMany);
  std::vector<bool> old_paired(before.painted_.size(), false);
  for (std::size_t i = 0; i < painted_.size(); ++i) {
    const ElementKey key = painted_[i].node->key;
    const auto o = old_at.find(key);
    if (o != old_at.end() && o->second != kMany && new_at[key] != kMany) {
      partner[i] = o->second;
      old_paired[o->second] = true;
    }
  }
  for (std::size_t i = 0; i < before.painted_.size(); ++i)
    if (!old_paired[i]) add(before.painted_[i].node->paint_extent);
  // A subtree moved in from the frame before is made of the same nodes in
  // both frames: where it stands elsewhere now, or is seen otherwise (moved,
  // faded, clipped), both places repaint whole.
  for (const Moved& m : moved_in_) {
    const Node& n = *m.node;
    bool same = n.key == m.key && n.bounds == m.bounds && n.subtree_extent == m.subtree_extent &&
                placements_of(n) == m.placements;
    if (same) {
      const auto o = old_at.find(n.key);
      const auto w = new_at.find(n.key);
      same = o != old_at.end() && w != new_at.end() && o->second != kMany && w->second != kMany;
      if (same) {
        const PaintRecord& was = before.painted_[o->second];
        const PaintRecord& now = painted_[w->second];
        same = was.offset == now.offset && was.opacity == now.opacity && was.clip == now.clip &&
               was.rounded_clip == now.rounded_clip;
      }
    }
    if (!same) {
      add(m.subtree_extent);
      add(n.subtree_extent);
    }
  }
  // What kept its place in the paint order: the longest run of pairs in the
  // old order; the others moved over or under something.
  std::vector<std::size_t> order, order_at;
  for (std::size_t i = 0; i < painted_.size(); ++i)
    if (partner[i] != kMany) {
      order.push_back(partner[i]);
      order_at.push_back(i);
    }
  std::vector<bool> kept(painted_.size(), false);
  for (std::size_t k : longest_increasing(order)) kept[order_at[k]] = true;
  for (std::size_t i = 0; i < painted_.size(); ++i) {
    const PaintRecord& now = painted_[i];
    const Bounds& extent = now.node->paint_extent;
    if (partner[i] == kMany) {
      add(extent);
      continue;
    }
    const PaintRecord& was = before.painted_[partner[i]];
    const Bounds& old_extent = was.node->paint_extent;
    if (!kept[i] || !same_paint_but_key(was, now)) {
      if (kept[i] && !was.rounded_clip && !now.rounded_clip && same_paint_but_key(was, now, Clips::Any) &&
          (!now.node->canvas_paint || now.node->canvas_paint->key == was.node->canvas_paint->key)) {
        // The same painting seen through another rectangle (a still cut to
        // a moving frame): what one shows and the other does not, and the
        // clips' edges, which anti-aliasing may soften.
        std::vector<Bounds> bands;
        subtract(old_extent, extent, bands);
        subtract(extent, old_extent, bands);
        for (const Bounds& b : bands) add(grow(b, 2));
        continue;
      }
      add(old_extent);
      add(extent);
      continue;
    }
    const auto& cp = now.node->canvas_paint;
    if (!cp || cp->key == was.node->canvas_paint->key) continue;
    // A canvas that says what changed since the key it painted before.
    if (cp->since && *cp->since == was.node->canvas_paint->key) {
      for (const Bounds& r : cp->changed) add(r.intersect(extent));
    } else {
      add(extent);
    }
  }
  return out;
}

QRegion damage_region(const Damage& damage, Size viewport) {
  const QRect window(0, 0, int(std::ceil(viewport.width)), int(std::ceil(viewport.height)));
  if (damage.full) return QRegion(window);
  auto pixels = [](const Bounds& b) {
    const int l = int(std::floor(b.left())), t = int(std::floor(b.top()));
    return QRect(l, t, int(std::ceil(b.right())) - l, int(std::ceil(b.bottom())) - t);
  };
  // Past a few dozen pieces a region costs more to build than it saves.
  constexpr std::size_t kPieces = 48;
  if (damage.rects.size() > kPieces) {
    Bounds all;
    for (const Bounds& b : damage.rects) all = unite(all, b);
    return QRegion(pixels(all).intersected(window));
  }
  QRegion out;
  for (const Bounds& b : damage.rects) out += pixels(b).intersected(window);
  return out;
}

}  // namespace pivra::gui
