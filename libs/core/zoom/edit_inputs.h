#pragma once
// What the automatic zoom reads: the recording store's events, and stand-ins
// for the edit decision's zoom records with their field names. The stand-ins
// carry no file form; once the edit model lands, this header includes it
// instead and they go.

#include <array>
#include <cstdint>

#include "core/capture_event.h"
#include "core/events_db.h"
#include "core/manifest.h"

namespace pivra::project {

enum class ZoomMotion : std::uint8_t { focused, smooth, snippy };
enum class ZoomEffect : std::uint8_t { camera, glass_loupe };
enum class Cinematic3d : std::uint8_t {
  none, auto_, rotate_left, rotate_right, tilt_up, tilt_down, perspective
};

struct ZoomSegment {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint32_t feather_in_ms = 0;
  std::uint32_t feather_out_ms = 0;
  std::array<double, 2> center{0.5, 0.5};
  double scale = 1.0;
  bool manual = false;
  bool enabled = true;
  bool operator==(const ZoomSegment&) const = default;
};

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
