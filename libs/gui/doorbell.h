#pragma once
// A wake-up for one waiting task that any thread may ring: the task sleeps
// until something happened instead of looking on a timer. Rings while nobody
// waits are kept (collapsed into one), so a ring between the task's look at
// its sources and its next wait is never lost.
//
//   Doorbell bell;
//   channel.on_send([bell] { bell.ring(); });
//   for (;;) {
//     drain(channel);
//     auto rung = bell.wait();
//     co_await rung;
//   }

#include <coroutine>
#include <memory>
#include <mutex>
#include <utility>

#include "gui/task.h"

namespace pivra::gui {

class Doorbell {
 public:
  struct State {
    std::mutex mutex;
    bool rung = false;
    std::shared_ptr<detail::TaskState> waiter;
  };

  // Thread-safe; resumes the waiting task on its executor, or keeps the ring.
  void ring() const {
    std::shared_ptr<detail::TaskState> waiter;
    {
      std::lock_guard lock(state_->mutex);
      waiter = std::move(state_->waiter);
      if (!waiter) state_->rung = true;
    }
    if (waiter) detail::schedule(waiter);
  }

  // Awaitable: resumes at once when it rang since the last wait, else on the next ring.
  struct Wait {
    std::shared_ptr<State> state;
    bool await_ready() const {
      std::lock_guard lock(state->mutex);
      return std::exchange(state->rung, false);
    }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) const {
      std::lock_guard lock(state->mutex);
      if (std::exchange(state->rung, false)) return false;
      state->waiter = h.promise().state;
      return true;
    }
    void await_resume() const noexcept {}
  };
  Wait wait() const { return Wait{state_}; }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace pivra::gui
