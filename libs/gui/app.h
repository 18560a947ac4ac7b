#pragma once
// The application: owns entities (state cells addressed by handles), globals,
// windows and the effect queue. Changes happen inside updates; notifications,
// events and deferred closures queued during an update run when the outermost
// update ends, so no handler ever sees an entity half-way through a change.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gui/executor.h"

class QApplication;

namespace pivra::gui {

class App;
class Window;
struct WindowOptions;
struct OpenWindowError;
template <class V>
class WindowHandle;
template <class T>
class Context;
template <class T>
class Entity;
template <class T>
class WeakEntity;

enum class UpdateError : std::uint8_t {
  EntityReleased,  // "entity released"
  WindowNotFound,  // "window not found"
  Unreadable,      // "unreadable": the target is in the middle of its own update; retry later
  AppReleased,     // "app was released"
};
std::string_view message(UpdateError e);

template <class R>
using UpdateResult = std::expected<R, UpdateError>;

using EntityId = std::uint64_t;

namespace detail {

struct EntityCellBase {
  EntityId id = 0;
  std::weak_ptr<App*> app;  // empty once the application is gone
  std::type_index type = typeid(void);
  bool leased = false;
  std::vector<std::function<void(void*, App&)>> release_hooks;
  virtual ~EntityCellBase() = default;
  virtual void* value_ptr() = 0;

 protected:
  void release(void* value);
};

template <class T>
struct EntityCell final : EntityCellBase {
  std::optional<T> value;
  void* value_ptr() override { return &*value; }
  ~EntityCell() override {
    if (value) release(&*value);
  }
};

// A coroutine closure's captures live in the closure object: keep it in the frame.
template <class F, class... Args>
auto run_closure(std::shared_ptr<F> fn, Args... args) -> std::invoke_result_t<F&, Args...> {
  co_return co_await (*fn)(std::move(args)...);
}

template <class T>
concept View = requires(T& v, Window& w, Context<T>& cx) { v.render(w, cx); };

}  // namespace detail

// Keeps an observation or subscription alive; dropping it ends it.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::shared_ptr<bool> active) : active_(std::move(active)) {}
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& o) noexcept {
    end();
    active_ = std::move(o.active_);
    return *this;
  }
  ~Subscription() { end(); }
  // Keeps it for as long as both sides live.
  void detach() { active_.reset(); }

 private:
  void end() {
    if (active_) *active_ = false;
    active_.reset();
  }
  std::shared_ptr<bool> active_;
};

template <class T>
class Entity {
 public:
  Entity() = default;
  EntityId id() const { return cell_ ? cell_->id : 0; }
  explicit operator bool() const { return cell_ != nullptr; }
  WeakEntity<T> downgrade() const { return WeakEntity<T>(cell_); }
  // Reads the state; nullptr while the entity is being updated.
  const T* read(const App&) const { return cell_ && !cell_->leased ? &*cell_->value : nullptr; }
  template <class F>
  auto update(App& app, F&& fn) const;
  friend bool operator==(const Entity& a, const Entity& b) { return a.cell_ == b.cell_; }

 private:
  friend class App;
  friend class WeakEntity<T>;
  template <class>
  friend class Context;
  friend class AnyView;
  explicit Entity(std::shared_ptr<detail::EntityCell<T>> c) : cell_(std::move(c)) {}
  std::shared_ptr<detail::EntityCell<T>> cell_;
};

template <class T>
class WeakEntity {
 public:
  WeakEntity() = default;
  std::optional<Entity<T>> upgrade() const {
    if (auto c = cell_.lock()) return Entity<T>(std::move(c));
    return std::nullopt;
  }
  bool released() const { return cell_.expired(); }
  // Fails with UpdateError::EntityReleased once the entity is gone.
  template <class F>
  auto update(App& app, F&& fn) const;

 private:
  friend class Entity<T>;
  template <class>
  friend class Context;
  explicit WeakEntity(std::weak_ptr<detail::EntityCell<T>> c) : cell_(std::move(c)) {}
  std::weak_ptr<detail::EntityCell<T>> cell_;
};

class Element;

// A handle to any entity whose type is a view: something that renders.
class AnyView {
 public:
  AnyView() = default;
  template <detail::View V>
  AnyView(const Entity<V>& e)  // NOLINT: views convert implicitly where an element wants one
      : cell_(e.cell_), render_(&render_view<V>) {}
  EntityId id() const { return cell_ ? cell_->id : 0; }
  std::type_index type() const { return cell_ ? cell_->type : typeid(void); }
  explicit operator bool() const { return cell_ != nullptr; }
  // Renders the view inside an update of its entity; an empty element if it is busy.
  Element render(Window& window, App& app) const;
  template <class V>
  std::shared_ptr<detail::EntityCell<V>> cell_as() const {
    if (!cell_ || cell_->type != typeid(V)) return nullptr;
    return std::static_pointer_cast<detail::EntityCell<V>>(cell_);
  }
  template <class V>
  std::optional<Entity<V>> entity_as() const {
    if (auto c = cell_as<V>()) return Entity<V>(std::move(c));
    return std::nullopt;
  }

 private:
  template <class V>
  static Element render_view(const std::shared_ptr<detail::EntityCellBase>& cell, Window& window, App& app);
  std::shared_ptr<detail::EntityCellBase> cell_;
  Element (*render_)(const std::shared_ptr<detail::EntityCellBase>&, Window&, App&) = nullptr;
};

// A weak handle to the application for tasks that outlive an update.
class AsyncApp {
 public:
  AsyncApp() = default;
  // Fails with UpdateError::AppReleased once the application is gone.
  template <class F>
  auto update(F&& fn) const -> UpdateResult<std::invoke_result_t<F&, App&>>;
  // Updates an entity; fails when the application or the entity is gone.
  template <class T, class F>
  auto update(const WeakEntity<T>& entity, F&& fn) const;
  ForegroundExecutor* foreground() const;
  BackgroundExecutor& background() const { return BackgroundExecutor::shared(); }

 private:
  friend class App;
  explicit AsyncApp(std::weak_ptr<App*> app) : app_(std::move(app)) {}
  std::weak_ptr<App*> app_;
};

class App {
 public:
  // Creates the Qt application when there is none yet (argv is kept).
  App();
  explicit App(int& argc, char** argv);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop until quit().
  int run();
  void quit();
  // Processes pending events until `done` holds or `timeout` passes (tests, modal waits).
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Runs the event loop for `duration`, asleep while nothing comes: a wait
  // with nothing to look at (run_until looks every few milliseconds).
  void run_for(std::chrono::milliseconds duration);

  ForegroundExecutor& foreground() { return *foreground_; }
  BackgroundExecutor& background() { return BackgroundExecutor::shared(); }
  AsyncApp to_async() const { return AsyncApp(token_); }

  template <class T, class F>
  Entity<T> new_entity(F&& build);

  // Runs `fn` inside an update cycle: effects it queues flush when it returns.
  template <class F>
  auto update(F&& fn) -> std::invoke_result_t<F&, App&>;

  // Queues `fn` to run at the end of the current update cycle (or soon, outside one).
  void defer(std::function<void(App&)> fn);

  // Globals: one value per type, observed like entities.
  template <class G>
  void set_global(G value);
  template <class G>
  G* try_global();
  template <class G>
  bool has_global() const { return globals_.contains(typeid(G)); }
  template <class G, class F>
  auto update_global(F&& fn);
  template <class G, class F>
  Subscription observe_global(F&& fn);  // fn(App&)

  // Window table (see window.h for the window operations).
  std::vector<Window*> windows() const;
  Window* window(std::uint32_t index, std::uint32_t version) const;
  void refresh_windows();  // redraw every window
  void close_window(Window& window);

  std::size_t entity_count() const { return live_entities_; }

 private:
  // The handles, contexts, views and windows reach the internals below; views
  // and windows built on the framework go through those.
  template <class>
  friend class Entity;
  template <class>
  friend class WeakEntity;
  template <class>
  friend class Context;
  template <class>
  friend class WindowHandle;
  friend class AnyView;
  friend class Window;
  friend struct detail::EntityCellBase;
  template <class V, class F>
  friend std::expected<WindowHandle<V>, OpenWindowError> open_window(App& app, const WindowOptions& options,
                                                                     F&& build);

  // Entity-to-entity links, used by Context.
  Subscription observe_entity(EntityId target, std::function<bool(App&)> fn);
  Subscription subscribe_entity(EntityId target, std::type_index event, std::function<bool(App&, const void*)> fn);
  void notify(EntityId id);
  std::uint64_t notifications(EntityId id) const {
    auto it = notifications_.find(id);
    return it == notifications_.end() ? 0 : it->second;
  }
  template <class E>
  void emit(EntityId id, E event);

  template <class T, class F>
  auto update_cell(const std::shared_ptr<detail::EntityCell<T>>& cell, Window* window, F&& fn)
      -> UpdateResult<std::invoke_result_t<F&, T&, Context<T>&>>;
  void begin_update() { ++update_depth_; }
  void end_update();
  void entity_released(EntityId id);
  std::uint32_t add_window(std::unique_ptr<Window> window, std::uint32_t& version);

  struct Observer {
    std::shared_ptr<bool> active;
    std::function<bool(App&)> fn;
  };
  struct EventObserver {
    std::shared_ptr<bool> active;
    std::type_index type;
    std::function<bool(App&, const void*)> fn;
  };
  struct Effect {
    enum class Kind : std::uint8_t { Notify, Emit, Defer, GlobalChanged } kind;
    EntityId id = 0;
    std::type_index type = typeid(void);
    std::shared_ptr<void> event;
    std::function<void(App&)> fn;
  };
  struct WindowSlot {
    std::unique_ptr<Window> window;
    std::uint32_t version = 0;
  };
  void flush_effects();
  void push(Effect e);
  void init();
  void notify_global(std::type_index type);

  std::unique_ptr<QApplication> qt_app_;
  std::unique_ptr<ForegroundExecutor> foreground_;
  std::shared_ptr<App*> token_;
  EntityId next_entity_ = 1;
  std::size_t live_entities_ = 0;
  int update_depth_ = 0;
  bool flushing_ = false;
  bool flush_posted_ = false;
  std::deque<Effect> effects_;
  std::unordered_map<EntityId, std::vector<Observer>> observers_;
  std::unordered_map<EntityId, std::vector<EventObserver>> event_observers_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> globals_;
  std::unordered_map<std::type_index, std::vector<Observer>> global_observers_;
  std::vector<WindowSlot> windows_;
  std::unordered_map<EntityId, std::uint64_t> notifications_;  // notifies asked for, by entity
};

// What an update of an entity sees: the application plus the entity itself.
template <class T>
class Context {
 public:
  Context(App& app, std::shared_ptr<detail::EntityCell<T>> cell, Window* window)
      : app_(app), cell_(std::move(cell)), window_(window) {}
  App& app() { return app_; }
  operator App&() { return app_; }  // NOLINT: a context is usable wherever the app is
  Window* window() const { return window_; }

  Entity<T> entity() const { return Entity<T>(cell_); }
  WeakEntity<T> weak_entity() const { return WeakEntity<T>(cell_); }
  EntityId entity_id() const { return cell_->id; }

  // Marks this entity changed: observers run and windows showing it redraw.
  void notify() { app_.notify(cell_->id); }
  // How many times this entity has been notified so far: a view tells by it
  // whether anything but its own known change asked for the frame it builds.
  std::uint64_t notifications() const { return app_.notifications(cell_->id); }
  template <class E>
  void emit(E event) {
    app_.emit(cell_->id, std::move(event));
  }
  void defer(std::function<void(App&)> fn) { app_.defer(std::move(fn)); }

  // fn(T&, Entity<U>, Context<T>&) after every notify of `other`.
  template <class U, class F>
  Subscription observe(const Entity<U>& other, F fn) {
    WeakEntity<T> self = weak_entity();
    WeakEntity<U> target = other.downgrade();
    return app_.observe_entity(other.id(), [self, target, fn = std::move(fn)](App& app) mutable {
      auto t = target.upgrade();
      if (!t) return false;
      auto r = self.update(app, [&](T& v, Context<T>& cx) { fn(v, *t, cx); });
      return r.has_value() || r.error() != UpdateError::EntityReleased;
    });
  }
  // fn(T&, Context<T>&) after every update of the global G.
  template <class G, class F>
  Subscription observe_global(F fn) {
    WeakEntity<T> self = weak_entity();
    return app_.observe_global<G>([self, fn = std::move(fn)](App& app) mutable {
      auto r = self.update(app, [&](T& v, Context<T>& cx) { fn(v, cx); });
      return r.has_value() || r.error() != UpdateError::EntityReleased;
    });
  }
  // fn(T&, Entity<U>, const E&, Context<T>&) for every E that `other` emits.
  template <class E, class U, class F>
  Subscription subscribe(const Entity<U>& other, F fn) {
    WeakEntity<T> self = weak_entity();
    WeakEntity<U> target = other.downgrade();
    return app_.subscribe_entity(other.id(), typeid(E),
                                 [self, target, fn = std::move(fn)](App& app, const void* ev) mutable {
                                   auto t = target.upgrade();
                                   if (!t) return false;
                                   auto r = self.update(app, [&](T& v, Context<T>& cx) {
                                     fn(v, *t, *static_cast<const E*>(ev), cx);
                                   });
                                   return r.has_value() || r.error() != UpdateError::EntityReleased;
                                 });
  }
  // fn(T&, App&) when this entity is released.
  template <class F>
  void on_release(F fn) {
    cell_->release_hooks.push_back([fn = std::move(fn)](void* v, App& app) mutable { fn(*static_cast<T*>(v), app); });
  }
  // fn(U&, App&) when `other` is released, as long as this entity lives.
  template <class U, class F>
  void observe_release(const Entity<U>& other, F fn) {
    WeakEntity<T> self = weak_entity();
    other.cell_->release_hooks.push_back([self, fn = std::move(fn)](void* v, App& app) mutable {
      if (!self.released()) fn(*static_cast<U*>(v), app);
    });
  }
  // Starts fn(WeakEntity<T>, AsyncApp) -> Task<R> on the foreground executor.
  // The closure is kept alive as long as the task, so its captures stay valid.
  template <class F>
  auto spawn(F fn) {
    auto task = detail::run_closure(std::make_shared<F>(std::move(fn)), weak_entity(), app_.to_async());
    task.start_on(app_.foreground());
    return task;
  }
  // An event handler that updates this entity through a weak handle and
  // does nothing once it is released: method(const E&, Window&, Context<T>&).
  template <class E>
  std::function<void(const E&, Window&, App&)> listener(void (T::*method)(const E&, Window&, Context<T>&)) {
    WeakEntity<T> self = weak_entity();
    return [self, method](const E& e, Window& w, App& app) {
      (void)self.update(app, [&](T& v, Context<T>& cx) { (v.*method)(e, w, cx); });
    };
  }
  template <class E, class F>
  std::function<void(const E&, Window&, App&)> listener(F fn) {
    WeakEntity<T> self = weak_entity();
    return [self, fn = std::move(fn)](const E& e, Window& w, App& app) mutable {
      (void)self.update(app, [&](T& v, Context<T>& cx) { fn(v, e, w, cx); });
    };
  }

 private:
  App& app_;
  std::shared_ptr<detail::EntityCell<T>> cell_;
  Window* window_;
};

// ---- templates ----

template <class T, class F>
Entity<T> App::new_entity(F&& build) {
  auto cell = std::make_shared<detail::EntityCell<T>>();
  cell->id = next_entity_++;
  cell->app = token_;
  cell->type = typeid(T);
  ++live_entities_;
  begin_update();
  cell->leased = true;
  {
    Context<T> cx(*this, cell, nullptr);
    if constexpr (std::is_invocable_v<F&, Context<T>&>) cell->value.emplace(build(cx));
    else cell->value.emplace(build());
  }
  cell->leased = false;
  end_update();
  return Entity<T>(std::move(cell));
}

template <class T, class F>
auto App::update_cell(const std::shared_ptr<detail::EntityCell<T>>& cell, Window* window, F&& fn)
    -> UpdateResult<std::invoke_result_t<F&, T&, Context<T>&>> {
  using R = std::invoke_result_t<F&, T&, Context<T>&>;
  if (cell->leased) return std::unexpected(UpdateError::Unreadable);
  begin_update();
  cell->leased = true;
  struct Unlease {
    App& app;
    detail::EntityCellBase& c;
    ~Unlease() {
      c.leased = false;
      app.end_update();
    }
  } unlease{*this, *cell};
  Context<T> cx(*this, cell, window);
  if constexpr (std::is_void_v<R>) {
    fn(*cell->value, cx);
    return {};
  } else {
    return fn(*cell->value, cx);
  }
}

template <class T>
template <class F>
auto Entity<T>::update(App& app, F&& fn) const {
  return app.update_cell(cell_, nullptr, std::forward<F>(fn));
}

template <class T>
template <class F>
auto WeakEntity<T>::update(App& app, F&& fn) const {
  using R = std::invoke_result_t<F&, T&, Context<T>&>;
  auto c = cell_.lock();
  if (!c) return UpdateResult<R>(std::unexpected(UpdateError::EntityReleased));
  return app.update_cell(c, nullptr, std::forward<F>(fn));
}

template <class F>
auto App::update(F&& fn) -> std::invoke_result_t<F&, App&> {
  begin_update();
  struct End {
    App& app;
    ~End() { app.end_update(); }
  } end{*this};
  return fn(*this);
}

template <class G>
void App::set_global(G value) {
  globals_[typeid(G)] = std::make_shared<G>(std::move(value));
  notify_global(typeid(G));
}

template <class G>
G* App::try_global() {
  auto it = globals_.find(typeid(G));
  return it == globals_.end() ? nullptr : static_cast<G*>(it->second.get());
}

template <class G, class F>
auto App::update_global(F&& fn) {
  auto it = globals_.find(typeid(G));
  if (it == globals_.end()) it = globals_.emplace(typeid(G), std::make_shared<G>()).first;
  std::shared_ptr<void> keep = it->second;
  begin_update();
  struct End {
    App& app;
    ~End() { app.end_update(); }
  } end{*this};
  notify_global(typeid(G));
  return fn(*static_cast<G*>(keep.get()), *this);
}

template <class G, class F>
Subscription App::observe_global(F&& fn) {
  auto active = std::make_shared<bool>(true);
  global_observers_[typeid(G)].push_back(Observer{active, std::forward<F>(fn)});
  return Subscription(active);
}

template <class E>
void App::emit(EntityId id, E event) {
  push(Effect{Effect::Kind::Emit, id, typeid(E), std::make_shared<E>(std::move(event)), {}});
}

template <class F>
auto AsyncApp::update(F&& fn) const -> UpdateResult<std::invoke_result_t<F&, App&>> {
  using R = std::invoke_result_t<F&, App&>;
  auto token = app_.lock();
  if (!token) return std::unexpected(UpdateError::AppReleased);
  if constexpr (std::is_void_v<R>) {
    (*token)->update(fn);
    return {};
  } else {
    return (*token)->update(fn);
  }
}

template <class T, class F>
auto AsyncApp::update(const WeakEntity<T>& entity, F&& fn) const {
  using R = std::invoke_result_t<F&, T&, Context<T>&>;
  auto token = app_.lock();
  if (!token) return UpdateResult<R>(std::unexpected(UpdateError::AppReleased));
  return entity.update(**token, std::forward<F>(fn));
}

}  // namespace pivra::gui
