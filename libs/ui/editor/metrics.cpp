#include "ui/editor/metrics.h"

#include <algorithm>
#include <cmath>

namespace pivra::editor {

// In whole points: a share of a window height such as 732 would put the
// stage's and the timeline's edges, and every panel under them, between
// pixels, where their rounded corners clip as anti-aliased paths at every
// played frame.
float timeline_height_for(float bounds_height, float user_height) {
  const float most = std::floor(std::clamp(bounds_height * 0.55f, kMinTimelineHeight, kMaxTimelineHeight));
  if (!(user_height >= kMinTimelineHeight)) {
    return std::round(std::clamp(bounds_height * 0.36f, kMinTimelineHeight, std::min(most, kDefaultTimelineMax)));
  }
  return std::round(std::clamp(user_height, kMinTimelineHeight, most));
}

StageMetrics stage_metrics(const MetricsInput& in) {
  StageMetrics m;
  m.timeline_height = timeline_height_for(in.bounds_height, in.timeline_height);
  const gui::Size estimate{std::max(in.viewport.width - 32 - 16 - 320, 160.0f),
                           std::max(in.viewport.height - kTitleBarHeight - kCanvasToolbarHeight - m.timeline_height,
                                    120.0f)};
  m.stage = estimate;
  if (const auto& s = in.measured_stage) {
    if (s->width > 8 && s->height > 8 && s->width <= estimate.width * 1.45f && s->height <= estimate.height * 1.45f) {
      m.stage = *s;
    }
  }

  const float pixel_ratio = std::max(in.pixel_size.width, 1.0f) / std::max(in.pixel_size.height, 1.0f);
  const bool original = in.aspect == project::CanvasAspect::original;
  float ratio = pixel_ratio;
  if (original) {
    if (in.point_size) {
      const float point_ratio = std::max(in.point_size->width / in.point_size->height, 0.001f);
      if (std::fabs(point_ratio - pixel_ratio) < 0.04f * point_ratio) ratio = point_ratio;
    }
  } else {
    ratio = project::canvas_aspect_ratio(in.aspect).value_or(pixel_ratio);
  }
  m.ratio = std::max(ratio, 0.001f);

  const gui::Size native = in.point_size ? *in.point_size
                                         : gui::Size{std::max(in.pixel_size.width, 1.0f) / 2,
                                                     std::max(in.pixel_size.height, 1.0f) / 2};
  const float v = std::isfinite(in.shadow) ? std::clamp(in.shadow, 0.0f, 1.0f) : 0.0f;
  const float pad = v < 0.02f ? 0.0f : 2 * (16 + 52 * v);

  // The width of the largest box of the canvas ratio inside `room`.
  const auto fitted_width = [&](gui::Size room) {
    return room.width / room.height < m.ratio ? room.width : room.height * m.ratio;
  };
  m.fit = in.fit_canvas;
  m.zoom = std::isfinite(in.canvas_zoom) ? std::clamp(in.canvas_zoom, 0.3f, 2.0f) : 1.0f;
  if (in.fit_canvas) {
    gui::Size room{std::max(m.stage.width - pad, 80.0f), std::max(m.stage.height - pad, 80.0f)};
    if (original) {
      // An original canvas is never drawn larger than it was recorded.
      room.width = std::min(room.width, std::max(std::max(native.width, 8.0f), 1.0f));
      room.height = std::min(room.height, std::max(std::max(native.height, 8.0f), 1.0f));
    }
    m.canvas_width = fitted_width(room);
  } else {
    m.canvas_width = fitted_width({std::max(m.zoom * native.width, 8.0f), std::max(m.zoom * native.height, 8.0f)});
  }
  m.canvas_scale = m.canvas_width / std::max(native.width, 1.0f);
  return m;
}

}  // namespace pivra::editor
