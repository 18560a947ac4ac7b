#include "base/kept_threads.h"

#include <thread>
#include <utility>

#include "base/thread_name.h"

namespace pivra::base {

KeptThreads::KeptThreads(std::string name, std::function<void()> on_start, std::chrono::milliseconds spare_lifetime)
    : name_(std::move(name)), on_start_(std::move(on_start)), spare_lifetime_(spare_lifetime) {}

void KeptThreads::run(std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    start = free_ < jobs_.size();
    if (start) ++free_;
  }
  if (start) {
    std::thread([this] { serve(); }).detach();
  } else {
    wake_.notify_one();
  }
}

void KeptThreads::serve() {
  set_current_thread_name(name_);
  if (on_start_) on_start_();
  const auto has_job = [this] { return !jobs_.empty(); };
  std::unique_lock lock(mutex_);
  for (;;) {
    while (jobs_.empty()) {
      if (free_ <= 1) {
        wake_.wait(lock, has_job);
        break;
      }
      if (!wake_.wait_for(lock, spare_lifetime_, has_job) && free_ > 1) {
        --free_;
        return;
      }
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    --free_;
    lock.unlock();
    job();
    lock.lock();
    ++free_;
    // Let go of the job only once this thread counts as free: a job started
    // as soon as the one waiting for this one sees it end (its captures
    // let go) finds this thread rather than starting another.
    lock.unlock();
    job = nullptr;
    lock.lock();
  }
}

}  // namespace pivra::base
