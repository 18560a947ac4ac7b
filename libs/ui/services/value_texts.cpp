#include "ui/services/value_texts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/saturating.h"

namespace pivra::value_text {

std::string clock(std::uint64_t ms) {
  const std::uint64_t centis = ms / 10 % 100, seconds = ms / 1000 % 60, minutes = ms / 60'000 % 60,
                      hours = ms / 3'600'000;
  if (ms >= 3'600'000) return fmt::format("{}:{:02}:{:02}.{:02}", hours, minutes, seconds, centis);
  return fmt::format("{:02}:{:02}.{:02}", minutes, seconds, centis);
}

std::string clip_length(std::uint64_t start_ms, std::uint64_t end_ms, std::uint64_t cut_a_ms,
                        std::uint64_t cut_b_ms) {
  const std::uint64_t length = base::sub_sat(end_ms, start_ms);
  const std::uint64_t cut = std::min(length, base::add_sat(cut_a_ms, cut_b_ms));
  const float s = static_cast<float>(length - cut) / 1000.0f;
  const float tenths = s * 10.0f;
  if (std::abs(tenths - std::round(tenths)) < 0.05f) return fmt::format("{:.1f}s", s);
  return fmt::format("{:.2f}s", s);
}

std::string integer(std::uint64_t n) { return fmt::format("{}", n); }

std::string clip_speed_seed(const project::TimelineClip* clip) {
  return clip ? fmt::format("{:.2f}", clip->speed) : "1.50";
}

std::string clip_length_seed(const project::TimelineClip* clip, std::uint64_t cut_a_ms,
                             std::uint64_t cut_b_ms) {
  return clip ? clip_length(clip->start_ms, clip->end_ms, cut_a_ms, cut_b_ms) : "0.0s";
}

std::string time_seed(std::optional<std::uint64_t> ms) { return ms ? clock(*ms) : "00:00.00"; }

std::string transition_seed(const std::vector<project::ClipTransition>& transitions,
                            std::optional<std::uint64_t> boundary) {
  if (!boundary) return "400";
  for (const auto& t : transitions)
    if (t.boundary == *boundary) return integer(t.duration_ms);
  return "400";
}

}  // namespace pivra::value_text
