#include "analysis/smart_clip.h"

#include <algorithm>

namespace pivra::smart_clip {

std::vector<SilenceSpan> detect_silences(std::span<const float> levels_db, std::uint64_t window_ms,
                                         SmartClipSettings settings, std::span<const ClipRange> kept) {
  std::vector<SilenceSpan> spans;
  if (levels_db.empty() || window_ms == 0) return spans;

  const std::uint64_t min_ms = std::clamp<std::uint64_t>(settings.min_silence_ms, 100, 3000);
  // A NaN threshold would make every comparison false: treat it as the quietest.
  const float threshold = settings.threshold_db == settings.threshold_db
                              ? std::clamp(settings.threshold_db, -60.0f, -10.0f)
                              : -60.0f;
  const std::uint64_t keep = std::min<std::uint64_t>({settings.keep_ms, min_ms - 20, 1000});

  auto add_pause = [&](std::uint64_t from, std::uint64_t to) {
    for (const auto& [ks, ke] : kept) {
      std::uint64_t s = std::max(from, ks), e = std::min(to, ke);
      if (s >= e || e - s < min_ms) continue;
      SilenceSpan span{s, e, s + keep / 2, e - (keep - keep / 2)};
      if (span.cut_start_ms < span.cut_end_ms) spans.push_back(span);
    }
  };
  // NaN compares false, so it counts as sound and ends a quiet run.
  std::size_t i = 0;
  while (i < levels_db.size()) {
    if (!(levels_db[i] < threshold)) {
      ++i;
      continue;
    }
    std::size_t k = i;
    while (k < levels_db.size() && levels_db[k] < threshold) ++k;
    add_pause(i * window_ms, k * window_ms);
    i = k;
  }

  if (spans.size() < 2) return spans;
  std::stable_sort(spans.begin(), spans.end(),
                   [](const SilenceSpan& a, const SilenceSpan& b) { return a.start_ms < b.start_ms; });
  std::vector<SilenceSpan> merged{spans.front()};
  for (std::size_t n = 1; n < spans.size(); ++n) {
    SilenceSpan& last = merged.back();
    const SilenceSpan& s = spans[n];
    if (s.start_ms <= last.end_ms + window_ms) {
      last.end_ms = std::max(last.end_ms, s.end_ms);
      last.cut_start_ms = std::min(last.cut_start_ms, s.cut_start_ms);
      last.cut_end_ms = std::max(last.cut_end_ms, s.cut_end_ms);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

}  // namespace pivra::smart_clip
