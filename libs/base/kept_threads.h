#pragma once
// Threads that run one job after another: a thread whose job ended waits
// for the next one rather than ending, so that what it does once as it
// starts (its name, a request to the desktop's RealtimeKit service to raise
// it) is done once for many jobs. The service grants a user 25 requests in
// 20 s: a thread started for each played stream asked anew, a few seeks
// spent them, and the threads asked for after them ran at the ordinary
// value for seconds, beside a hog of the session too. An idle thread waits
// on a semaphore of its own count, so that a job never waits for a woken
// thread to run. Made once for the process (base::NeverDestroyed): its idle
// threads wait on it as the process exits.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>

namespace pivra::base {

class KeptThreads {
 public:
  // Each thread is named `name` and runs `on_start` once as it starts.
  KeptThreads(std::string name, std::function<void()> on_start);
  KeptThreads(const KeptThreads&) = delete;
  KeptThreads& operator=(const KeptThreads&) = delete;

  // Runs `job` on an idle thread, or on a new one where none is idle.
  void run(std::function<void()> job);

 private:
  // Idle threads kept beyond it end: more jobs than that seldom run at once.
  static constexpr std::size_t kMostIdle = 4;

  void serve();

  const std::string name_;
  const std::function<void()> on_start_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  std::counting_semaphore<> wake_{0};
};

}  // namespace pivra::base
