#pragma once
// Camera layouts: stretches of the timeline where the camera leaves its bubble
// to sit beside the screen, fill the canvas, or hide; with eased switches.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "model/project/transform3d.h"
#include "json/record.h"

namespace pivra::camera_layout {

using transform3d::MotionEase;

enum class CameraStage : std::uint8_t { pip, split, full, screen };
enum class SplitSide : std::uint8_t { left, right, top, bottom };

PIVRA_ENUM(CameraStage, "CameraStage", variant(CameraStage::pip, "pip"),
           variant(CameraStage::split, "split"), variant(CameraStage::full, "full"),
           variant(CameraStage::screen, "screen"));
PIVRA_ENUM(SplitSide, "SplitSide", variant(SplitSide::left, "left"),
           variant(SplitSide::right, "right"), variant(SplitSide::top, "top"),
           variant(SplitSide::bottom, "bottom"));

struct CameraLayoutSegment {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  CameraStage stage = CameraStage::full;
  SplitSide split_side = SplitSide::left;
  std::uint32_t transition_in_ms = 500;
  std::uint32_t transition_out_ms = 500;
  MotionEase ease = MotionEase::smooth;
  bool operator==(const CameraLayoutSegment&) const = default;
};

PIVRA_RECORD(CameraLayoutSegment, "CameraLayoutSegment",
             field("id", &CameraLayoutSegment::id, required),
             field("start_ms", &CameraLayoutSegment::start_ms, required),
             field("end_ms", &CameraLayoutSegment::end_ms, required),
             field("stage", &CameraLayoutSegment::stage, defaulted),
             field("split_side", &CameraLayoutSegment::split_side, defaulted),
             field("transition_in_ms", &CameraLayoutSegment::transition_in_ms, defaulted),
             field("transition_out_ms", &CameraLayoutSegment::transition_out_ms, defaulted),
             field("ease", &CameraLayoutSegment::ease, defaulted));

struct LayoutRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const LayoutRect&) const = default;
};

struct CameraLayoutPose {
  LayoutRect screen;
  LayoutRect camera;
  float screen_opacity = 1;
  float camera_opacity = 1;
  bool operator==(const CameraLayoutPose&) const = default;
};

struct Layout {
  CameraStage stage = CameraStage::pip;
  SplitSide side = SplitSide::left;
  bool operator==(const Layout&) const = default;
};

// From one layout to another; factor 1 is fully at `to`.
struct LayoutBlend {
  Layout from;
  Layout to;
  float factor = 1;
  bool operator==(const LayoutBlend&) const = default;
};

LayoutBlend layout_blend_at(const std::vector<CameraLayoutSegment>& segments, std::uint64_t t,
                            CameraStage default_stage, SplitSide default_side);
CameraLayoutPose layout_pose(CameraStage stage, SplitSide side, LayoutRect screen, LayoutRect pip,
                             float canvas_w, float canvas_h);
CameraLayoutPose layout_pose_at(const std::vector<CameraLayoutSegment>& segments, std::uint64_t t,
                                CameraStage default_stage, SplitSide default_side,
                                LayoutRect screen, LayoutRect pip, float canvas_w, float canvas_h);
// The camera's share of the picture: 0 in a bubble, 0.45 split, 1 full.
float camera_mix_at_with(const std::vector<CameraLayoutSegment>& segments, std::uint64_t t,
                         CameraStage default_stage);
std::optional<std::pair<std::uint64_t, std::uint64_t>> place_camera_layout(
    const std::vector<CameraLayoutSegment>& segments, std::uint64_t t, std::uint64_t media_ms);
void normalize_camera_layouts(std::vector<CameraLayoutSegment>& segments);

}  // namespace pivra::camera_layout
