#pragma once
// Maps the presentation time of each frame onto the session clock so that
// results rise by at least 1 ms, re-anchoring on the arrival time when the
// source's own time jumps, runs back or stalls.

#include <cstdint>
#include <mutex>
#include <optional>

namespace pivra::capture {

struct PtsMapper {
  bool anchored = false;
  double anchor_pts = 0;
  std::uint64_t anchor_ns = 0;
  double last_pts = 0;
  std::uint64_t last_ns = 0;

  // `pts` in seconds (none when invalid); `now_ns` is the arrival time on the session clock.
  std::uint64_t map(std::optional<double> pts, std::uint64_t now_ns);
};

// One mapper per registered output, shared by the threads that feed it.
class SharedPtsMapper {
 public:
  std::uint64_t map(std::optional<double> pts, std::uint64_t now_ns) {
    std::lock_guard lock(mutex_);
    return mapper_.map(pts, now_ns);
  }

 private:
  std::mutex mutex_;
  PtsMapper mapper_;
};

}  // namespace pivra::capture
