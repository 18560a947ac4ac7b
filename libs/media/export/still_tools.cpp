#include "media/export/still_tools.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/thread_name.h"

namespace pivra::media {
namespace {

std::size_t slot(CompositorKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

StillToolsPool::StillToolsPool(std::chrono::milliseconds kept) : kept_(kept) {}

StillToolsPool::~StillToolsPool() {
  if (reaper_.joinable()) {
    reaper_.request_stop();
    reaper_.join();
  }
}

std::expected<StillTools, std::string> StillToolsPool::take(CompositorKind kind, std::uint32_t width,
                                                            std::uint32_t height) {
  StillTools tools;
  {
    std::lock_guard lock(mutex_);
    tools = std::exchange(waiting_.at(slot(kind)).tools, {});
  }
  if (!tools.compositor) {
    auto made = open_compositor(kind);
    if (!made) return std::unexpected(made.error());
    tools.compositor = std::move(*made);
  }
  if (!tools.target || tools.target->width() != width || tools.target->height() != height) {
    tools.target.reset();
    tools.target = tools.compositor->target(width, height);
    if (!tools.target) return std::unexpected(std::string("could not create still output GPU texture"));
  }
  return tools;
}

void StillToolsPool::give_back(CompositorKind kind, StillTools tools) {
  if (!tools.compositor) return;
  tools.compositor->leave_thread();
  {
    std::lock_guard lock(mutex_);
    Waiting& w = waiting_.at(slot(kind));
    if (w.tools.compositor) return;  // one waits already: these go, outside the lock
    w.tools = std::move(tools);
    w.since = Clock::now();
    if (!reaper_.joinable()) reaper_ = std::jthread([this](std::stop_token stop) { reap(stop); });
  }
  wake_.notify_one();
}

std::size_t StillToolsPool::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.tools.compositor != nullptr; }));
}

// Drops what waited too long, off the lock: a GL compositor is deleted on
// this thread, which makes its context current here and releases it.
void StillToolsPool::reap(std::stop_token stop) {
  base::set_current_thread_name("pivra-stills");
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    std::optional<Clock::time_point> next;
    std::array<StillTools, kSlots> expired;
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < kSlots; ++i) {
      Waiting& w = waiting_[i];
      if (!w.tools.compositor) continue;
      if (now - w.since >= kept_) expired[i] = std::exchange(w.tools, {});
      else next = std::min(next.value_or(Clock::time_point::max()), w.since + kept_);
    }
    lock.unlock();
    expired = {};
    lock.lock();
    auto some_wait = [&] {
      return std::any_of(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.tools.compositor != nullptr; });
    };
    // Until the first of them is due, or until tools come to wait.
    if (next) wake_.wait_until(lock, stop, *next, [] { return false; });
    else wake_.wait(lock, stop, some_wait);
  }
  // Stopped: what waits goes with the pool, on this thread too.
  std::array<StillTools, kSlots> left;
  for (std::size_t i = 0; i < kSlots; ++i) left[i] = std::exchange(waiting_[i].tools, {});
  lock.unlock();
}

StillToolsPool& still_tools() {
  static StillToolsPool* const pool = std::make_unique<StillToolsPool>(kStillToolsKept).release();
  return *pool;
}

}  // namespace pivra::media
