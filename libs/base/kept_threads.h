#pragma once
// Threads that run one job after another: a thread whose job ended waits
// for the next one rather than ending, so that what it does once as it
// starts (its name, a request to the desktop's RealtimeKit service to raise
// it) is done once for many jobs. The service grants a user 25 requests in
// 20 s: a thread started for each played stream asked anew, a few seeks
// spent them, and the threads asked for after them ran at the ordinary
// value for seconds, beside a hog of the session too. Of the threads idle
// at once, one waits for the next job however long it takes; each other is
// a spare, started while jobs overlapped, and ends once it has waited that
// long without one, so that a process that plays now and then holds no
// more threads than one job at a time needs. Made once for the process
// (base::NeverDestroyed): its idle thread waits on it as the process exits.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace pivra::base {

class KeptThreads {
 public:
  // Each thread is named `name` and runs `on_start` once as it starts.
  KeptThreads(std::string name, std::function<void()> on_start,
              std::chrono::milliseconds spare_lifetime = std::chrono::seconds(10));
  KeptThreads(const KeptThreads&) = delete;
  KeptThreads& operator=(const KeptThreads&) = delete;

  // Runs `job` on an idle thread, or on a new one where none is free.
  void run(std::function<void()> job);

 private:
  void serve();

  const std::string name_;
  const std::function<void()> on_start_;
  const std::chrono::milliseconds spare_lifetime_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  // Threads not running a job: waiting for one, or started and not yet
  // waiting. A job never waits for a thread while one is free.
  std::size_t free_ = 0;
};

}  // namespace pivra::base
