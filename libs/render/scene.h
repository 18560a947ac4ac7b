#pragma once
// Scene evaluation: the edit of a recording and one moment of it turned into
// the compositor's parameter block for one frame. Where the card sits and how
// it is zoomed, cropped and tilted, where the camera goes, what background is
// painted, where cursor and click ripple are, which annotations show and what
// motion blur the shader gets. Pure; callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/auto_zoom.h"
#include "model/project/edit_decision.h"
#include "render/layout.h"
#include "render/output_timeline.h"
#include "render/uniforms.h"

namespace pivra::scene {

using project::EditDecision;
using project::ZoomMotion;
using project::ZoomSegment;
using zoom::ZoomViewport;

// The request for one frame; borrows what it points at for the call.
struct SceneFrame {
  store::CaptureRect capture_rect{};
  // When set, only the effects it names are drawn (ids below).
  const std::vector<std::string>* enabled_effects = nullptr;
  // The recorded input, on the session's clock, ascending by time.
  std::span<const NormalizedSample> cursor_path{};
  std::span<const NormalizedSample> clicks{};
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  // The edit's time: recording time, counted from the first screen frame
  // once the edit was moved to it (edit.view.media_epoch_ms), as the
  // timeline, the playhead and every segment count it.
  std::uint64_t t_ms = 0;
  const EditDecision& edit;
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
  // Pixels of this frame per pixel of the produced video: the stage draws
  // the video smaller, and its corners are as round as the file's.
  float pixel_scale = 1;
  bool camera_available = false;
  bool camera_enabled = false;
  bool background_texture_available = false;
  // When set, built from edit.overlays: the overlays of t come from it
  // instead of a scan of every segment.
  const overlay::OverlayIndex* overlay_index = nullptr;
};

inline constexpr std::string_view kEffectBackground = "pivra.background";
inline constexpr std::string_view kEffectDeviceFrame = "pivra.device_frame";
inline constexpr std::string_view kEffectZoom = "pivra.zoom";
inline constexpr std::string_view kEffectScreen = "pivra.screen";
inline constexpr std::string_view kEffectCursor = "pivra.cursor";
inline constexpr std::string_view kEffectPip = "pivra.pip";
inline constexpr std::string_view kEffectOverlay = "pivra.overlay";
inline constexpr std::string_view kEffectSubtitle = "pivra.subtitle";

struct EffectNode {
  std::string name;  // "background", ..., "overlay-12"
  std::string_view effect_id;
  std::optional<std::uint64_t> start_ms;  // overlay nodes
  std::optional<std::uint64_t> end_ms;
  bool operator==(const EffectNode&) const = default;
};

Uniforms evaluate(const SceneFrame& frame);

// The cursor at t by the recorded path, as fractions of the source: none
// before the first sample or after an idle stretch longer than the style's.
struct CursorPoint {
  float u = 0;
  float v = 0;
};
std::optional<CursorPoint> cursor_at(std::span<const NormalizedSample> path, std::uint64_t t,
                                     const project::CursorStyle& style);
// The newest click at or before t that still ripples (550 ms), with its
// progress and the cursor's growth at it.
struct ClickPulse {
  CursorPoint at;
  float progress = 0;
  float pulse = 1;
};
std::optional<ClickPulse> click_at(std::span<const NormalizedSample> clicks, std::uint64_t t,
                                   const project::CursorStyle& style);

// Where one frame's pieces go on an output of out_w x out_h (fractional for
// the editor's stage): the zoom, the pose and the card look of the moment,
// the flat card, the screen after the camera layout and the 3D placement,
// and the camera. The parameter block of `evaluate` is packed from it.
struct Placement {
  ZoomViewport viewport;
  transform3d::Transform3dPose pose;
  bool pose_on = false;  // any of tilt, turn, perspective, offset or scale
  layout::CardStyle stage;
  layout::FrameLayout frame;   // the flat card
  layout::Rect screen;         // after the camera layout and the 3D placement
  float screen_opacity = 1;
  layout::Rect camera;
  float camera_opacity = 0;
  bool has_video = false;
  bool camera_shown = false;    // available and enabled
  bool camera_visible = false;  // and big and opaque enough to draw
  bool camera_full = false;
  bool joined = false;          // screen and camera side by side as one card
};
Placement place(const SceneFrame& frame, const EditDecision& edit, float out_w, float out_h);

// A copy of the edit with every effect the list does not name switched off;
// the screen and the camera are never gated.
EditDecision gate_edit_decision(const EditDecision& edit, const std::vector<std::string>& enabled);

// In compositing order; null `enabled` means every effect.
std::vector<EffectNode> effect_nodes_for(const EditDecision& edit,
                                         const std::vector<std::string>* enabled);

// With `include_automatic` off only the manual zooms take part.
ZoomViewport viewport_at(const std::vector<ZoomSegment>& zooms, std::uint64_t t_ms,
                         bool include_automatic, ZoomMotion motion);

// "#RRGGBB" (blanks around and any number of '#' allowed; the six digits
// may begin with '+') as 0xRRGGBB; nothing for anything else.
std::optional<std::uint32_t> parse_rgb_value(std::string_view text);
// The same as RGBA 0..1; anything else is opaque black.
Vec4 parse_rgb(std::string_view text);

}  // namespace pivra::scene
