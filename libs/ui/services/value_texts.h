#pragma once
// The texts that seed the editor's numeric and time fields when the user
// starts typing into them: the selected item's value, or a fixed text when
// nothing (or an index outside the list) is selected.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/project/edit_decision.h"
#include "model/project/timeline.h"

namespace pivra::value_text {

// "02:03.45" below an hour, "1:02:03.45" from one on (centiseconds cut, not rounded).
std::string clock(std::uint64_t ms);
// The clip's length less the two shortening amounts (never below 0) in
// seconds: one decimal when that is exact to within 0.05 of a tenth ("2.5s"),
// else two ("2.53s").
std::string clip_length(std::uint64_t start_ms, std::uint64_t end_ms, std::uint64_t cut_a_ms,
                        std::uint64_t cut_b_ms);
std::string integer(std::uint64_t n);

// The item at `index`, or none when there is no index or it lies outside.
template <class T>
const T* selected(const std::vector<T>& items, std::optional<std::size_t> index) {
  return index && *index < items.size() ? &items[*index] : nullptr;
}

std::string clip_speed_seed(const project::TimelineClip* clip);  // "1.50" without
std::string clip_length_seed(const project::TimelineClip* clip, std::uint64_t cut_a_ms,
                             std::uint64_t cut_b_ms);            // "0.0s" without
// Start or end of a clip or another timed segment.
std::string time_seed(std::optional<std::uint64_t> ms);          // "00:00.00" without
// The length of the transition at clip boundary `boundary`; "400" without a
// boundary or when no transition sits there.
std::string transition_seed(const std::vector<project::ClipTransition>& transitions,
                            std::optional<std::uint64_t> boundary);

}  // namespace pivra::value_text
