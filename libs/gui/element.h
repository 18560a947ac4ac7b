#pragma once
// Elements: what a view's render returns. A tree of nodes, each with a style,
// optional content (text, icon, image, canvas, list, nested view) and the
// closures that events reach. Built fresh on every render; the window keeps
// per-element state (hover, scroll, animation) by element identity across
// frames (tree.h).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include <fmt/core.h>

#include "gui/app.h"
#include "gui/events.h"
#include "gui/styled.h"

namespace pivra::gui {

class Window;
class Action;
class CanvasPainter;
class TextLayout;
struct RenderImage;

template <class E>
using Listener = std::function<void(const E&, Window&, App&)>;

// Easing curves map progress 0..1 to eased progress.
using Easing = float (*)(float);
float linear(float t);
float ease_out_quint(float t);  // 1 - (1 - t)^5
float ease_in_out(float t);

// A keyed one-shot animation, played when the element first appears:
// opacity and offset move from their `from` values to the element's own.
struct Animation {
  std::chrono::milliseconds duration{220};
  Easing easing = &ease_out_quint;
  float from_opacity = 1;
  Point from_offset;
};

// The frame step: where an element stands at eased progress `p` (clamped to
// 0..1) of its animation. The offset moves the painting, not the layout, so
// the elements around it stay in place.
struct AnimationFrame {
  float opacity = 1;
  Point offset;
};
AnimationFrame animation_frame(const Animation& a, float p);

// Identifies what can take keyboard focus; elements track it with track_focus.
class FocusHandle {
 public:
  FocusHandle();
  std::uint64_t id() const { return *id_; }
  friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id_ == b.id_; }

 private:
  std::shared_ptr<std::uint64_t> id_;
};

// Scroll state shared between a view and its scroll container or list.
class ScrollHandle {
 public:
  ScrollHandle() : state_(std::make_shared<State>()) {}
  Point offset() const { return state_->offset; }   // >= 0, how far the content has moved
  void set_offset(Point p) { state_->offset = p; }
  Size viewport() const { return state_->viewport; }
  Size content() const { return state_->content; }
  // For uniform lists: brings `row` into view at the next layout.
  void scroll_to_item(std::size_t row) { state_->scroll_to_row = row; }
  float row_height() const { return state_->row_height; }
  struct State {
    Point offset;
    Size viewport;
    Size content;
    std::optional<std::size_t> scroll_to_row;
    float row_height = 0;
  };
  State& state() const { return *state_; }

 private:
  std::shared_ptr<State> state_;
};

template <class T>
struct DragMoveEvent {
  Point position;
  Bounds bounds;  // of the listening element
  const T& payload;
};

// An element's identity in its window: a hash of the path of ids from the
// root, with the child index where an element has no id.
using ElementKey = std::uint64_t;

enum class NodeKind : std::uint8_t { Div, Text, Svg, Img, Canvas, UniformList };

class Element;

// What the frame knows of a laid-out text element: its layout (origin in
// window coordinates), its bounds and its identity (Window::is_hit).
struct TextFrame {
  std::shared_ptr<const TextLayout> layout;
  Bounds bounds;
  ElementKey key = 0;
};

// Additions to a text element's painting: `under` before the glyphs, `over`
// after them, and `prepaint`, which registers the frame's window listeners.
struct TextHooks {
  std::function<void(const TextLayout&, CanvasPainter&)> under, over;
  std::function<void(const TextFrame&, Window&, App&)> prepaint;
  // Set: `under` and `over` paint the same for the same key, inside the
  // text's layout (a caret at the end may stand a few pixels past it). Unset,
  // the text repaints with every frame.
  std::optional<std::uint64_t> paint_key;
  // Set: the byte offset (a caret) that the text's parent, when it scrolls
  // sideways, brings into view at each layout: a one-line field follows its
  // caret past its right edge and back.
  std::optional<std::size_t> reveal;
};

// A canvas's account of its painting, for repainting only what changed.
struct CanvasPaint {
  // The same key paints the same pixels within the canvas's bounds grown by
  // `overdraw` (where its painting is clipped).
  std::uint64_t key = 0;
  float overdraw = 2;
  // Set: against what the key `since` painted, only the pixels inside
  // `changed` (window coordinates) differ; otherwise the whole canvas does.
  std::optional<std::uint64_t> since;
  std::vector<Bounds> changed;
};

struct Node {
  struct MouseDown {
    DispatchPhase phase;
    std::optional<MouseButton> button;
    bool outside;  // fires when the press is outside the element
    Listener<MouseDownEvent> fn;
  };
  struct MouseUp {
    DispatchPhase phase;
    std::optional<MouseButton> button;
    bool outside;
    Listener<MouseUpEvent> fn;
  };
  struct MouseMove {
    DispatchPhase phase;
    bool outside;  // fires for moves outside the element
    Listener<MouseMoveEvent> fn;
  };
  struct KeyDown {
    DispatchPhase phase;
    Listener<KeyDownEvent> fn;
  };
  struct Drag {
    std::type_index type = typeid(void);
    std::shared_ptr<void> payload;
    std::function<AnyView(const void*, Point, Window&, App&)> preview;
  };
  struct DragMove {
    std::type_index type;
    std::function<void(const void* payload, Point, Bounds, Window&, App&)> fn;
  };
  struct Drop {
    std::type_index type;
    std::function<void(const void* payload, Window&, App&)> fn;
  };
  struct DragEnd {
    std::type_index type;
    std::function<void(Window&, App&)> fn;
  };
  struct DragOver {
    std::type_index type;
    std::function<void(StyleRefinement&)> patch;
  };
  // Interactivity lives apart so that plain boxes stay small.
  struct Interactivity {
    std::vector<MouseDown> mouse_down;
    std::vector<MouseUp> mouse_up;
    std::vector<MouseMove> mouse_move;
    std::vector<Listener<ScrollWheelEvent>> scroll_wheel;
    std::vector<Listener<ClickEvent>> click;
    std::function<void(bool hovered, Window&, App&)> hover;
    std::vector<KeyDown> key_down;
    std::vector<Listener<KeyUpEvent>> key_up;
    std::optional<Drag> drag;
    std::vector<DragMove> drag_move;
    std::vector<Drop> drop;
    std::vector<DragEnd> drag_end;
    std::vector<DragOver> drag_over;
    Listener<ExternalPaths> file_drop;
    std::function<bool(const ExternalPaths&)> can_drop;
    std::function<AnyView(Window&, App&)> tooltip;
    std::function<std::uint64_t(Point)> tooltip_part;
    std::function<void(StyleRefinement&)> hover_style, active_style;
    std::optional<FocusHandle> focus;
    std::optional<int> tab_index;
    bool occlude = false;
    // Key bindings and actions (actions.h).
    std::string key_context;
    std::vector<std::pair<std::type_index, std::function<void(const Action&, Window&, App&)>>> actions;
  };

  // Layout state first: the fields layout touches on every node, then the
  // style's layout fields, share as few cache lines as they can.
  NodeKind kind = NodeKind::Div;
  bool px_box = false;  // padding and margins all in pixels, resolved below
  bool cacheable = true;  // no uniform list inside: a placement may be kept
  ElementKey key = 0;     // the identity: the parent's key with the id, or with the child index
  Node* parent = nullptr;
  Bounds bounds;      // window coordinates (scroll offsets applied)
  Point local;        // origin in the parent's box, as layout placed it
  Size content_size;  // of the children, for scroll containers
  Edges<float> padding_px, margin_px;
  float paint_opacity = 1;  // the animation's, set with the window coordinates
  Point paint_offset;
  std::vector<std::unique_ptr<Node>> children;
  std::shared_ptr<TextLayout> text_layout;
  std::optional<int> deferred_priority;  // set: painted and hit-tested above the normal flow
  // Its own painting covers its bounds with opaque pixels (a canvas that
  // draws a whole picture): what it covers is not painted beneath it.
  bool opaque = false;
  // Kept across frames (Window::keep): the inputs the subtree was built
  // from; on a stand-in, the node of the frame before that it stands for.
  std::optional<std::uint64_t> kept_inputs;
  Node* kept_from = nullptr;

  Style style;  // after build: with the hover, active and drag-over patches applied

  // Layout caches: the last measurement, and the last placement (with it the
  // children's places). Valid while the node's subtree is unchanged.
  struct Measured {
    std::optional<float> w, h;
    Size avail;
    Size result;
    bool valid = false;
    bool matches(std::optional<float> mw, std::optional<float> mh, Size ma) const {
      return valid && w == mw && h == mh && avail == ma;
    }
  } measured, placed;
  std::optional<float> text_layout_width;  // the width limit text_layout was made for
  std::size_t list_index = 0;  // row number inside a uniform list
  // A uniform list as tall as all its rows scrolls with its ancestors: it
  // builds its rows once its place in the window is known (the part of it
  // that the clipping ancestors show), not while it is laid out.
  bool list_inline = false;
  Point list_rows_at;  // the first row's origin in the list's box
  Size list_row;       // every row's size
  std::unique_ptr<Interactivity> on;
  std::optional<ScrollHandle> scroll;
  std::optional<std::pair<std::string, Animation>> animation;
  std::string id;

  // Content
  std::string text;  // Text: UTF-8; Svg: asset path; Img: file path
  std::shared_ptr<const RenderImage> image;
  ObjectFit fit = ObjectFit::Contain;
  std::function<void(Bounds, CanvasPainter&)> paint;
  std::function<void(Bounds, Window&, App&)> prepaint;
  // A canvas without one repaints the whole window with every frame: what
  // it paints, and where, is its closure's secret.
  std::optional<CanvasPaint> canvas_paint;
  std::unique_ptr<TextHooks> text_hooks;  // Text only
  std::size_t list_count = 0;
  std::function<std::vector<Element>(std::size_t first, std::size_t last, Window&, App&)> list_render;
  AnyView view;                          // set: replaced by the view's render at build time

  // The text style after inheritance.
  ResolvedText text_style;

  // Where this frame paints the node (its own painting; empty when it paints
  // nothing) and the node with everything painted beneath it in the same
  // pass, in window coordinates: set with the paint order (Tree::damage_since).
  Bounds paint_extent, subtree_extent;
  // Its place in that order, and the end of its subtree's (the painter
  // skips what an opaque node covers).
  std::uint32_t paint_index = 0, paint_end = 0;

  // Nodes come from a per-thread pool: a render allocates hundreds of them,
  // and reused blocks keep a tree compact and warm in the cache for layout.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  Interactivity& interactivity() {
    if (!on) on = std::make_unique<Interactivity>();
    return *on;
  }
};

#define PIVRA_ELEMENT(name, params, ...)  \
  Element& name params& {                 \
    __VA_ARGS__;                          \
    return *this;                         \
  }                                       \
  Element&& name params&& {               \
    __VA_ARGS__;                          \
    return std::move(*this);              \
  }

class Element : public Styled<Element> {
 public:
  explicit Element(NodeKind kind = NodeKind::Div);
  Element(Element&&) noexcept = default;
  Element& operator=(Element&&) noexcept = default;
  ~Element();

  Style& style_mut() { return node_->style; }
  Node& node() { return *node_; }
  std::unique_ptr<Node> take() && { return std::move(node_); }

  // Stable ids: static text, or a name with an index ("row-3").
  PIVRA_ELEMENT(id, (std::string v), node_->id = std::move(v))
  PIVRA_ELEMENT(id, (std::string_view name, std::size_t index), node_->id = fmt::format("{}-{}", name, index))

  PIVRA_ELEMENT(child, (Element e), node_->children.push_back(std::move(e).take()))
  PIVRA_ELEMENT(child, (const AnyView& v), add_view(v))
  PIVRA_ELEMENT(children, (std::vector<Element> es), for (auto& e : es) node_->children.push_back(std::move(e).take()))

  // Mouse, in the bubble phase and only over the element unless said otherwise.
  PIVRA_ELEMENT(on_mouse_down, (MouseButton b, Listener<MouseDownEvent> fn),
                on().mouse_down.push_back({DispatchPhase::Bubble, b, false, std::move(fn)}))
  PIVRA_ELEMENT(on_any_mouse_down, (Listener<MouseDownEvent> fn),
                on().mouse_down.push_back({DispatchPhase::Bubble, std::nullopt, false, std::move(fn)}))
  PIVRA_ELEMENT(capture_any_mouse_down, (Listener<MouseDownEvent> fn),
                on().mouse_down.push_back({DispatchPhase::Capture, std::nullopt, false, std::move(fn)}))
  PIVRA_ELEMENT(on_mouse_down_out, (Listener<MouseDownEvent> fn),
                on().mouse_down.push_back({DispatchPhase::Capture, std::nullopt, true, std::move(fn)}))
  PIVRA_ELEMENT(on_mouse_up, (MouseButton b, Listener<MouseUpEvent> fn),
                on().mouse_up.push_back({DispatchPhase::Bubble, b, false, std::move(fn)}))
  PIVRA_ELEMENT(capture_any_mouse_up, (Listener<MouseUpEvent> fn),
                on().mouse_up.push_back({DispatchPhase::Capture, std::nullopt, false, std::move(fn)}))
  PIVRA_ELEMENT(on_mouse_up_out, (Listener<MouseUpEvent> fn),
                on().mouse_up.push_back({DispatchPhase::Capture, std::nullopt, true, std::move(fn)}))
  PIVRA_ELEMENT(on_mouse_move, (Listener<MouseMoveEvent> fn),
                on().mouse_move.push_back({DispatchPhase::Bubble, false, std::move(fn)}))
  // Moves anywhere in the window but over the element: with on_mouse_move, a
  // gesture pressed on the element follows the pointer past its edges.
  PIVRA_ELEMENT(on_mouse_move_out, (Listener<MouseMoveEvent> fn),
                on().mouse_move.push_back({DispatchPhase::Capture, true, std::move(fn)}))
  PIVRA_ELEMENT(on_click, (Listener<ClickEvent> fn), on().click.push_back(std::move(fn)))
  PIVRA_ELEMENT(on_hover, (std::function<void(bool, Window&, App&)> fn), on().hover = std::move(fn))
  PIVRA_ELEMENT(on_scroll_wheel, (Listener<ScrollWheelEvent> fn), on().scroll_wheel.push_back(std::move(fn)))
  // Keys reach the focused element and its ancestors.
  PIVRA_ELEMENT(on_key_down, (Listener<KeyDownEvent> fn),
                on().key_down.push_back({DispatchPhase::Bubble, std::move(fn)}))
  PIVRA_ELEMENT(capture_key_down, (Listener<KeyDownEvent> fn),
                on().key_down.push_back({DispatchPhase::Capture, std::move(fn)}))
  PIVRA_ELEMENT(on_key_up, (Listener<KeyUpEvent> fn), on().key_up.push_back(std::move(fn)))
  PIVRA_ELEMENT(track_focus, (const FocusHandle& h), on().focus = h)
  PIVRA_ELEMENT(tab_index, (int i), on().tab_index = i)
  // Files dragged in from outside; `can_drop` decides whether the drag is accepted.
  PIVRA_ELEMENT(on_file_drop, (Listener<ExternalPaths> fn), on().file_drop = std::move(fn))
  PIVRA_ELEMENT(can_drop, (std::function<bool(const ExternalPaths&)> fn), on().can_drop = std::move(fn))
  // A tooltip view, built only when the pointer has rested on the element.
  PIVRA_ELEMENT(tooltip, (std::function<AnyView(Window&, App&)> fn), on().tooltip = std::move(fn))
  // Which part of the element (its own numbering) is under a window point:
  // an element that draws many things gives each its own tooltip, the tip
  // closing and its delay starting over when the pointer moves to another.
  PIVRA_ELEMENT(tooltip_part, (std::function<std::uint64_t(Point)> fn), on().tooltip_part = std::move(fn))
  // Stops the pointer from reaching what lies beneath.
  PIVRA_ELEMENT(occlude, (), on().occlude = true)
  PIVRA_ELEMENT(hover, (std::function<void(StyleRefinement&)> patch), on().hover_style = std::move(patch))
  PIVRA_ELEMENT(active, (std::function<void(StyleRefinement&)> patch), on().active_style = std::move(patch))
  PIVRA_ELEMENT(with_animation, (std::string key, Animation a), node_->animation.emplace(std::move(key), a))
  PIVRA_ELEMENT(track_scroll, (const ScrollHandle& h), node_->scroll = h)
  PIVRA_ELEMENT(object_fit, (ObjectFit f), node_->fit = f)
  PIVRA_ELEMENT(priority, (int p), node_->deferred_priority = p)
  // Its painting covers its bounds with opaque pixels: a repaint of a part it
  // covers skips what lies beneath it there.
  PIVRA_ELEMENT(opaque, (), node_->opaque = true)
  // A canvas that paints the same for the same key, within its bounds grown
  // by `overdraw`: unchanged, it is not repainted.
  PIVRA_ELEMENT(paint_key, (std::uint64_t key, float overdraw = 2),
                node_->canvas_paint = CanvasPaint{key, overdraw, std::nullopt, {}})
  // The same, knowing what changed since it painted under `since`: only the
  // `changed` rectangles (window coordinates) are repainted.
  PIVRA_ELEMENT(paint_key, (std::uint64_t key, std::uint64_t since, std::vector<Bounds> changed, float overdraw = 2),
                node_->canvas_paint = CanvasPaint{key, overdraw, since, std::move(changed)})
  // The key context that bindings' predicates see while focus is inside.
  PIVRA_ELEMENT(key_context, (std::string name), on().key_context = std::move(name))
  // Runs when an action of type A reaches this element on the focus path.
  template <class A>
  Element&& on_action(std::function<void(const A&, Window&, App&)> fn) && {
    add_action(std::move(fn));
    return std::move(*this);
  }
  template <class A>
  Element& on_action(std::function<void(const A&, Window&, App&)> fn) & {
    add_action(std::move(fn));
    return *this;
  }

  // Drags: a press on this element that moves past the threshold starts a
  // drag carrying `payload`; `preview` builds the view drawn at the pointer.
  template <class T>
  Element&& on_drag(T payload, std::function<AnyView(const T&, Point, Window&, App&)> preview) && {
    set_drag(std::move(payload), std::move(preview));
    return std::move(*this);
  }
  template <class T>
  Element& on_drag(T payload, std::function<AnyView(const T&, Point, Window&, App&)> preview) & {
    set_drag(std::move(payload), std::move(preview));
    return *this;
  }
  // Every pointer move while a drag of T is active, wherever the pointer is (capture phase).
  template <class T>
  Element&& on_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> fn) && {
    add_drag_move(std::move(fn));
    return std::move(*this);
  }
  template <class T>
  Element& on_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> fn) & {
    add_drag_move(std::move(fn));
    return *this;
  }
  // Once when a drag of T ends, wherever the pointer is let go (or when the
  // window ends the drag itself): what follows a drag's moves until its
  // release learns that no more come.
  template <class T>
  Element&& on_drag_end(std::function<void(Window&, App&)> fn) && {
    on().drag_end.push_back({typeid(T), std::move(fn)});
    return std::move(*this);
  }
  template <class T>
  Element& on_drag_end(std::function<void(Window&, App&)> fn) & {
    on().drag_end.push_back({typeid(T), std::move(fn)});
    return *this;
  }
  template <class T>
  Element&& on_drop(std::function<void(const T&, Window&, App&)> fn) && {
    add_drop(std::move(fn));
    return std::move(*this);
  }
  template <class T>
  Element& on_drop(std::function<void(const T&, Window&, App&)> fn) & {
    add_drop(std::move(fn));
    return *this;
  }
  template <class T>
  Element&& drag_over(std::function<void(StyleRefinement&)> patch) && {
    on().drag_over.push_back({typeid(T), std::move(patch)});
    return std::move(*this);
  }

 private:
  Node::Interactivity& on() { return node_->interactivity(); }
  void add_view(const AnyView& v);
  template <class T>
  void set_drag(T payload, std::function<AnyView(const T&, Point, Window&, App&)> preview) {
    on().drag = Node::Drag{typeid(T), std::make_shared<T>(std::move(payload)),
                           [preview = std::move(preview)](const void* p, Point at, Window& w, App& a) {
                             return preview ? preview(*static_cast<const T*>(p), at, w, a) : AnyView{};
                           }};
  }
  template <class T>
  void add_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> fn) {
    on().drag_move.push_back({typeid(T), [fn = std::move(fn)](const void* p, Point at, Bounds b, Window& w, App& a) {
                                fn(DragMoveEvent<T>{at, b, *static_cast<const T*>(p)}, w, a);
                              }});
  }
  template <class T>
  void add_drop(std::function<void(const T&, Window&, App&)> fn) {
    on().drop.push_back({typeid(T), [fn = std::move(fn)](const void* p, Window& w, App& a) {
                           fn(*static_cast<const T*>(p), w, a);
                         }});
  }
  template <class A>
  void add_action(std::function<void(const A&, Window&, App&)> fn) {
    on().actions.emplace_back(typeid(A), [fn = std::move(fn)](const Action& a, Window& w, App& app) {
      fn(static_cast<const A&>(a), w, app);
    });
  }
  std::unique_ptr<Node> node_;
};

#undef PIVRA_ELEMENT

// A canvas's paint key from the plain values (numbers, colours, enums) its
// painting reads.
template <class... T>
std::uint64_t paint_key_of(const T&... values) {
  std::uint64_t h = 14695981039346656037ull;
  auto add = [&h](const auto& v) {
    static_assert(std::is_trivially_copyable_v<std::decay_t<decltype(v)>>);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
    for (std::size_t i = 0; i < sizeof v; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  };
  (add(values), ...);
  return h;
}

Element div();
Element text(std::string utf8);
// A text element that paints beneath and above its glyphs (selections, carets).
Element text(std::string utf8, TextHooks hooks);
// An SVG icon from the asset source, filled with the current text colour.
Element svg(std::string asset_path);
Element img(std::shared_ptr<const RenderImage> image);
Element img(std::string file_path);
// Painted by `paint` in its bounds; `prepaint` may register window listeners for the frame.
Element canvas(std::function<void(Bounds, CanvasPainter&)> paint,
               std::function<void(Bounds, Window&, App&)> prepaint = {});
// A virtualised list of `count` rows of equal height: only the visible rows
// are built. Given a height, it scrolls itself; without one it is as tall as
// its rows and builds those that its scrolling ancestors show (a long list
// in a scrolling panel among other controls).
Element uniform_list(std::string id, std::size_t count,
                     std::function<std::vector<Element>(std::size_t first, std::size_t last, Window&, App&)> render);
// A uniform list whose rows a view builds from its state as they come into
// view: `row(view, index, cx)` runs inside an update of the view.
template <class T, class F>
Element view_list(Context<T>& cx, std::string id, std::size_t count, F row) {
  return uniform_list(std::move(id), count,
                      [self = cx.weak_entity(), row = std::move(row)](std::size_t first, std::size_t last, Window&,
                                                                       App& app) mutable {
                        std::vector<Element> rows;
                        rows.reserve(last - first);
                        (void)self.update(app, [&](T& v, Context<T>& c) {
                          for (std::size_t i = first; i < last; ++i) rows.push_back(row(v, i, c));
                        });
                        return rows;
                      });
}
// Painted and hit-tested above the normal flow, in priority order.
Element deferred(Element e, int priority = 0);

template <class V>
Element AnyView::render_view(const std::shared_ptr<detail::EntityCellBase>& cell, Window& window, App& app) {
  auto typed = std::static_pointer_cast<detail::EntityCell<V>>(cell);
  auto r = app.update_cell(typed, &window, [&](V& v, Context<V>& cx) -> Element { return v.render(window, cx); });
  if (!r) return Element();
  return std::move(*r);
}

}  // namespace pivra::gui
