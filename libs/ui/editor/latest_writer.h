#pragma once
// A thread of its own that carries out the newest of the requests given to
// it: one given while another is under way waits, and replaces any that was
// waiting (each holds the whole state to write, so only the newest matters).
// The editor's files are written through it, off the UI thread.
//
// A request replaced is let go at once on a second thread, not kept until
// the write under way ends: at the caps a write takes seconds and each
// request holds tens of megabytes (an edit, or the undo steps a trim
// dropped), so a burst of edits would otherwise keep them all alive.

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
  // `work` runs on the writer's thread, named `thread_name`; requests
  // replaced are let go on one named `release_thread_name` (15 characters
  // at most each).
  LatestWriter(std::string thread_name, std::string release_thread_name, std::function<void(Request&)> work)
      : name_(std::move(thread_name)), release_name_(std::move(release_thread_name)), work_(std::move(work)) {}
  LatestWriter(const LatestWriter&) = delete;
  LatestWriter& operator=(const LatestWriter&) = delete;
  // Carries out what is still waiting, then ends the threads.
  ~LatestWriter() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    release_wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (releaser_.joinable()) releaser_.join();
  }

  void post(Request request) {
    bool replaced = false;
    {
      std::lock_guard guard(lock_);
      // What it replaces is let go off the UI thread (at the caps an edit
      // takes it some ten milliseconds to free) and off the writer's, which
      // may be in the middle of a write of seconds.
      if (pending_) {
        replaced_.push_back(std::move(*pending_));
        replaced = true;
        if (!releaser_.joinable()) releaser_ = std::thread([this] { release(); });
      }
      pending_ = std::move(request);
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    if (replaced) release_wake_.notify_all();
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
      busy_ = true;
      guard.unlock();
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

  void release() {
    base::set_current_thread_name(release_name_);
    std::unique_lock guard(lock_);
    for (;;) {
      release_wake_.wait(guard, [this] { return !replaced_.empty() || stopping_; });
      if (replaced_.empty()) break;  // stopping, and all let go
      std::vector<Request> gone = std::exchange(replaced_, {});
      guard.unlock();
      gone.clear();
      guard.lock();
    }
  }

  std::string name_, release_name_;
  std::function<void(Request&)> work_;
  mutable std::mutex lock_;
  std::condition_variable wake_, idle_, release_wake_;
  std::optional<Request> pending_;
  std::vector<Request> replaced_;  // requests the newest replaced, to let go
  bool busy_ = false;
  bool stopping_ = false;
  std::uint64_t done_ = 0;
  // Last: they end first, before what they work with goes.
  std::thread thread_, releaser_;
};

}  // namespace pivra::editor
