#pragma once
// "Speed Up Typing": finds the stretches of a recording in which the user
// typed, and plays the clips inside them faster.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <span>
#include <vector>

#include "store/capture_event.h"
#include "analysis/smart_clip.h"

namespace pivra {

struct TypingSettings {
  std::uint64_t max_gap_ms = 1500;
  std::uint64_t min_duration_ms = 700;
  std::uint64_t lead_ms = 80;
  std::uint64_t tail_ms = 200;
  float speed = 2.0f;
  std::uint32_t min_keys = 6;
};

struct TypingRange {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint32_t keys = 0;
  bool operator==(const TypingRange&) const = default;
};

namespace typing_speed {

// Modifiers, navigation and function keys F1 to F12 are not typing.
bool is_typing_key(std::string_view key);

// The nearest of 2, 3, 4 and 6, ties to the smaller.
float snap_speed(float requested);

std::vector<TypingRange> detect_typing_ranges(std::span<const store::CaptureEvent> events,
                                              TypingSettings settings,
                                              std::span<const ClipRange> kept);

// Splits the timeline at each range's ends with `split(clips, t)` and gives
// the clips wholly inside the range the snapped speed. Returns how many
// ranges had at least one such clip.
template <class Clip, class Split>
  requires TimelineClipLike<Clip> && requires(Clip c) { c.speed = 1.0f; } &&
           std::invocable<Split&, std::vector<Clip>&, std::uint64_t>
std::size_t apply_typing_speed(std::vector<Clip>& clips, std::span<const TypingRange> ranges, float requested,
                               Split split) {
  const float speed = snap_speed(requested);
  std::size_t applied = 0;
  for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
    if (r->start_ms >= r->end_ms) continue;
    bool overlaps = false;
    for (const Clip& c : clips)
      if (!c.gap && c.start_ms < r->end_ms && r->start_ms < c.end_ms) overlaps = true;
    if (!overlaps) continue;
    split(clips, r->start_ms);
    split(clips, r->end_ms);
    bool inside = false;
    for (Clip& c : clips) {
      if (c.gap || c.start_ms < r->start_ms || c.end_ms > r->end_ms) continue;
      inside = true;
      if (std::fabs(c.speed - speed) > 0.01f) c.speed = speed;
    }
    if (inside) ++applied;
  }
  return applied;
}

}  // namespace typing_speed

}  // namespace pivra
