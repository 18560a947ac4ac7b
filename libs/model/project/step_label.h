#pragma once
// Labels of numbered step badges: 1, 2, 3 or A, B, C or i, ii, iii or 2.1, 2.2.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/project/overlay_layer.h"
#include "model/project/overlay_segment.h"

namespace pivra::overlay {

inline constexpr std::size_t kMaxStepLabelChars = 12;

std::string format_step_number(StepNumberFormat format, std::uint32_t n);
// Without white space or control characters, at most 12 characters.
std::string sanitize_step_label(std::string_view text);
// Moves a label up or down by `delta` steps, whatever form it has.
std::string shift_step_label(std::string_view label, StepNumberFormat format, std::int32_t delta);
// The label of a new step segment: one past the largest numbered step,
// ignoring the segment at `skip`.
std::string next_step_label_skip(const OverlayList& segments, std::size_t skip);

}  // namespace pivra::overlay
