#include "analysis/typing_speed.h"

#include "base/ascii.h"
#include "base/saturating.h"

#include <algorithm>
#include <limits>
#include <string>

namespace pivra::typing_speed {

using base::add_sat;

bool is_typing_key(std::string_view key) {
  static constexpr std::string_view kNotTyping[] = {
      "alt", "meta", "ctrl", "shift", "option", "command", "control", "capslock", "caps_lock", "rightshift",
      "rightoption", "rightcontrol", "fn", "up", "down", "left", "right", "home", "end", "page_up",
      "page_down", "arrow_up", "arrow_down", "arrow_left", "arrow_right", "escape", "f1", "f2", "f3", "f4",
      "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
  };
  const std::string lower = base::ascii_lower(key);
  return std::find(std::begin(kNotTyping), std::end(kNotTyping), lower) == std::end(kNotTyping);
}

float snap_speed(float requested) {
  float best = 2.0f;
  for (float candidate : {3.0f, 4.0f, 6.0f})
    if (std::fabs(requested - candidate) < std::fabs(requested - best)) best = candidate;
  return best;
}

std::vector<TypingRange> detect_typing_ranges(std::span<const store::CaptureEvent> events,
                                              TypingSettings settings,
                                              std::span<const ClipRange> kept) {
  const std::uint64_t max_gap = std::clamp<std::uint64_t>(settings.max_gap_ms, 400, 4000);
  const std::uint64_t min_duration = std::clamp<std::uint64_t>(settings.min_duration_ms, 300, 5000);
  const std::uint32_t min_keys = std::clamp<std::uint32_t>(settings.min_keys, 3, 30);

  std::vector<std::uint64_t> times;
  for (const store::CaptureEvent& e : events)
    if (e.is_key_press() && is_typing_key(e.key)) times.push_back(e.t_ms);
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());

  std::vector<TypingRange> ranges;
  auto close_run = [&](std::uint64_t first, std::uint64_t last, std::uint32_t keys) {
    if (keys < min_keys) return;
    std::uint64_t s = base::sub_sat(first, settings.lead_ms);
    std::uint64_t e = add_sat(last, settings.tail_ms);
    if (e - s < min_duration) return;
    for (const auto& [ks, ke] : kept) {
      std::uint64_t is = std::max(s, ks), ie = std::min(e, ke);
      if (is < ie && ie - is >= min_duration) ranges.push_back({is, ie, keys});
    }
  };
  std::uint64_t first = times[0], last = times[0];
  std::uint32_t keys = 1;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] - last > max_gap) {
      close_run(first, last, keys);
      first = times[i];
      keys = 0;
    }
    last = times[i];
    ++keys;
  }
  close_run(first, last, keys);

  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const TypingRange& a, const TypingRange& b) { return a.start_ms < b.start_ms; });
  std::vector<TypingRange> merged;
  for (const TypingRange& r : ranges) {
    if (!merged.empty() && r.start_ms <= add_sat(merged.back().end_ms, max_gap / 2)) {
      TypingRange& m = merged.back();
      m.end_ms = std::max(m.end_ms, r.end_ms);
      m.keys = m.keys > std::numeric_limits<std::uint32_t>::max() - r.keys ? std::numeric_limits<std::uint32_t>::max()
                                                                           : m.keys + r.keys;
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace pivra::typing_speed
