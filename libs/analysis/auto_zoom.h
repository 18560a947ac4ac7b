#pragma once
// Automatic zoom: segments derived from a recording's clicks, key presses and
// cursor path, rebuilt around the zooms the user placed by hand, and sampled
// with eased ramps for every rendered frame. Pure functions over values.
// Positions are fractions 0..1 of the captured rectangle.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/project/style_records.h"
#include "model/project/style_values.h"
#include "model/project/timeline.h"
#include "store/capture_event.h"
#include "store/manifest.h"
#include "analysis/smart_clip.h"

namespace pivra::zoom {

using project::AutoZoomStyle;
using project::ZoomMotion;
using project::ZoomSegment;

// The numbers that drive one derivation.
struct ZoomTuning {
  std::uint64_t cluster_gap_ms = 1200;
  std::uint64_t lead_ms = 300;
  std::uint64_t idle_ms = 1000;
  std::uint64_t min_len_ms = 1500;
  std::uint64_t merge_gap_ms = 1000;
  double min_scale = 1.3;
  double max_scale = 2.0;
  double fit_span = 0.75;
  double move_threshold = 0.05;
  std::uint32_t ramp_in_ms = 400;
  std::uint32_t zoom_out_ms = 200;

  static ZoomTuning from_style(const AutoZoomStyle& style);
  bool operator==(const ZoomTuning&) const = default;
};

// Centre (0..1) and scale (at least 1) of the view.
using ZoomViewport = project::Viewport;

// `events` in time order (cursor moves included), times from the start of the
// edited recording.
std::vector<ZoomSegment> derive_zooms_with(const std::vector<store::CaptureEvent>& events,
                                           const store::CaptureRect& rect,
                                           std::uint64_t duration_ms, const ZoomTuning& tuning);

// The events inside the kept clip ranges only: what the clips leave out (a
// pause, a cut) draws no zoom.
std::vector<store::CaptureEvent> events_in_clips(const std::vector<store::CaptureEvent>& events,
                                                 std::span<const ClipRange> kept);

struct Rederived {
  std::vector<ZoomSegment> segments;  // by start, then id
  std::size_t auto_count = 0;
  std::size_t manual_count = 0;
};

// Keeps the manual segments of `current` and fits fresh automatic ones
// around them.
Rederived rederive_with(const std::vector<store::CaptureEvent>& events,
                        const store::CaptureRect& rect, std::uint64_t duration_ms,
                        const ZoomTuning& tuning, const std::vector<ZoomSegment>& current);

// `segments` ordered by start. Looks only at the last segment starting at or
// before t: a later disabled one hides an earlier one that still covers t.
// Runs per frame: a binary search, no allocation.
ZoomViewport zoom_at_with(const ZoomSegment* segments, std::size_t count, std::uint64_t t_ms,
                          ZoomMotion motion);
inline ZoomViewport zoom_at_with(const std::vector<ZoomSegment>& segments, std::uint64_t t_ms,
                                 ZoomMotion motion) {
  return zoom_at_with(segments.data(), segments.size(), t_ms, motion);
}

// The ease of a ramp, m in 0..1.
double ease(ZoomMotion motion, double m);

}  // namespace pivra::zoom
