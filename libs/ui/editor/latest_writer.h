#pragma once
// A thread of its own that carries out the newest of the requests given to
// it: one given while another is under way waits, and replaces any that was
// waiting (each holds the whole state to write, so only the newest matters).
// The editor's files are written through it, off the UI thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/thread_name.h"
#include "ui/x11_win/quit.h"

namespace pivra::editor {

template <class Request>
class LatestWriter {
 public:
  // `work` runs on the writer's thread, named `thread_name` (15 characters at most).
  LatestWriter(std::string thread_name, std::function<void(Request&)> work)
      : name_(std::move(thread_name)), work_(std::move(work)) {}
  LatestWriter(const LatestWriter&) = delete;
  LatestWriter& operator=(const LatestWriter&) = delete;
  // Carries out what is still waiting, then ends the thread.
  ~LatestWriter() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void post(Request request) {
    {
      std::lock_guard guard(lock_);
      // What it replaces is let go on the writer's thread: at the caps an
      // edit takes the UI thread some ten milliseconds to free.
      if (pending_) replaced_.push_back(std::move(*pending_));
      pending_ = std::move(request);
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
  }
  // Waits until every request posted so far is carried out.
  void flush() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return !pending_ && !busy_; });
  }
  // Whether a request is under way or waiting.
  bool working() const {
    std::lock_guard guard(lock_);
    return pending_ || busy_;
  }
  // Requests carried out since the writer began.
  std::uint64_t done() const {
    std::lock_guard guard(lock_);
    return done_;
  }

 private:
  void run() {
    base::set_current_thread_name(name_);
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return pending_ || stopping_; });
      if (!pending_) break;  // stopping, and all carried out
      Request request = std::move(*pending_);
      pending_.reset();
      std::vector<Request> replaced = std::move(replaced_);
      replaced_.clear();
      busy_ = true;
      guard.unlock();
      replaced.clear();
      {
        // A quit is not ended in the middle of a write.
        x11_win::QuitHold hold;
        work_(request);
        request = {};  // what it holds let go off the lock
      }
      guard.lock();
      busy_ = false;
      ++done_;
      idle_.notify_all();
    }
    idle_.notify_all();
  }

  std::string name_;
  std::function<void(Request&)> work_;
  mutable std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::optional<Request> pending_;
  std::vector<Request> replaced_;  // requests the newest replaced, to let go
  bool busy_ = false;
  bool stopping_ = false;
  std::uint64_t done_ = 0;
  std::thread thread_;
};

}  // namespace pivra::editor
