#include "gui/app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "gui/dialogs.h"
#include "gui/window.h"

namespace pivra::gui {

std::string_view message(UpdateError e) {
  switch (e) {
    case UpdateError::EntityReleased: return "entity released";
    case UpdateError::WindowNotFound: return "window not found";
    case UpdateError::Unreadable: return "unreadable";
    case UpdateError::AppReleased: return "app was released";
  }
  return "unknown";
}

void detail::EntityCellBase::release(void* value) {
  auto hooks = std::move(release_hooks);
  // An entity that outlives its application is dropped without its hooks.
  if (auto token = app.lock()) {
    App& a = **token;
    for (auto& hook : hooks) hook(value, a);
    a.entity_released(id);
  }
}

namespace {
int g_argc = 1;
char g_arg0[] = "cobrune";
char* g_argv[] = {g_arg0, nullptr};
}  // namespace

App::App() : App(g_argc, g_argv) {}

App::App(int& argc, char** argv) {
  if (!QCoreApplication::instance()) qt_app_ = std::make_unique<QApplication>(argc, argv);
  init();
}

void App::init() {
  foreground_ = std::make_unique<ForegroundExecutor>();
  token_ = std::make_shared<App*>(this);
  detail::follow_focus_for_dialogs();
}

App::~App() {
  // Windows hold views; close them while the app can still run release hooks
  // (a window's root view saves its state there). By index and out of its
  // slot: a hook may look at the windows still open, or open one.
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    std::unique_ptr<Window> closing = std::move(windows_[i].window);
  }
  windows_.clear();
  token_.reset();
  globals_.clear();
  foreground_.reset();
}

int App::run() { return QApplication::exec(); }
void App::quit() { QCoreApplication::quit(); }

bool App::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  // The loop sleeps until an event comes; the timer is one every few
  // milliseconds, for a `done` that turns without one (another thread's
  // flag) and for the timeout. A loop that only polled would keep a core
  // busy for as long as it waits, and slow what it waits for.
  QTimer wake;
  wake.start(std::chrono::milliseconds(5));
  while (!done()) {
    if (clock.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void App::run_for(std::chrono::milliseconds duration) {
  // One timer, for the end: the loop wakes only for what comes meanwhile.
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

void App::defer(std::function<void(App&)> fn) {
  push(Effect{Effect::Kind::Defer, 0, typeid(void), nullptr, std::move(fn)});
}

void App::notify(EntityId id) {
  ++notifications_[id];
  push(Effect{Effect::Kind::Notify, id, typeid(void), nullptr, {}});
}

void App::notify_global(std::type_index type) {
  push(Effect{Effect::Kind::GlobalChanged, 0, type, nullptr, {}});
}

void App::push(Effect e) {
  // Once the destructor has let the loop go, nothing could run an effect: a
  // release hook that defers work while the queued tasks are destroyed (the
  // editor window's close at quit) is dropped rather than posted to nothing.
  if (!token_ || !foreground_) return;
  effects_.push_back(std::move(e));
  if (update_depth_ == 0 && !flushing_ && !flush_posted_) {
    // Queued outside any update: flush on the next turn of the loop.
    flush_posted_ = true;
    std::weak_ptr<App*> token = token_;
    foreground_->post([token] {
      if (auto t = token.lock()) {
        (*t)->flush_posted_ = false;
        (*t)->update([](App&) {});
      }
    });
  }
}

void App::end_update() {
  if (--update_depth_ == 0 && !flushing_) flush_effects();
}

namespace {
// Runs the observers of `key`, then drops the ones that ended.
template <class Map, class Call>
void notify_observers(Map& map, const typename Map::key_type& key, Call&& call) {
  auto it = map.find(key);
  if (it == map.end()) return;
  // Observers may add observers: walk a copy, prune the ended ones afterwards.
  auto snapshot = it->second;
  for (auto& o : snapshot)
    if (*o.active && !call(o)) *o.active = false;
  it = map.find(key);
  if (it == map.end()) return;
  std::erase_if(it->second, [](auto& o) { return !*o.active; });
  if (it->second.empty()) map.erase(it);
}
}  // namespace

void App::flush_effects() {
  flushing_ = true;
  ++update_depth_;
  while (!effects_.empty()) {
    Effect e = std::move(effects_.front());
    effects_.pop_front();
    switch (e.kind) {
      case Effect::Kind::Notify: {
        notify_observers(observers_, e.id, [&](Observer& o) { return o.fn(*this); });
        for (auto& slot : windows_)
          if (slot.window) slot.window->entity_notified(e.id);
        break;
      }
      case Effect::Kind::Emit: {
        notify_observers(event_observers_, e.id,
                         [&](EventObserver& o) { return o.type != e.type || o.fn(*this, e.event.get()); });
        break;
      }
      case Effect::Kind::GlobalChanged: {
        notify_observers(global_observers_, e.type, [&](Observer& o) { return o.fn(*this); });
        for (auto& slot : windows_)
          if (slot.window) slot.window->global_changed();
        break;
      }
      case Effect::Kind::Defer: e.fn(*this); break;
    }
  }
  --update_depth_;
  flushing_ = false;
}

Subscription App::observe_entity(EntityId target, std::function<bool(App&)> fn) {
  auto active = std::make_shared<bool>(true);
  observers_[target].push_back(Observer{active, std::move(fn)});
  return Subscription(active);
}

Subscription App::subscribe_entity(EntityId target, std::type_index event,
                                   std::function<bool(App&, const void*)> fn) {
  auto active = std::make_shared<bool>(true);
  event_observers_[target].push_back(EventObserver{active, event, std::move(fn)});
  return Subscription(active);
}

void App::entity_released(EntityId id) {
  --live_entities_;
  observers_.erase(id);
  event_observers_.erase(id);
  notifications_.erase(id);
}

std::vector<Window*> App::windows() const {
  std::vector<Window*> out;
  for (auto& slot : windows_)
    if (slot.window) out.push_back(slot.window.get());
  return out;
}

Window* App::window(std::uint32_t index, std::uint32_t version) const {
  if (index >= windows_.size() || windows_[index].version != version) return nullptr;
  return windows_[index].window.get();
}

std::uint32_t App::add_window(std::unique_ptr<Window> window, std::uint32_t& version) {
  for (std::uint32_t i = 0; i < windows_.size(); ++i) {
    if (!windows_[i].window) {
      windows_[i].window = std::move(window);
      version = ++windows_[i].version;
      return i;
    }
  }
  windows_.push_back(WindowSlot{std::move(window), 1});
  version = 1;
  return static_cast<std::uint32_t>(windows_.size() - 1);
}

void App::close_window(Window& window) {
  for (auto& slot : windows_) {
    if (slot.window.get() == &window) {
      // The window may be closing from inside its own event handler: drop it later.
      std::shared_ptr<Window> dying(std::move(slot.window));
      dying->hide_native();
      foreground_->post([dying] {});
      return;
    }
  }
}

void App::refresh_windows() {
  for (auto& slot : windows_)
    if (slot.window) slot.window->refresh();
}

ForegroundExecutor* AsyncApp::foreground() const {
  auto t = app_.lock();
  return t ? &(*t)->foreground() : nullptr;
}

}  // namespace pivra::gui
