#pragma once
// The sizes every editor frame works out before it builds the stage and the
// timeline: the timeline's height, the stage's room (estimated from the
// window, or as the stage's last paint measured it) and the canvas drawn in
// it. Pure arithmetic over the inputs.

#include <optional>

#include "gui/geometry.h"
#include "model/project/style_values.h"

namespace pivra::editor {

// The fixed rows the estimate leaves out of the stage: the title bar, the
// canvas toolbar, the sides and the inspector.
inline constexpr float kTitleBarHeight = 44;
inline constexpr float kCanvasToolbarHeight = 40;
inline constexpr float kMinTimelineHeight = 162;
inline constexpr float kDefaultTimelineMax = 320;
inline constexpr float kMaxTimelineHeight = 520;

struct MetricsInput {
  gui::Size viewport;          // the window's content below the application menu
  float bounds_height = 0;     // the height of the window's bounds
  float timeline_height = 0;   // the user's; below 162: not set
  std::optional<gui::Size> measured_stage{};  // the stage's last paint
  bool fit_canvas = true;
  float canvas_zoom = 1;
  project::CanvasAspect aspect = project::CanvasAspect::original;
  float shadow = 0;
  gui::Size pixel_size{16, 9};             // the recording's
  std::optional<gui::Size> point_size{};     // the captured area's, when both sides are above 1
};

struct StageMetrics {
  float timeline_height = kMinTimelineHeight;
  gui::Size stage;         // the stage area
  float ratio = 16.0f / 9.0f;  // of the canvas
  float canvas_width = 0;
  float canvas_scale = 1;  // canvas width over the native width
  float zoom = 1;          // the canvas zoom, held to 0.3..2
  bool fit = true;
};

// The timeline's height for a window of `bounds_height`.
float timeline_height_for(float bounds_height, float user_height);
StageMetrics stage_metrics(const MetricsInput& in);

}  // namespace pivra::editor
