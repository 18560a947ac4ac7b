#pragma once
// Holds a closer up as a decoder joining its threads would: what it closes
// after the hold waits until the hold is let go.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ui/preview/closer.h"

namespace pivra::preview::testing {

class HeldCloser {
 public:
  // Hands the closer something whose end waits for release(); true once
  // the closer has reached it.
  bool hold(Closer& closer, std::chrono::steady_clock::time_point until) {
    closer.close(std::make_shared<Blocker>(gate_));
    std::unique_lock lock(gate_->mutex);
    return gate_->changed.wait_until(lock, until, [&] { return gate_->reached; });
  }
  void release() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->open = true;
    }
    gate_->changed.notify_all();
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false, reached = false;
  };
  struct Blocker {
    std::shared_ptr<Gate> gate;
    ~Blocker() {
      std::unique_lock lock(gate->mutex);
      gate->reached = true;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->open; });
    }
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// The threads of this process now.
inline std::size_t threads_now() {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != std::filesystem::directory_iterator();
       ++it)
    ++n;
  return n;
}

}  // namespace pivra::preview::testing
