#pragma once
// A one-producer, one-consumer channel that holds at most `capacity` values:
// a send waits while it is full, so a producer (a decoder reading a pipe)
// never runs ahead of its consumer by more than that. Either end going away
// ends the other's waits: a send to a gone receiver answers false, a receive
// after the sender is gone drains what is left and then answers none.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pivra::base {

namespace detail {
template <class T>
struct BoundedState {
  explicit BoundedState(std::size_t c) : capacity(c < 1 ? 1 : c) {}
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> queue;
  std::size_t capacity;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class BoundedSender {
 public:
  explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> s) : state_(std::move(s)) {}
  BoundedSender(BoundedSender&&) noexcept = default;
  BoundedSender& operator=(BoundedSender&&) = delete;
  ~BoundedSender() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
    }
    state_->changed.notify_all();
  }

  // Waits for room; false (the value dropped) when the receiver is gone.
  bool send(T value) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] {
      return !state_->receiver_alive || state_->queue.size() < state_->capacity;
    });
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->changed.notify_all();
    return true;
  }

  // The receiver is gone: nothing sent would be read, so work for it can stop.
  bool receiver_gone() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T>
class BoundedReceiver {
 public:
  explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> s) : state_(std::move(s)) {}
  BoundedReceiver(BoundedReceiver&&) noexcept = default;
  BoundedReceiver& operator=(BoundedReceiver&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    return *this;
  }
  ~BoundedReceiver() { close(); }

  // Waits at most `timeout`; none when nothing arrived or the sender is gone
  // and nothing is left.
  std::optional<T> recv_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout,
                             [&] { return !state_->queue.empty() || !state_->sender_alive; });
    return take(lock);
  }
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->queue.empty() || !state_->sender_alive; });
    return take(lock);
  }
  std::optional<T> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }
  // The sender is gone and nothing is left to receive.
  bool disconnected() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.empty() && !state_->sender_alive;
  }

 private:
  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty()) return std::nullopt;
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    lock.unlock();
    state_->changed.notify_all();
    return v;
  }
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->queue.clear();
    }
    state_->changed.notify_all();
  }
  std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::BoundedState<T>>(capacity);
  return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace pivra::base
