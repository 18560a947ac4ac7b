#include "ui/editor/timeline_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/saturating.h"

namespace pivra::editor {

std::uint64_t kept_length(const project::TimelineClip& clip) {
  return clip.end_ms > clip.start_ms ? clip.end_ms - clip.start_ms : 0;
}

std::uint64_t timeline_length(const Clips& clips) {
  std::uint64_t total = 0;
  for (const auto& c : clips) total = base::add_sat(total, kept_length(c));
  return total;
}

std::optional<std::size_t> clip_at(const Clips& clips, std::uint64_t t, bool kept_only) {
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const auto& c = clips[i];
    if (kept_only && c.gap) continue;
    if (c.start_ms <= t && t < c.end_ms) return i;
  }
  return std::nullopt;
}

std::uint64_t kept_position(const Clips& clips, std::uint64_t t) {
  // The clip that plays t, else the one playback would jump to (the nearest
  // start after t), found by source time; its place comes from list order,
  // so clips moved out of source order land where they play.
  std::optional<std::size_t> at = clip_at(clips, t);
  std::uint64_t into = 0;
  if (at) {
    if (!clips[*at].gap) into = t - clips[*at].start_ms;
  } else {
    for (std::size_t i = 0; i < clips.size(); ++i)
      if (clips[i].start_ms >= t && (!at || clips[i].start_ms < clips[*at].start_ms)) at = i;
    if (!at) return timeline_length(clips);
  }
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < *at; ++i) position = base::add_sat(position, kept_length(clips[i]));
  return base::add_sat(position, into);
}

KeptPositions::KeptPositions(const Clips& clips) : clips_(clips) {
  before_.reserve(clips.size());
  by_start_.reserve(clips.size());
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < clips.size(); ++i) {
    before_.push_back(position);
    position = base::add_sat(position, kept_length(clips[i]));
    by_start_.push_back(i);
    first_start_ = i == 0 ? clips[i].start_ms : std::min(first_start_, clips[i].start_ms);
    last_end_ = std::max(last_end_, clips[i].end_ms);
  }
  std::sort(by_start_.begin(), by_start_.end(), [&](std::size_t a, std::size_t b) {
    return clips[a].start_ms < clips[b].start_ms || (clips[a].start_ms == clips[b].start_ms && a < b);
  });
  for (std::size_t k = 1; k < by_start_.size() && apart_; ++k) {
    const auto& a = clips[by_start_[k - 1]];
    const auto& b = clips[by_start_[k]];
    apart_ = a.start_ms < b.start_ms && a.end_ms <= b.start_ms;
  }
}

std::uint64_t KeptPositions::operator()(std::uint64_t t) const {
  if (!apart_) return kept_position(clips_, t);
  // The clip with the last start at or before t holds t if any does; else
  // the next start after t is where it lies.
  const auto after = std::upper_bound(by_start_.begin(), by_start_.end(), t,
                                      [&](std::uint64_t x, std::size_t i) { return x < clips_[i].start_ms; });
  if (after != by_start_.begin()) {
    const std::size_t i = *std::prev(after);
    const auto& c = clips_[i];
    if (t < c.end_ms) return base::add_sat(before_[i], c.gap ? 0 : t - c.start_ms);
    // An empty clip starting at t is the nearest start.
    if (c.start_ms == t) return before_[i];
  }
  if (after == by_start_.end()) return timeline_length(clips_);
  return before_[*after];
}

std::optional<std::uint64_t> next_clip_start(const Clips& clips, std::uint64_t t) {
  std::optional<std::uint64_t> best;
  for (const auto& c : clips)
    if (c.start_ms >= t && (!best || c.start_ms < *best)) best = c.start_ms;
  return best;
}

std::uint64_t source_at_kept(const Clips& clips, std::uint64_t k) {
  if (clips.empty()) return k;
  for (const project::TimelineClip& c : clips) {
    const std::uint64_t length = kept_length(c);
    if (k < length) return c.start_ms + k;
    k -= length;
  }
  return clips.back().end_ms;
}

std::uint64_t step_on_timeline(const Clips& clips, std::uint64_t t, std::int64_t by) {
  const std::uint64_t d = by < 0 ? 0 - static_cast<std::uint64_t>(by) : static_cast<std::uint64_t>(by);
  const auto moved = [&](std::uint64_t k) { return by < 0 ? (k > d ? k - d : 0) : base::add_sat(k, d); };
  if (clips.empty()) return moved(t);
  return source_at_kept(clips, std::min(moved(playhead_position(clips, t)), timeline_length(clips)));
}

std::int64_t frame_step_ms(const std::vector<std::uint64_t>& frames_ns, std::uint64_t epoch_ms, std::uint64_t t,
                           std::int64_t frames, std::int64_t fallback_ms) {
  const std::size_t n = frames_ns.size();
  if (n < 2 || frames_ns.back() <= frames_ns.front()) return frames * fallback_ms;
  constexpr double kNsPerMs = 1e6;
  const double at_ns = static_cast<double>(base::add_sat(t, epoch_ms)) * kNsPerMs;
  const auto after = std::upper_bound(frames_ns.begin(), frames_ns.end(), at_ns,
                                      [](double x, std::uint64_t f) { return x < static_cast<double>(f); });
  const auto shown = static_cast<std::int64_t>(after == frames_ns.begin() ? 0 : after - frames_ns.begin() - 1);
  const std::int64_t to = shown + frames, last = static_cast<std::int64_t>(n) - 1;
  const double interval = static_cast<double>(frames_ns.back() - frames_ns.front()) / static_cast<double>(last);
  const double to_ns = to < 0    ? static_cast<double>(frames_ns.front()) + static_cast<double>(to) * interval
                       : to > last ? static_cast<double>(frames_ns.back()) + static_cast<double>(to - last) * interval
                                   : static_cast<double>(frames_ns[static_cast<std::size_t>(to)]);
  const double to_ms = std::max(std::ceil(to_ns / kNsPerMs) - static_cast<double>(epoch_ms), 0.0);
  return static_cast<std::int64_t>(to_ms) - static_cast<std::int64_t>(t);
}

std::uint64_t playhead_position(const Clips& clips, std::uint64_t t) {
  const std::uint64_t k = kept_position(clips, t);
  if (auto at = clip_at(clips, t); at && clips[*at].gap) return base::add_sat(k, t - clips[*at].start_ms);
  return k;
}

std::uint64_t shown_source_time(const Clips& clips, std::uint64_t t) {
  if (clips.empty() || clip_at(clips, t)) return t;
  if (auto next = next_clip_start(clips, t)) return *next;
  const project::TimelineClip& last = clips.back();
  return last.end_ms > last.start_ms ? last.end_ms - 1 : last.start_ms;
}

std::optional<std::size_t> next_playable(const Clips& clips, std::size_t index) {
  for (std::size_t i = index + 1; i < clips.size(); ++i)
    if (clips[i].start_ms < clips[i].end_ms) return i;
  return std::nullopt;
}

std::size_t flows_to(const Clips& clips, const std::vector<project::ClipTransition>& transitions, std::size_t index) {
  const auto joined = [&](std::size_t i) {
    const project::TimelineClip& a = clips[i];
    const project::TimelineClip& b = clips[i + 1];
    if (b.gap || a.gap || b.start_ms != a.end_ms || b.start_ms >= b.end_ms) return false;
    if (b.speed != a.speed || b.volume != a.volume) return false;
    return std::none_of(transitions.begin(), transitions.end(),
                        [&](const project::ClipTransition& t) { return t.boundary == i; });
  };
  std::size_t last = index;
  while (last + 1 < clips.size() && joined(last)) ++last;
  return last;
}

std::optional<std::size_t> loop_clip(const Clips& clips) {
  for (std::size_t i = 0; i < clips.size(); ++i)
    if (clips[i].start_ms < clips[i].end_ms) return i;
  return std::nullopt;
}

PlayedRun played_run(const Clips& clips, const std::vector<project::ClipTransition>& transitions, std::size_t index) {
  const project::TimelineClip& first = clips[index];
  return {clips[flows_to(clips, transitions, index)].end_ms, first.speed, first.volume};
}

std::uint64_t loop_start(const Clips& clips) {
  if (clips.empty()) return 0;
  for (const auto& c : clips)
    if (c.start_ms < c.end_ms) return c.start_ms;
  return clips.back().end_ms > 0 ? clips.back().end_ms - 1 : 0;
}

}  // namespace pivra::editor
