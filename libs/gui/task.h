#pragma once
// Awaitable tasks (C++20 coroutines) and the executors that run them.
//
// A Task runs on one executor: every resumption is posted there, so a
// foreground task only ever runs on the UI thread. Dropping a Task that was
// not detached cancels it: at its next resumption the frame is destroyed
// instead of resumed, so locals are released and nothing runs afterwards.

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace pivra::gui {

template <class T>
class Task;
class Executor;

namespace detail {

struct TaskState;

// How a task reaches its executor. It outlives the executor: the executor
// clears it when it goes, so work that completes later (a background read
// finishing after the application quit) is dropped instead of posted to a
// freed executor.
struct ExecutorLink {
  std::mutex mutex;
  Executor* executor = nullptr;
  // The tasks started here whose frames still exist, by start order: a frame
  // suspended when the executor ends would otherwise keep itself (through
  // its promise's state) and everything it holds until the process exits.
  std::mutex tasks_mutex;
  std::map<std::uint64_t, std::weak_ptr<TaskState>> tasks;
  std::uint64_t next_task = 1;
};

}  // namespace detail

class Executor {
 public:
  Executor() : link_(std::make_shared<detail::ExecutorLink>()) { link_->executor = this; }
  virtual ~Executor() { retire(); }
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  // Thread-safe: runs `fn` later on this executor.
  virtual void post(std::function<void()> fn) = 0;
  // Thread-safe: runs `fn` on this executor once `delay` has passed.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  // Starts a task here; keep the returned handle or detach it.
  template <class T>
  Task<T> spawn(Task<T> task);
  const std::shared_ptr<detail::ExecutorLink>& link() const { return link_; }

 protected:
  // Cuts the tasks' link; a derived executor calls it first in its
  // destructor, so no thread posts to one half torn down.
  void retire() {
    std::lock_guard lock(link_->mutex);
    link_->executor = nullptr;
  }
  // Once retired: destroys the frames of the tasks still suspended here, the
  // newest first (an awaited task before its awaiter, as a call stack
  // unwinds), on the calling thread. Only for an executor whose tasks all run
  // on that thread, so that none of them is running meanwhile.
  void destroy_suspended();

 private:
  std::shared_ptr<detail::ExecutorLink> link_;
};

namespace detail {

// Posts through the link; false (and `fn` dropped) once the executor is gone.
bool post(const std::shared_ptr<ExecutorLink>& link, std::function<void()> fn);
bool post_after(const std::shared_ptr<ExecutorLink>& link, std::chrono::milliseconds delay,
                std::function<void()> fn);

struct TaskState {
  std::mutex mutex;
  std::coroutine_handle<> handle;
  std::shared_ptr<ExecutorLink> executor;
  std::atomic<bool> cancelled{false};
  bool started = false;
  bool finished = false;
  std::shared_ptr<TaskState> waiter;  // the task awaiting this one
  std::exception_ptr error;
  std::uint64_t listed = 0;  // its key in the executor's live tasks, 0 while not there
};

// Puts a task just started into its executor's live tasks, before its first
// resumption is posted; unlist() takes it out once its frame is gone.
void enlist(const std::shared_ptr<TaskState>& state);
void unlist(TaskState& state);

// Resumes the task, or destroys its frame when it was cancelled meanwhile.
void resume(const std::shared_ptr<TaskState>& state);
// Schedules resume() on the task's executor.
void schedule(const std::shared_ptr<TaskState>& state);
// Reports an exception that escaped a detached task.
void report_detached_error(std::exception_ptr error);

template <class T>
struct ValueState : TaskState {
  std::optional<T> value;
};
template <>
struct ValueState<void> : TaskState {};

struct PromiseBase {
  std::shared_ptr<TaskState> state;
  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept {
      std::shared_ptr<TaskState> s = std::move(h.promise().state);
      std::shared_ptr<TaskState> waiter;
      {
        std::lock_guard lock(s->mutex);
        s->finished = true;
        s->handle = nullptr;
        waiter = std::move(s->waiter);
      }
      unlist(*s);
      h.destroy();
      if (waiter) schedule(waiter);
      else if (s->error && s.use_count() == 1) report_detached_error(s->error);
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() { state->error = std::current_exception(); }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;
  using State = detail::ValueState<T>;

  struct PromiseValue : detail::PromiseBase {
    template <class U>
    void return_value(U&& v) {
      static_cast<State*>(state.get())->value.emplace(std::forward<U>(v));
    }
  };
  struct PromiseVoid : detail::PromiseBase {
    void return_void() {}
  };
  struct promise_type : std::conditional_t<std::is_void_v<T>, PromiseVoid, PromiseValue> {
    promise_type() { this->state = std::make_shared<State>(); }
    Task get_return_object() {
      this->state->handle = Handle::from_promise(*this);
      return Task(std::static_pointer_cast<State>(this->state));
    }
  };

  Task() = default;
  Task(Task&& o) noexcept : state_(std::move(o.state_)) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      cancel();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~Task() { cancel(); }

  bool valid() const { return state_ != nullptr; }
  bool finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
  }

  // Starts the task on `executor` (if not started yet); it keeps running
  // while this handle lives, or until it ends once detached.
  Task& start_on(Executor& executor) {
    if (!state_) return *this;
    std::shared_ptr<detail::TaskState> s = state_;
    {
      std::lock_guard lock(s->mutex);
      if (s->started) return *this;
      s->started = true;
      s->executor = executor.link();
    }
    detail::enlist(s);
    detail::schedule(s);
    return *this;
  }

  // Lets the task run to its end without a handle.
  void detach() { state_.reset(); }

  // Awaiting a task starts it (on the awaiting task's executor) if needed
  // and resumes the awaiter when it ends, with its value.
  bool await_ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
  }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> awaiter) {
    std::shared_ptr<detail::TaskState> self = state_;
    bool start = false;
    {
      std::lock_guard lock(self->mutex);
      if (self->finished) return false;
      self->waiter = awaiter.promise().state;
      if (!self->started) {
        self->started = true;
        self->executor = awaiter.promise().state->executor;
        start = true;
      }
    }
    if (start) {
      detail::enlist(self);
      detail::schedule(self);
    }
    return true;
  }
  T await_resume() {
    if (state_->error) std::rethrow_exception(state_->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state_->value);
  }

 private:
  explicit Task(std::shared_ptr<State> s) : state_(std::move(s)) {}
  void cancel() {
    if (!state_) return;
    std::shared_ptr<State> s = std::move(state_);
    std::coroutine_handle<> never_started;
    {
      std::lock_guard lock(s->mutex);
      if (s->finished) return;
      s->cancelled = true;
      if (!s->started) {
        never_started = s->handle;
        s->handle = nullptr;
        s->finished = true;
      }
    }
    if (never_started) never_started.destroy();
  }
  std::shared_ptr<State> state_;
};

template <class T>
Task<T> Executor::spawn(Task<T> task) {
  task.start_on(*this);
  return task;
}

// Suspends the awaiting task for `delay`; it resumes on its own executor
// (a foreground timer for foreground tasks, a background one otherwise).
struct Sleep {
  std::chrono::milliseconds delay;
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    std::shared_ptr<detail::TaskState> s = h.promise().state;
    detail::post_after(s->executor, delay, [s] { detail::resume(s); });
  }
  void await_resume() const noexcept {}
};
inline Sleep sleep_for(std::chrono::milliseconds delay) { return {delay}; }

// Runs `fn` on another executor (usually the background pool) and resumes the
// awaiting task on its own executor with the result. `fn` owns what it uses
// (captures by value): when the application ends while it runs, the awaiting
// frame is destroyed without waiting for it.
template <class F>
struct RunOn {
  using R = std::invoke_result_t<F&>;
  Executor* target;
  F fn;
  struct Result {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
  };
  std::shared_ptr<Result> result = std::make_shared<Result>();
  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    std::shared_ptr<detail::TaskState> s = h.promise().state;
    target->post([s, fn = std::move(fn), result = result]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          result->value.emplace(true);
        } else {
          // Built in place from the call (no temporary moved in and
          // destroyed, which GCC 12 misreads as freeing a stack object).
          result->value = std::optional<bool>(true).transform([&](bool) { return fn(); });
        }
      } catch (...) {
        result->error = std::current_exception();
      }
      detail::schedule(s);
    });
  }
  R await_resume() {
    if (result->error) std::rethrow_exception(result->error);
    if constexpr (!std::is_void_v<R>) return std::move(*result->value);
  }
};

}  // namespace pivra::gui
