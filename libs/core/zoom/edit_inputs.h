#pragma once
// What the automatic zoom reads: the recording store's events, the edit
// model's zoom segments, and stand-ins for the automatic-zoom style with its
// field names and defaults. The stand-ins carry no file form; once the style
// records land, this header includes them instead and they go.

#include <cstdint>

#include "app/model/style_values.h"
#include "app/model/timeline.h"
#include "core/capture_event.h"
#include "core/events_db.h"
#include "core/manifest.h"

namespace pivra::project {

enum class ZoomMotion : std::uint8_t { focused, smooth, snippy };
struct AutoZoomStyle {
  double zoom = 2.0;
  std::uint64_t idle_ms = 1000;
  std::uint64_t min_interval_ms = 30000;
  double move_threshold = 0.05;
  std::uint64_t zoom_out_delay_ms = 200;
  ZoomMotion motion = ZoomMotion::smooth;
  ZoomEffect effect = ZoomEffect::camera;
  Cinematic3d cinematic = Cinematic3d::none;
  bool blur_cursor = false;
  bool blur_screen = false;
  bool blur_zoom = false;
  bool operator==(const AutoZoomStyle&) const = default;
};

}  // namespace pivra::project
