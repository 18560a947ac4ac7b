#include "ui/preview/closer.h"

#include "base/thread_name.h"

namespace pivra::preview {

Closer::~Closer() {
  std::unique_lock lock(mutex_);
  // The thread drops everything waiting before it ends.
  if (thread_.joinable()) {
    std::thread last = std::move(thread_);
    lock.unlock();
    last.join();
  }
}

void Closer::close(std::shared_ptr<void> held) {
  if (!held) return;
  std::lock_guard lock(mutex_);
  waiting_.push_back(std::move(held));
  if (running_) return;
  // The one before has ended (it clears `running_` as its last step under the lock).
  if (thread_.joinable()) thread_.join();
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void Closer::wait_closed() {
  std::unique_lock lock(mutex_);
  closed_.wait(lock, [&] { return !running_; });
}

void Closer::run() {
  base::set_current_thread_name("pivra-close");
  std::unique_lock lock(mutex_);
  while (!waiting_.empty()) {
    auto batch = std::move(waiting_);
    waiting_.clear();
    lock.unlock();
    batch.clear();  // in order, out of the lock
    lock.lock();
  }
  running_ = false;
  closed_.notify_all();
}

const std::shared_ptr<Closer>& shared_closer() {
  static const auto closer = std::make_shared<Closer>();
  return closer;
}

}  // namespace pivra::preview
