#pragma once
// Where the pieces of a produced frame go on the output canvas: the screen
// card, the part of the source it shows, the camera picture, and the card of
// the 3D look. Movie export, preview and stills share these so they agree to
// the pixel. Pure arithmetic on 32-bit floats; output pixels, origin top-left.

#include <array>
#include <cstdint>

#include "analysis/auto_zoom.h"
#include "model/project/camera_layout.h"
#include "model/project/edit_decision.h"
#include "model/project/style_records.h"
#include "model/project/transform3d.h"
#include "store/manifest.h"

namespace pivra::layout {

using project::BackgroundStyle;
using project::CameraPipStyle;
using project::PipPlacement;
using project::SourceCrop;
using transform3d::Transform3dPose;
using zoom::ZoomViewport;

// Output pixels, or normalised source coordinates for crop_uv.
using Rect = camera_layout::LayoutRect;

struct FrameLayout {
  Rect card;
  Rect crop_uv;  // normalised source coordinates
  float radius = 0;
  bool operator==(const FrameLayout&) const = default;
};

struct Insets {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;
  bool operator==(const Insets&) const = default;
};
// The room a device frame takes around a card of this size.
Insets frame_insets(project::DeviceFrame frame, float card_w, float card_h);

// The part of a background style that places the card. Copying it costs
// nothing, unlike the whole style with its texts.
struct CardStyle {
  float shadow = 0;
  float padding = 0;
  float inset = 0;
  float radius = 0;
  project::CanvasAspect aspect = project::CanvasAspect::original;
  project::DeviceFrame frame = project::DeviceFrame::none;
  project::BackgroundAlign align = project::BackgroundAlign::center;

  static CardStyle of(const BackgroundStyle& bg);
  bool operator==(const CardStyle&) const = default;
};

// `capture` gives the precise source aspect for the original canvas aspect.
FrameLayout layout_frame(std::uint32_t out_w, std::uint32_t out_h, std::uint32_t src_w,
                         std::uint32_t src_h, const store::CaptureRect& capture,
                         const CardStyle& card, const ZoomViewport& viewport,
                         const SourceCrop& crop);
FrameLayout layout_frame(std::uint32_t out_w, std::uint32_t out_h, std::uint32_t src_w,
                         std::uint32_t src_h, const store::CaptureRect& capture,
                         const BackgroundStyle& bg, const ZoomViewport& viewport,
                         const SourceCrop& crop);
// The same on an output of fractional size (the editor's stage, in points).
FrameLayout layout_frame(float out_w, float out_h, std::uint32_t src_w, std::uint32_t src_h,
                         const store::CaptureRect& capture, const CardStyle& card,
                         const ZoomViewport& viewport, const SourceCrop& crop);

Rect compose_crop_uv(const ZoomViewport& viewport, const SourceCrop& crop);

Rect pip_rect(std::uint32_t out_w, std::uint32_t out_h, const CameraPipStyle& style,
              const PipPlacement& placement);
Rect pip_rect(float out_w, float out_h, const CameraPipStyle& style, const PipPlacement& placement);

// Where the camera goes at output time t: the clip under t decides, else the style.
PipPlacement camera_placement_at(const std::vector<project::TimelineClip>& clips,
                                 const CameraPipStyle& style, std::uint64_t t);

// Any of tilt, turn, perspective, offset or scale set.
bool pose_active(const Transform3dPose& pose);
BackgroundStyle cinematic_stage(const BackgroundStyle& bg, const Transform3dPose& pose);
CardStyle cinematic_stage(const CardStyle& card, const Transform3dPose& pose);
float cinematic_fit_scale(const Transform3dPose& pose);
Rect cinematic_place_card(const Rect& card, const Transform3dPose& pose, float out_w, float out_h);

// The corners TL, TR, BR, BL of a card of half-size (hw, hh) centred at
// (cx, cy), turned by `yaw` and `pitch` (radians) and seen with perspective
// `k` (0..1), as the compositor projects a tilted card.
std::array<std::array<float, 2>, 4> tilted_card_corners(float cx, float cy, float hw, float hh, float yaw, float pitch,
                                                        float k);

}  // namespace pivra::layout
