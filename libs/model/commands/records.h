#pragma once
// The JSON records with which the edit commands and the assistant's reading
// tools describe clips and zooms: keys in a fixed order, times and ids as
// unsigned integers, a real that is not finite as null.

#include <vector>

#include "json/value.h"
#include "model/project/edit_decision.h"

namespace pivra::command {

// A real as a JSON number, or null when it is not finite.
json::Value finite_or_null(double v);

// {"id", "start_ms", "end_ms"}: how a segment record begins.
json::Object segment_head(std::uint64_t id, std::uint64_t start_ms, std::uint64_t end_ms);

// {"id", "start_ms", "end_ms", "speed", "volume"}
json::Value clip_record(const project::TimelineClip& clip);
// [{"index", "id", "start_ms", "end_ms", "speed", "volume"}, ...], "index" from 0.
json::Value clip_records(const std::vector<project::TimelineClip>& clips);
// [{"id", "start_ms", "end_ms", "scale", "center": [x, y]}, ...]
json::Value zoom_records(const std::vector<project::ZoomSegment>& zooms);

}  // namespace pivra::command
