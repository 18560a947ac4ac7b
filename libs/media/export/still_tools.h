#pragma once
// The compositor a still engine draws with, the target it draws into and its
// screen picture, kept after the engine closes for the next still: opening a
// GL compositor compiles its programs (and llvmpipe the layer programs a
// still draws with), 55 ms of a 4K shot's 250, and a fresh 4K target takes
// another 40 ms of page faults on a loaded machine (its screen texture 30
// more). One set of each compositor kind waits, its target serving the next
// still of the same size (a screen's shots are); what waits longer than the
// pool keeps it is dropped on the pool's own thread ("pivra-stills"), so an
// idle application does not hold the 84 MB of a 4K still's pictures. An
// engine holds its tools while it is open: no two threads share a compositor.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "media/export/compositor.h"

namespace pivra::media {

inline constexpr std::chrono::seconds kStillToolsKept{20};

struct StillTools {
  // Declared first, destroyed last: the pictures go before their compositor.
  std::unique_ptr<Compositor> compositor;
  std::unique_ptr<Picture> target;
  // The screen picture the last still was lent: its storage serves the next
  // one (a GL texture of the same size is written over, not made anew).
  std::unique_ptr<Picture> source;
};

class StillToolsPool {
 public:
  explicit StillToolsPool(std::chrono::milliseconds kept);
  // Stops the pool's thread and drops what waits.
  ~StillToolsPool();
  StillToolsPool(const StillToolsPool&) = delete;
  StillToolsPool& operator=(const StillToolsPool&) = delete;

  // The waiting compositor of the kind (else a new one) with a target of the
  // size (the waiting one, else a new one).
  std::expected<StillTools, std::string> take(CompositorKind kind, std::uint32_t width, std::uint32_t height);
  // Back to wait once the engine's own pictures are gone; dropped when one
  // of the kind waits already.
  void give_back(CompositorKind kind, StillTools tools);
  // How many sets wait.
  std::size_t waiting() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiting {
    StillTools tools;
    Clock::time_point since;
  };
  static constexpr std::size_t kSlots = 3;  // by CompositorKind
  void reap(std::stop_token stop);

  const std::chrono::milliseconds kept_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::array<Waiting, kSlots> waiting_;
  std::jthread reaper_;  // last: stopped and joined before the rest goes
};

// The process's pool, keeping tools kStillToolsKept. Never destroyed: at
// exit the GL driver may be torn down before a static's destructor would
// delete the compositors, and the process ends anyway.
StillToolsPool& still_tools();

}  // namespace pivra::media
