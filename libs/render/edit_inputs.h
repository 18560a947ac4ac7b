#pragma once
// What the render maths reads of the edit: the edit model's segments and
// value types, and stand-ins for the style records, timeline clips and the
// edit decision itself, with their field names and defaults. The stand-ins
// carry no file form; once those records land, this header includes them
// instead and they go.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/camera_layout.h"
#include "app/model/overlay_segment.h"
#include "app/model/style_values.h"
#include "app/model/timeline.h"
#include "app/model/transform3d.h"
#include "core/zoom/edit_inputs.h"

namespace pivra::project {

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
enum class ExportResolution : std::uint8_t { p720, p1080, uhd4k, original };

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

struct PipPlacement {
  PipAnchor anchor = PipAnchor::bottom_right;
  std::optional<std::array<float, 2>> offset;  // normalised centre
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
  overlay::OverlayStrokeStyle border_style = overlay::OverlayStrokeStyle::solid;
  std::optional<PipPlacement> placement;
  PipAppearance appearance = PipAppearance::free;
  bool remove_bg = false;
  float corner_radius = 10.0f;
  float shadow = 0.45f;
  bool operator==(const CameraPipStyle&) const = default;
};

struct CursorStyle {
  bool visible = true;
  CursorKind kind = CursorKind::system;
  std::string color = "#8B7CF6";
  float scale = 4.0f;
  bool smooth = true;
  bool click_ripple = true;
  float click_zoom = 0.35f;
  std::uint32_t hide_idle_ms = 0;
  std::optional<std::string> custom;
  bool operator==(const CursorStyle&) const = default;
};

struct CaptionsStyle {
  bool visible = false;
  bool operator==(const CaptionsStyle&) const = default;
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

struct EditDecision {
  std::vector<TimelineClip> clips;
  std::vector<ZoomSegment> zooms;
  std::vector<overlay::OverlaySegment> overlays;
  std::vector<camera_layout::CameraLayoutSegment> camera_layouts;
  camera_layout::CameraStage camera_stage = camera_layout::CameraStage::pip;
  camera_layout::SplitSide camera_split = camera_layout::SplitSide::left;
  std::vector<transform3d::Transform3dSegment> transform3d;
  bool camera_enabled = true;
  bool auto_zoom = true;
  AutoZoomStyle auto_zoom_style;
  BackgroundStyle bg;
  SourceCrop source_crop;
  CursorStyle cursor;
  CameraPipStyle camera_pip;
  CaptionsStyle captions;
  bool operator==(const EditDecision&) const = default;
};

}  // namespace pivra::project
