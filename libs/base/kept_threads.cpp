#include "base/kept_threads.h"

#include <thread>
#include <utility>

#include "base/thread_name.h"

namespace pivra::base {

KeptThreads::KeptThreads(std::string name, std::function<void()> on_start)
    : name_(std::move(name)), on_start_(std::move(on_start)) {}

void KeptThreads::run(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ > 0) {
      --idle_;
      wake_.release();
      return;
    }
  }
  std::thread([this] { serve(); }).detach();
}

void KeptThreads::serve() {
  set_current_thread_name(name_);
  if (on_start_) on_start_();
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    bool kept = false;
    {
      std::lock_guard lock(mutex_);
      kept = idle_ < kMostIdle;
      if (kept) ++idle_;
    }
    // Let go once this thread counts as idle: a job started as soon as the
    // one waiting for this one sees it end finds the thread waiting for it.
    job = nullptr;
    if (!kept) return;
    wake_.acquire();
  }
}

}  // namespace pivra::base
