#pragma once
// Stand-ins for the edit decision's style and timeline records that the
// render maths reads, with their field names and defaults. They carry no file
// form and none of the model's own operations beyond what layout needs; once
// the edit model lands, this header includes it instead and they go.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/zoom/edit_inputs.h"

namespace pivra::project {

enum class CanvasAspect : std::uint8_t {
  original, widescreen, portrait, square, classic, tall, four_five
};
enum class DeviceFrame : std::uint8_t { none, mac_window, iphone, ipad, chrome, safari };
enum class PipAppearance : std::uint8_t { widescreen, classic, portrait, square, circle, free };
enum class BackgroundFill : std::uint8_t { solid, gradient, wallpaper, image, transparent, blur };
enum class BackgroundAlign : std::uint8_t {
  top_left, top_center, top_right, middle_left, center, middle_right,
  bottom_left, bottom_center, bottom_right
};
enum class PipAnchor : std::uint8_t {
  top_left, top_center, top_right, middle_left, middle_right,
  bottom_left, bottom_center, bottom_right
};
enum class PipCorner : std::uint8_t { bottom_right, bottom_left, top_right, top_left };

struct SourceCrop {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
  bool operator==(const SourceCrop&) const = default;
};

struct BackgroundStyle {
  CanvasAspect aspect = CanvasAspect::original;
  BackgroundFill fill = BackgroundFill::solid;
  std::string color = "#1C1C1E";
  std::string color2 = "#3A2A6A";
  float radius = 0;
  float canvas_radius = 0;
  float shadow = 0;
  float padding = 0;
  float inset = 0;
  float blur = 0;
  BackgroundAlign align = BackgroundAlign::center;
  DeviceFrame frame = DeviceFrame::none;
  bool operator==(const BackgroundStyle&) const = default;
};

struct PipOffset {
  float x = 0;
  float y = 0;
  bool operator==(const PipOffset&) const = default;
};

struct PipPlacement {
  PipAnchor anchor = PipAnchor::bottom_right;
  std::optional<PipOffset> offset;
  bool operator==(const PipPlacement&) const = default;
};

struct CameraPipStyle {
  PipCorner corner = PipCorner::bottom_right;
  float size = 0.22f;
  bool round = false;
  bool mirror = false;
  std::string border = "#FFFFFF";
  bool border_enabled = true;
  float border_width = 2.5f;
  std::optional<PipPlacement> placement;
  PipAppearance appearance = PipAppearance::free;
  bool remove_bg = false;
  float corner_radius = 10.0f;
  float shadow = 0.45f;
  bool operator==(const CameraPipStyle&) const = default;
};

struct TimelineClip {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  float speed = 1.0f;
  float volume = 1.0f;
  std::optional<PipCorner> camera_corner;
  std::optional<PipPlacement> camera_placement;
  bool gap = false;
  bool operator==(const TimelineClip&) const = default;
};

enum class ExportResolution : std::uint8_t { p720, p1080, uhd4k, original };

}  // namespace pivra::project

namespace pivra::transform3d {

struct Transform3dPose {
  float yaw = 0;
  float pitch = 0;
  float persp = 0;
  float x = 0;
  float y = 0;
  float scale = 1.0f;
  bool operator==(const Transform3dPose&) const = default;
};

}  // namespace pivra::transform3d
