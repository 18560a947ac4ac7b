#pragma once
// The output timeline of a produced video: the kept clips one after another,
// each at its own speed, gaps in between. Maps output time to recording time,
// sizes the output, and normalises recorded positions for the scene.

#include <cstdint>
#include <utility>
#include <vector>

#include "model/project/edit_decision.h"
#include "model/settings/settings.h"
#include "render/normalized_sample.h"
#include "store/capture_event.h"
#include "store/events_db.h"
#include "store/manifest.h"

namespace pivra::scene {

using project::CanvasAspect;
using settings::ExportResolution;
using project::TimelineClip;

// Speeds below 0.25 (or not a number) play at 0.25.
float effective_speed(float speed);
// At least 1 ms, truncated.
std::uint64_t clip_output_ms(const TimelineClip& clip);

std::uint64_t output_duration_ms(const std::vector<TimelineClip>& clips, std::uint64_t fallback_ms);
// The edit's clips, or without any the whole recording of `duration_ms` as one clip (id 1).
std::vector<TimelineClip> clips_or_whole(const std::vector<TimelineClip>& clips, std::uint64_t duration_ms);
std::uint64_t output_to_source(const std::vector<TimelineClip>& clips, std::uint64_t output_ms);
// A source time on the output timeline, following clip speeds; a time inside
// a gap clip counts up to the gap's start.
double output_ms_at(const std::vector<TimelineClip>& clips, std::uint64_t source_ms);
bool gap_at_output_ms(const std::vector<TimelineClip>& clips, std::uint64_t output_ms);

// Both sides even; a canvas of another aspect grows around the source.
std::pair<std::uint32_t, std::uint32_t> output_size(std::uint32_t src_w, std::uint32_t src_h,
                                                    ExportResolution resolution,
                                                    CanvasAspect aspect);

std::vector<NormalizedSample> normalize_cursor(const std::vector<store::CursorPoint>& points,
                                               const store::CaptureRect& rect);
std::vector<NormalizedSample> collect_clicks(const std::vector<store::CaptureEvent>& events,
                                             const store::CaptureRect& rect);

}  // namespace pivra::scene
