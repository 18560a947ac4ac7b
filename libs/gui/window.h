#pragma once
// Windows: one Qt top-level per window, showing the tree its root view
// renders. The window routes Qt's input to the elements (hit-testing in paint
// order), keeps per-element state across frames and redraws when an entity
// it shows notifies.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/resources.h"
#include "gui/tree.h"

class QImage;
class QInputMethodEvent;
class QWidget;

namespace pivra::gui {

class FramePresenter;
class InputHandler;
struct WindowKeys;  // window_keys.h
namespace detail {
void deliver_input_method_event(Window& w, const QInputMethodEvent& e);
}

enum class WindowKind : std::uint8_t {
  Normal,  // a managed window with the usual decorations
  PopUp,   // a floating tool window above normal ones (bars, dropdowns)
  Overlay  // a frameless window above everything (pickers, guides)
};

struct DisplayInfo {
  std::size_t index = 0;
  std::string name;
  Bounds bounds;  // logical pixels in the virtual desktop
  float scale = 1;
  bool primary = false;
};
std::vector<DisplayInfo> displays();

struct WindowOptions {
  std::string title{};
  // What the window is among the application's own (WM_WINDOW_ROLE on X11):
  // found by it where the title is the user's to read. Empty: none.
  std::string role{};
  WindowKind kind = WindowKind::Normal;
  std::optional<std::size_t> display{};  // index in displays(); the primary one when unset
  bool centered = true;                // otherwise at `origin`, relative to the display's top-left
  Point origin{};
  Size size{640, 480};
  std::optional<Size> min_size;
  bool decorated = true;  // false: frameless
  bool transparent = false;
  bool focus = true;  // take focus when shown
  bool show = true;
  bool movable = true;
  bool resizable = true;
  bool minimizable = true;
};

class Window;
// Called with every frame a window builds, once it is laid out: the
// process-wide hook through which checks (the tests' contrast check) look
// at what each window shows. Empty by default.
using FrameInspector = std::function<void(const Window&, const Tree&)>;
void set_frame_inspector(FrameInspector inspector);

struct WindowId {
  std::uint32_t index = 0;
  std::uint32_t version = 0;  // 0: no window
  friend bool operator==(WindowId, WindowId) = default;
};

struct OpenWindowError {
  std::string text;

  const std::string& message() const { return text; }
};

// Counts clicks: presses of one button close in time and place.
class ClickCounter {
 public:
  ClickCounter(std::chrono::milliseconds interval, float distance) : interval_(interval), distance_(distance) {}
  int press(MouseButton button, Point at, std::chrono::milliseconds time);

 private:
  std::chrono::milliseconds interval_;
  float distance_;
  std::optional<MouseButton> button_;
  Point at_;
  std::chrono::milliseconds time_{};
  int count_ = 0;
};

class Window {
 public:
  Window(App& app, const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  App& app() { return app_; }
  WindowId id() const { return id_; }
  const AnyView& root_view() const { return root_; }
  std::type_index root_type() const { return root_.type(); }
  bool updating() const { return updating_; }

  // ---- drawing ----
  // Asks for a new frame (render, layout, paint) on the next turn of the loop.
  void refresh();
  // Builds the frame now if anything changed; true when it rendered.
  bool draw();
  const Tree& tree() const { return tree_; }
  // Draws the current frame into an image (device pixels).
  QImage grab();
  Size viewport_size() const;
  // As the user would: a window that is not resizable keeps its size.
  void resize(Size size);
  // The size its own content asks for (bars and dropdowns that size
  // themselves): taken whether or not the user may resize the window, which
  // then keeps the new size fixed.
  void resize_to_content(Size size);
  PaintResources& resources() { return resources_; }
  // Releases an image file from this window's cache (the window repaints).
  void release_image(const std::string& path);
  // The bounding box of what the last paint repainted: the damage the frames
  // since the paint before reported, and what the window system exposed.
  Bounds last_repaint() const;
  // What the frames built so far damaged: how many repainted the whole
  // window (a canvas without a paint key among the reasons), and the share
  // of the window they repainted, summed (a whole window counts 1).
  struct DamageStats {
    std::uint64_t frames = 0;
    std::uint64_t whole = 0;
    double window_share = 0;
  };
  const DamageStats& damage_stats() const { return damage_stats_; }
  // The damage of the last frame built, in window coordinates.
  const Damage& last_damage() const { return last_damage_; }

  // ---- the native window ----
  void activate();
  bool is_active() const;
  // Shown, mapped by the window system and painted at least once.
  bool exposed() const;
  std::uint64_t frames_painted() const { return frames_painted_; }
  void show();
  void hide_native();
  void close();  // closes through the app; the view is released
  void set_title(const std::string& title);
  std::string title() const;
  std::string role() const;
  // The X11 window id (0 on other platforms).
  std::uint64_t native_window_id() const;
  // What puts played pictures on this window past its frames
  // (frame_presenter.h): opened by the application's back end on the first
  // ask once the window is exposed, and kept with the window; none where the
  // window system has none (Wayland, offscreen) or no back end is installed.
  std::shared_ptr<FramePresenter> frame_presenter();
  Bounds native_bounds() const;
  // Maximised by the window manager (its own button, a double click on the
  // title), and asking it to maximise or restore the window; a hidden window
  // shows so.
  bool maximized() const;
  void set_maximized(bool on);
  // The size the window has when not maximised.
  Size normal_size() const;
  void move_to(Point screen_origin);
  // Lets the window manager move the window with the pointer (frameless bars).
  void start_window_move();
  // Returns false to keep the window open when the user asks to close it.
  void on_should_close(std::function<bool(Window&, App&)> fn) { should_close_ = std::move(fn); }
  void on_closed(std::function<void(App&)> fn) { closed_.push_back(std::move(fn)); }
  bool request_close();  // as the close button does

  // ---- events ----
  void stop_propagation() { propagation_stopped_ = true; }
  Point mouse_position() const { return mouse_; }
  // Element ids under a point, topmost first (what hit-testing sees).
  std::vector<std::string> element_ids_at(Point p) const;
  bool is_hovered(std::string_view id) const;
  // Whether the element with this identity is under the pointer (for frame
  // listeners, which hear every event of the window).
  bool is_hit(ElementKey key) const;
  // Window-level listeners for this frame, from a canvas prepaint closure.
  void on_mouse_down(std::function<void(const MouseDownEvent&, DispatchPhase, Window&, App&)> fn);
  void on_mouse_up(std::function<void(const MouseUpEvent&, DispatchPhase, Window&, App&)> fn);
  void on_mouse_move(std::function<void(const MouseMoveEvent&, DispatchPhase, Window&, App&)> fn);
  void on_key_down(std::function<void(const KeyDownEvent&, DispatchPhase, Window&, App&)> fn);

  // Focus
  FocusHandle focus_handle() const { return FocusHandle(); }
  void focus(const FocusHandle& h);
  void blur();
  bool is_focused(const FocusHandle& h) const { return focused_ && *focused_ == h; }
  std::optional<FocusHandle> focused() const { return focused_; }
  void focus_next(bool backwards = false);

  // The keys every window of ours answers alike (window_keys.h): a view
  // installs its window's table from its render; Tab then walks the
  // window's controls, Return and Space press them, Escape and Ctrl+W close.
  void set_keys(std::shared_ptr<const WindowKeys> keys) { keys_ = std::move(keys); }
  const WindowKeys* keys() const { return keys_.get(); }
  // The control the keyboard is on (its element's identity; 0: none), which
  // wears the table's ring.
  ElementKey keyboard_control() const { return keyboard_control_; }
  void set_keyboard_control(ElementKey key);
  // Answers a key by the table; true when it took the key.
  bool answer_window_key(const KeyDownEvent& e);

  // Drags
  bool has_active_drag() const { return drag_.has_value() && drag_->active; }
  template <class T>
  const T* active_drag() const {
    if (!has_active_drag() || drag_->type != typeid(T)) return nullptr;
    return static_cast<const T*>(drag_->payload.get());
  }
  void end_drag();
  static constexpr float kDragThreshold = 4;

  // Tooltips appear after the pointer rests this long on an element.
  void set_tooltip_delay(std::chrono::milliseconds d) { tooltip_delay_ = d; }
  bool tooltip_visible() const { return static_cast<bool>(tooltip_view_); }

  // Input method (input_handler.h): the handler for the element with this
  // focus handle, registered anew each frame (from a canvas prepaint).
  void handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler);
  // The registered handler while its element has the focus.
  InputHandler* input_handler() const;
  QWidget* qt_widget() const;

  // Input entry points: the Qt widget calls these, tests may too.
  void dispatch_mouse_down(const MouseDownEvent& e);
  void dispatch_mouse_up(const MouseUpEvent& e);
  void dispatch_mouse_move(const MouseMoveEvent& e);
  void dispatch_mouse_leave();
  void dispatch_scroll(const ScrollWheelEvent& e);
  void dispatch_key_down(const KeyDownEvent& pressed);
  void dispatch_key_up(const KeyUpEvent& e);
  // The window lost the keyboard (another window took it, a menu opened,
  // the window went): the keys still held are let go as at their release,
  // which the window system gives the new owner instead.
  void dispatch_keyboard_lost();
  // The left button came up where the window did not hear it (a menu or
  // another program held the pointer): a drag under way ends as at its release.
  void dispatch_release_lost();
  bool dispatch_file_drag(Point at, const ExternalPaths& paths);  // whether a drop would be accepted
  bool dispatch_file_drop(Point at, const ExternalPaths& paths);

  // Per-element state of a kind a view defines (see ElementState in tree.h),
  // by element identity (Node::key); made on first use, dropped with the element.
  template <class K>
  K& element_state(ElementKey key) {
    return state_.get<K>(key);
  }
  template <class K>
  K* find_element_state(ElementKey key) {
    return state_.find<K>(key);
  }

  // A subtree kept from the frame before. When that frame built the element
  // `id` through keep from the same `inputs`, and nothing the window feeds a
  // build has changed since (what is under the pointer or pressed, a drag,
  // the focus, the size, a global, another view's notify), the element
  // returned stands for that subtree: the new frame takes it over with its
  // styles, texts and layout, and `build` is not called. Otherwise it is
  // `build()`, the element with this id. What the subtree shows must follow
  // from `inputs` alone (and from what the window watches).
  template <class F>
  Element keep(const std::string& id, std::uint64_t inputs, F&& build) {
    if (Node* old = keepable(id, inputs)) return stand_in(id, inputs, old);
    Element e = std::forward<F>(build)();
    mark_kept(e, id, inputs);
    return e;
  }
  // How often keep built an id, and how often it kept the one before.
  struct KeepCount {
    std::uint64_t built = 0, kept = 0;
  };
  KeepCount keep_count(const std::string& id) const;

 private:
  // The app, the handles and the input method reach the internals below.
  friend class App;
  template <class>
  friend class WindowHandle;
  template <class V, class F>
  friend std::expected<WindowHandle<V>, OpenWindowError> open_window(App& app, const WindowOptions& options,
                                                                     F&& build);
  friend void detail::deliver_input_method_event(Window& w, const QInputMethodEvent& e);

  Node* keepable(const std::string& id, std::uint64_t inputs);
  Element stand_in(const std::string& id, std::uint64_t inputs, Node* old);
  void mark_kept(Element& e, const std::string& id, std::uint64_t inputs);
  // What a build reads of the window besides its views: a frame built
  // under another one keeps nothing of the frame before.
  std::uint64_t build_signature() const;

  void set_root(AnyView root) { root_ = std::move(root); }
  void set_id(WindowId id) { id_ = id; }
  void entity_notified(EntityId id);
  void global_changed() {
    ++foreign_changes_;
    refresh();
  }
  // Marks the window as in an update of its own views.
  struct UpdateScope {
    Window& w;
    bool was;
    explicit UpdateScope(Window& win) : w(win), was(win.updating_) { w.updating_ = true; }
    ~UpdateScope() { w.updating_ = was; }
  };

  class Widget;
  template <class E>
  using FrameListener = std::function<void(const E&, DispatchPhase, Window&, App&)>;
  struct DragState {
    std::uint64_t source = 0;
    std::type_index type = typeid(void);
    std::shared_ptr<void> payload;
    std::function<AnyView(const void*, Point, Window&, App&)> preview;
    Point start;
    bool active = false;
    AnyView preview_view;
  };
  template <class E>
  void dispatch_mouse(const std::vector<FrameListener<E>>& listeners, const E& e);
  // Every element listening for the end of a drag of this type hears it.
  void tell_drag_ended(std::type_index type);
  void register_listeners();
  void update_hover(Point p);
  bool hovered(const Node* n) const;
  void schedule_tooltip(Node* target);
  template <class F>
  void in_event(F&& body);
  Node* focus_target() const;
  Node* node_by_key(std::uint64_t key) const;

  App& app_;
  WindowId id_;
  AnyView root_;
  std::unique_ptr<Widget> widget_;
  // After the widget: it stops putting before the native window goes.
  std::shared_ptr<FramePresenter> presenter_;
  bool presenter_asked_ = false;
  Tree tree_;
  ElementState state_;
  // The kept subtrees of tree_ by id, while this frame may keep them.
  std::unordered_map<std::string, Node*> kept_;
  std::unordered_map<std::string, KeepCount> keep_counts_;
  std::uint64_t built_under_ = 0;  // the build signature of tree_
  std::uint64_t foreign_changes_ = 0;  // globals and other views notified
  PaintResources resources_;
  bool dirty_ = true;
  bool updating_ = false;
  bool propagation_stopped_ = false;
  bool build_posted_ = false;
  bool repaint_all_ = false;
  Size painted_viewport_;
  float painted_scale_ = 0;
  std::uint64_t frames_painted_ = 0;
  DamageStats damage_stats_;
  Damage last_damage_;
  Point mouse_;
  std::vector<Node*> hits_;
  std::vector<FrameListener<MouseDownEvent>> down_listeners_;
  std::vector<FrameListener<MouseUpEvent>> up_listeners_;
  std::vector<FrameListener<MouseMoveEvent>> move_listeners_;
  std::vector<FrameListener<KeyDownEvent>> key_listeners_;
  std::optional<FocusHandle> focused_;
  std::optional<FocusHandle> input_focus_;
  std::shared_ptr<const WindowKeys> keys_;
  ElementKey keyboard_control_ = 0;
  // The focus a text field reached by Tab took over, given back as Tab leaves it.
  std::optional<FocusHandle> focus_before_field_;
  std::shared_ptr<InputHandler> input_handler_;
  std::optional<DragState> drag_;
  std::optional<MouseDownEvent> pending_click_;
  std::vector<std::string> keys_held_;  // pressed here and not let go, in the order pressed
  std::vector<std::uint64_t> click_keys_;
  std::uint64_t tooltip_key_ = 0;
  AnyView tooltip_view_;
  std::uint64_t tooltip_generation_ = 0;
  std::chrono::milliseconds tooltip_delay_{500};
  std::function<bool(Window&, App&)> should_close_;
  std::vector<std::function<void(App&)>> closed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A handle to an open window whose root view is a V.
template <class V>
class WindowHandle {
 public:
  WindowHandle() = default;
  explicit WindowHandle(WindowId id) : id_(id) {}
  WindowId id() const { return id_; }
  Window* window(const App& app) const { return app.window(id_.index, id_.version); }
  bool is_open(const App& app) const { return window(app) != nullptr; }
  // fn(V&, Window&, Context<V>&); fails with "window not found" once closed
  // and with "unreadable" while the window is in its own update.
  template <class F>
  auto update(App& app, F&& fn) const {
    using R = std::invoke_result_t<F&, V&, Window&, Context<V>&>;
    Window* w = window(app);
    if (!w) return UpdateResult<R>(std::unexpected(UpdateError::WindowNotFound));
    if (w->updating()) return UpdateResult<R>(std::unexpected(UpdateError::Unreadable));
    auto cell = w->root_view().template cell_as<V>();
    if (!cell) return UpdateResult<R>(std::unexpected(UpdateError::WindowNotFound));
    Window::UpdateScope scope(*w);
    return app.update_cell(cell, w, [&](V& v, Context<V>& cx) { return fn(v, *w, cx); });
  }
  std::optional<Entity<V>> root(const App& app) const {
    Window* w = window(app);
    return w ? w->root_view().template entity_as<V>() : std::nullopt;
  }
  friend bool operator==(const WindowHandle&, const WindowHandle&) = default;

 private:
  WindowId id_;
};

// Opens a window whose root view `build(Window&, App&) -> Entity<V>` creates.
template <class V, class F>
std::expected<WindowHandle<V>, OpenWindowError> open_window(App& app, const WindowOptions& options, F&& build);
// Open windows whose root view is a V, in opening order of their slots.
template <class V>
std::vector<WindowHandle<V>> windows_of(const App& app) {
  std::vector<WindowHandle<V>> out;
  for (Window* w : app.windows())
    if (w->root_type() == typeid(V)) out.push_back(WindowHandle<V>(w->id()));
  return out;
}

namespace detail {
std::optional<OpenWindowError> can_open_window();
}

template <class V, class F>
std::expected<WindowHandle<V>, OpenWindowError> open_window(App& app, const WindowOptions& options, F&& build) {
  if (auto err = detail::can_open_window()) return std::unexpected(*err);
  auto window = std::make_unique<Window>(app, options);
  Window& w = *window;
  std::uint32_t version = 0;
  std::uint32_t index = app.add_window(std::move(window), version);
  w.set_id({index, version});
  Entity<V> root = app.update([&](App& a) { return build(w, a); });
  w.set_root(AnyView(root));
  if (options.show) w.show();
  return WindowHandle<V>(w.id());
}

}  // namespace pivra::gui
