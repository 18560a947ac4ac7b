#pragma once
// Smart clipping: finds the pauses in a recording's audio level series inside
// the clips that stay on the timeline, and proposes to cut each down to a
// short kept gap.

#include <concepts>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace pivra {

struct SmartClipSettings {
  float threshold_db = -40.0f;
  std::uint64_t min_silence_ms = 500;
  std::uint64_t keep_ms = 200;
};

struct SilenceSpan {
  std::uint64_t start_ms = 0;  // the pause, inside one kept clip
  std::uint64_t end_ms = 0;
  std::uint64_t cut_start_ms = 0;  // the part to remove
  std::uint64_t cut_end_ms = 0;
  bool operator==(const SilenceSpan&) const = default;
};

// A source range of the timeline, [start_ms, end_ms).
using ClipRange = std::pair<std::uint64_t, std::uint64_t>;

// What the analyses read of a timeline clip.
template <class Clip>
concept TimelineClipLike = requires(Clip c) {
  { c.start_ms } -> std::convertible_to<std::uint64_t>;
  { c.end_ms } -> std::convertible_to<std::uint64_t>;
  { c.gap } -> std::convertible_to<bool>;
};

namespace smart_clip {

// The ranges of the clips that are not gaps and not empty, in timeline order.
template <TimelineClipLike Clip>
std::vector<ClipRange> kept_clip_ranges(std::span<const Clip> clips) {
  std::vector<ClipRange> out;
  for (const Clip& c : clips)
    if (!c.gap && c.start_ms < c.end_ms) out.emplace_back(c.start_ms, c.end_ms);
  return out;
}

// `levels_db` holds one level per window of `window_ms`; a value that is not
// a number counts as sound.
std::vector<SilenceSpan> detect_silences(std::span<const float> levels_db, std::uint64_t window_ms,
                                         SmartClipSettings settings, std::span<const ClipRange> kept);

}  // namespace smart_clip

}  // namespace pivra
