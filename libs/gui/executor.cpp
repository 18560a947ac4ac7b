#include "gui/executor.h"

#include <semaphore.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_scheduler_observer.h>

#include "base/diag.h"
#include "base/thread_name.h"

namespace pivra::gui {

namespace detail {

void resume(const std::shared_ptr<TaskState>& s) {
  std::coroutine_handle<> h;
  bool cancelled;
  {
    std::lock_guard lock(s->mutex);
    h = s->handle;
    cancelled = s->cancelled;
    if (cancelled && h) {
      s->handle = nullptr;
      s->finished = true;
      s->waiter.reset();
    }
  }
  if (!h) return;
  if (!cancelled) {
    h.resume();
    return;
  }
  unlist(*s);
  h.destroy();
}

void enlist(const std::shared_ptr<TaskState>& s) {
  std::shared_ptr<ExecutorLink> link;
  {
    std::lock_guard lock(s->mutex);
    link = s->executor;
  }
  if (!link) return;
  std::lock_guard lock(link->tasks_mutex);
  const std::uint64_t key = link->next_task++;
  link->tasks.emplace(key, s);
  std::lock_guard state_lock(s->mutex);
  s->listed = key;
}

void unlist(TaskState& s) {
  std::shared_ptr<ExecutorLink> link;
  std::uint64_t key;
  {
    std::lock_guard lock(s.mutex);
    link = s.executor;
    key = std::exchange(s.listed, 0);
  }
  if (!link || key == 0) return;
  std::lock_guard lock(link->tasks_mutex);
  link->tasks.erase(key);
}

bool post(const std::shared_ptr<ExecutorLink>& link, std::function<void()> fn) {
  if (!link) return false;
  // Held while posting: the executor's destructor waits for it.
  std::lock_guard lock(link->mutex);
  if (!link->executor) return false;
  link->executor->post(std::move(fn));
  return true;
}

bool post_after(const std::shared_ptr<ExecutorLink>& link, std::chrono::milliseconds delay,
                std::function<void()> fn) {
  if (!link) return false;
  std::lock_guard lock(link->mutex);
  if (!link->executor) return false;
  link->executor->post_after(delay, std::move(fn));
  return true;
}

void schedule(const std::shared_ptr<TaskState>& s) {
  std::shared_ptr<ExecutorLink> link;
  {
    std::lock_guard lock(s->mutex);
    link = s->executor;
  }
  // A task whose executor is gone stays suspended: nothing of it runs again.
  post(link, [s] { resume(s); });
}

void report_detached_error(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    diag::warn(fmt::format("pivra: detached task failed: {}", e.what()));
  } catch (...) {
    diag::warn("pivra: detached task failed");
  }
}

}  // namespace detail

void Executor::destroy_suspended() {
  // One at a time, the lock let go while a frame is destroyed: its locals'
  // destructors may cancel other tasks or start new ones (listed here, never
  // run: the executor is retired).
  for (;;) {
    std::shared_ptr<detail::TaskState> s;
    {
      std::lock_guard lock(link_->tasks_mutex);
      if (link_->tasks.empty()) return;
      auto newest = std::prev(link_->tasks.end());
      s = newest->second.lock();
      link_->tasks.erase(newest);
    }
    if (!s) continue;
    std::coroutine_handle<> h;
    {
      std::lock_guard lock(s->mutex);
      h = std::exchange(s->handle, nullptr);
      s->listed = 0;
      s->cancelled = true;
      s->finished = true;
      s->waiter.reset();
    }
    if (h) h.destroy();
  }
}

struct ForegroundExecutor::Impl {
  QObject dispatcher;
};

ForegroundExecutor::ForegroundExecutor() : impl_(std::make_unique<Impl>()) {}
// Its tasks' frames go here, on the UI thread, while the dispatcher that
// their timers belong to is still whole.
ForegroundExecutor::~ForegroundExecutor() {
  retire();
  destroy_suspended();
}
QObject* ForegroundExecutor::dispatcher() const { return &impl_->dispatcher; }

void ForegroundExecutor::post(std::function<void()> fn) {
  QMetaObject::invokeMethod(&impl_->dispatcher, std::move(fn), Qt::QueuedConnection);
}

void ForegroundExecutor::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  QObject* d = &impl_->dispatcher;
  auto arm = [d, delay, fn = std::move(fn)]() mutable { QTimer::singleShot(delay, d, std::move(fn)); };
  // Qt timers must be started on the thread of their context object.
  if (QThread::currentThread() == d->thread()) arm();
  else QMetaObject::invokeMethod(d, std::move(arm), Qt::QueuedConnection);
}

namespace {

// Names the oneTBB workers that join a parallel loop of this thread's.
class NamingObserver : public tbb::task_scheduler_observer {
 public:
  NamingObserver() { observe(true); }
  ~NamingObserver() override { observe(false); }
  void on_scheduler_entry(bool worker) override {
    if (worker) base::set_current_thread_name("pivra-bg");
  }
};

// The pool's threads and what waits for them. A task posted wakes one idle
// thread (a new one while none is idle, up to `most`): handed to oneTBB's
// arena, each small task woke every worker of the process, to spin a while
// before it slept again. The threads are detached, share this with the
// executor and are never woken to end: the process's exit neither waits for
// a task that blocks (an update check when the application quits) nor has
// threads leave while the libraries they used are torn down. A thread idle
// for `idle_ends` ends by itself (a take or an editor grows the pool for a
// while; the idle application goes back to a thread or two), unless the
// executor is going with the process.
// Wake-ups counted without a lock: a post never waits for a thread it or
// another post woke. glibc's condition variable can make a signaller wait
// until waiters it woke before have left their wait, and beside a CPU hog
// those (at the ordinary value, in the hog's session) wait long for a core:
// the UI thread stood in its posts while they did.
class WakeCount {
 public:
  WakeCount() { ::sem_init(&sem_, 0, 0); }
  ~WakeCount() { ::sem_destroy(&sem_); }
  WakeCount(const WakeCount&) = delete;
  WakeCount& operator=(const WakeCount&) = delete;
  void post() { ::sem_post(&sem_); }
  void wait() {
    while (::sem_wait(&sem_) != 0 && errno == EINTR) {
    }
  }
  // False when `at` came with no wake-up to take (the steady clock is the
  // monotonic one).
  bool wait_until(std::chrono::steady_clock::time_point at) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    const timespec until{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (::sem_clockwait(&sem_, CLOCK_MONOTONIC, &until) != 0)
      if (errno != EINTR) return false;
    return true;
  }
  bool wait_for(std::chrono::milliseconds within) { return wait_until(std::chrono::steady_clock::now() + within); }

 private:
  sem_t sem_;
};

struct PoolShared {
  std::mutex mutex;
  WakeCount wake;
  std::deque<std::function<void()>> queue;
  // Threads running or on their way; idle threads no post has counted on
  // yet; wake-ups posted, not yet taken.
  std::size_t threads = 0, idle = 0, woken = 0, most = 1;
  std::chrono::milliseconds idle_ends{10'000};
  bool exiting = false;
};

void pool_thread(std::shared_ptr<PoolShared> pool) {
  base::set_current_thread_name("pivra-bg");
  const NamingObserver naming;
  std::unique_lock lock(pool->mutex);
  for (;;) {
    if (!pool->queue.empty()) {
      auto fn = std::move(pool->queue.front());
      pool->queue.pop_front();
      lock.unlock();
      fn();
      fn = nullptr;  // what it holds goes before the lock is taken again
      lock.lock();
      continue;
    }
    ++pool->idle;
    for (;;) {
      lock.unlock();
      const bool woken = pool->wake.wait_for(pool->idle_ends);
      lock.lock();
      if (woken) {
        --pool->woken;
        break;
      }
      // Idle on while the process exits, and while every idle thread is
      // counted on: a wake-up is on its way.
      if (pool->exiting || pool->idle == 0) continue;
      --pool->idle;
      --pool->threads;
      return;
    }
  }
}

void pool_post(const std::shared_ptr<PoolShared>& pool, std::function<void()> fn) {
  std::unique_lock lock(pool->mutex);
  pool->queue.push_back(std::move(fn));
  if (pool->idle > 0) {
    --pool->idle;
    ++pool->woken;
    // Told after the lock is let go: a thread woken under it would wake only
    // to wait for it again, a second wake-up (on a loaded machine, while
    // this poster is preempted holding it, often).
    lock.unlock();
    pool->wake.post();
    return;
  }
  if (pool->threads >= pool->most) return;  // the next thread free takes it
  // Started after the lock is let go: a post meanwhile (the UI thread's)
  // would otherwise wait for this poster to make a thread, and this poster
  // may be one at the ordinary value (the timer's).
  ++pool->threads;
  lock.unlock();
  try {
    std::thread(pool_thread, pool).detach();
  } catch (const std::system_error& e) {
    // Taken by a thread already running, or by one started with a later task.
    lock.lock();
    --pool->threads;
    lock.unlock();
    diag::warn(fmt::format("pivra: no new pool thread: {}", e.what()));
  }
}

}  // namespace

// Delayed background work waits on one timer thread, then joins the pool.
// A post_after takes no lock and waits on nothing of the timer thread's: it
// hands its timer over on a list the thread empties, and wakes it through a
// semaphore. The timer thread runs at the ordinary value, and beside a CPU
// hog in the session a poster at a raised one (the UI thread) would
// otherwise stand in a lock that thread holds, or in the condition
// variable's, for as long as the hog keeps it from a core.
struct BackgroundExecutor::Impl {
  struct Timer {
    std::chrono::steady_clock::time_point at;
    std::function<void()> fn;
    Timer* next = nullptr;
  };

  std::shared_ptr<PoolShared> pool = std::make_shared<PoolShared>();
  std::atomic<Timer*> handed{nullptr};  // the newest first
  WakeCount wake;
  std::jthread timer_thread;

  Impl() {
    pool->most = std::max(4u, std::thread::hardware_concurrency());
    timer_thread = std::jthread([this](std::stop_token stop) { run_timers(stop); });
  }
  ~Impl() {
    timer_thread.request_stop();
    timer_thread.join();
    std::unique_ptr<Timer> left(handed.exchange(nullptr));
    while (left) left.reset(left->next);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void hand_over(std::chrono::steady_clock::time_point at, std::function<void()> fn) {
    auto timer = std::make_unique<Timer>(Timer{at, std::move(fn)});
    timer->next = handed.load(std::memory_order_relaxed);
    while (!handed.compare_exchange_weak(timer->next, timer.get(), std::memory_order_release, std::memory_order_relaxed)) {
    }
    (void)timer.release();  // the list's now
    wake.post();
  }

  void run_timers(const std::stop_token& stop) {
    base::set_current_thread_name("pivra-bg-timer");
    const std::stop_callback woken_to_stop(stop, [this] { wake.post(); });
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers;  // this thread's alone
    while (!stop.stop_requested()) {
      // Taken in the order they were handed over (a multimap keeps equal times so).
      std::unique_ptr<Timer> newest(handed.exchange(nullptr, std::memory_order_acquire));
      std::vector<std::unique_ptr<Timer>> taken;
      while (newest) {
        std::unique_ptr<Timer> next(newest->next);
        taken.push_back(std::move(newest));
        newest = std::move(next);
      }
      for (auto t = taken.rbegin(); t != taken.rend(); ++t) timers.emplace((*t)->at, std::move((*t)->fn));
      const auto now = std::chrono::steady_clock::now();
      while (!timers.empty() && timers.begin()->first <= now) {
        auto fn = std::move(timers.begin()->second);
        timers.erase(timers.begin());
        pool_post(pool, std::move(fn));
      }
      if (timers.empty()) wake.wait();
      else (void)wake.wait_until(timers.begin()->first);
    }
  }
};

BackgroundExecutor::BackgroundExecutor() : impl_(std::make_unique<Impl>()) {}
BackgroundExecutor::~BackgroundExecutor() {
  retire();
  std::lock_guard lock(impl_->pool->mutex);
  impl_->pool->exiting = true;
}

BackgroundExecutor& BackgroundExecutor::shared() {
  static BackgroundExecutor executor;
  return executor;
}

void BackgroundExecutor::post(std::function<void()> fn) { pool_post(impl_->pool, std::move(fn)); }

void BackgroundExecutor::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  impl_->hand_over(std::chrono::steady_clock::now() + delay, std::move(fn));
}

struct Ticker::Impl {
  QTimer timer;
};

Ticker::Ticker(ForegroundExecutor& executor, std::chrono::milliseconds interval, std::function<void()> fn)
    : impl_(std::make_unique<Impl>()) {
  impl_->timer.moveToThread(executor.dispatcher()->thread());
  impl_->timer.setInterval(interval);
  QObject::connect(&impl_->timer, &QTimer::timeout, executor.dispatcher(), std::move(fn));
  impl_->timer.start();
}
Ticker::Ticker() = default;
Ticker::Ticker(Ticker&&) noexcept = default;
Ticker& Ticker::operator=(Ticker&&) noexcept = default;
Ticker::~Ticker() = default;
void Ticker::stop() { impl_.reset(); }

}  // namespace pivra::gui
