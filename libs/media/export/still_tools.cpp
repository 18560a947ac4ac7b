#include "media/export/still_tools.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "base/thread_name.h"

namespace pivra::media {
namespace {

using Clock = std::chrono::steady_clock;

class IdleStillTools {
 public:
  std::optional<StillTools> take(CompositorKind kind) {
    std::lock_guard lock(mutex_);
    Waiting& w = waiting_[slot(kind)];
    if (!w.tools.compositor) return std::nullopt;
    return std::exchange(w.tools, {});
  }

  void give_back(CompositorKind kind, StillTools tools) {
    tools.compositor->leave_thread();
    {
      std::lock_guard lock(mutex_);
      Waiting& w = waiting_[slot(kind)];
      if (w.tools.compositor) return;  // dropped below, outside the lock
      w.tools = std::move(tools);
      w.since = Clock::now();
      if (!reaper_.joinable()) {
        reaper_ = std::jthread([this](std::stop_token stop) { reap(stop); });
      }
    }
    wake_.notify_one();
  }

 private:
  struct Waiting {
    StillTools tools;
    Clock::time_point since;
  };
  static std::size_t slot(CompositorKind kind) { return static_cast<std::size_t>(kind) % kSlots; }

  // Drops what waited too long, off the lock (a GL compositor is deleted on
  // this thread, which it makes current there and leaves again).
  void reap(std::stop_token stop) {
    base::set_current_thread_name("pivra-stills");
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      std::optional<Clock::time_point> next;
      std::array<StillTools, kSlots> expired;
      const Clock::time_point now = Clock::now();
      for (std::size_t i = 0; i < kSlots; ++i) {
        Waiting& w = waiting_[i];
        if (!w.tools.compositor) continue;
        if (now - w.since >= kStillToolsKept) expired[i] = std::exchange(w.tools, {});
        else next = std::min(next.value_or(Clock::time_point::max()), w.since + kStillToolsKept);
      }
      lock.unlock();
      expired = {};
      lock.lock();
      if (next) wake_.wait_until(lock, stop, *next, [] { return false; });
      else wake_.wait(lock, stop, [&] { return std::any_of(waiting_.begin(), waiting_.end(), [](const Waiting& w) {
                          return w.tools.compositor != nullptr;
                        }); });
    }
  }

  static constexpr std::size_t kSlots = 3;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::array<Waiting, kSlots> waiting_;
  std::jthread reaper_;
};

// Never destroyed: at exit the GL driver may be torn down before a static's
// destructor would delete the compositors, and the process ends anyway.
IdleStillTools& idle_still_tools() {
  static IdleStillTools* const idle = std::make_unique<IdleStillTools>().release();
  return *idle;
}

}  // namespace

std::expected<StillTools, std::string> take_still_tools(CompositorKind kind, std::uint32_t width,
                                                        std::uint32_t height) {
  StillTools tools = idle_still_tools().take(kind).value_or(StillTools{});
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

void give_back_still_tools(CompositorKind kind, StillTools tools) {
  if (tools.compositor) idle_still_tools().give_back(kind, std::move(tools));
}

}  // namespace pivra::media
