#pragma once
// The one-hour edit of the timeline benchmarks: 500 clips of varied
// lengths (some sped up or slowed, some quieter), and the segment rows of
// the same hour.

#include <cstdint>
#include <random>
#include <vector>

#include "model/project/edit_decision.h"

namespace pivra::bench {

inline constexpr std::uint64_t kLongEditMs = 3'600'000;
inline constexpr std::size_t kLongEditClips = 500;

// One hour in 500 clips of varied lengths, some sped up or slowed, some quieter.
inline project::EditDecision long_edit() {
  project::EditDecision e;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> weight(0.4, 1.6);
  std::vector<double> w(kLongEditClips);
  double sum = 0;
  for (double& x : w) sum += (x = weight(random));
  std::uint64_t at = 0;
  for (std::size_t i = 0; i < kLongEditClips; ++i) {
    const auto len = i + 1 == kLongEditClips ? kLongEditMs - at : std::uint64_t(w[i] / sum * double(kLongEditMs));
    const float speed = i % 7 == 3 ? 1.5f : i % 11 == 5 ? 0.5f : 1.0f, volume = i % 5 == 2 ? 0.6f : 1.0f;
    e.clips.push_back({i + 1, at, at + len, speed, volume, {}, {}, false});
    at += len;
  }
  return e;
}

// The segment rows of the same hour: 300 zooms (every 12 s, every other one
// manual) and 200 overlays (every 18 s, 8 s long, so each overlaps the next).
inline void add_segments(project::EditDecision& e) {
  for (std::uint64_t i = 0; i < 300; ++i) {
    project::ZoomSegment z;
    z.id = i + 1;
    z.start_ms = i * 12'000;
    z.end_ms = z.start_ms + 4000;
    z.scale = 1.5 + 0.1 * double(i % 5);
    z.manual = i % 2 == 0;
    e.zooms.push_back(z);
  }
  for (std::uint64_t i = 0; i < 200; ++i) {
    const auto mode = i % 3 == 0 ? overlay::OverlayMode::blur : i % 3 == 1 ? overlay::OverlayMode::arrow
                                                                            : overlay::OverlayMode::step;
    e.overlays.push_back(overlay::OverlaySegment::new_with_mode(i + 1, i * 18'000, i * 18'000 + 20'000, mode));
  }
}

}  // namespace pivra::bench
