#pragma once
// Timeline records of the edit decision that carry no behaviour of their own:
// zooms, transitions at cuts, and the enumerations of the view and auto-zoom
// settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/project/finite.h"
#include "json/record.h"

namespace pivra::project {

// The magnification a zoom holds: a file's, a command's, a tool call's.
inline constexpr double kMinZoomScale = 1.0;
inline constexpr double kMaxZoomScale = 4.0;

struct ZoomSegment {
  std::uint64_t id = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint32_t feather_in_ms = 0;
  std::uint32_t feather_out_ms = 0;
  std::array<double, 2> center{0.5, 0.5};
  double scale = 1.0;
  // Placed by the user; regenerating the automatic zooms keeps it.
  bool manual = false;
  bool enabled = true;
  bool operator==(const ZoomSegment&) const = default;
};

enum class TransitionKind : std::uint8_t {
  crossfade, fade_in, fade_out, fade_black, fade_white, fade_up, fade_down, fade_left,
  fade_right, fade_zoom, fade_blur, slide_left, slide_right
};

// Joins clip `boundary` and clip `boundary` + 1.
struct ClipTransition {
  std::uint64_t boundary = 0;
  TransitionKind kind = TransitionKind::crossfade;
  std::uint64_t duration_ms = 400;
  bool operator==(const ClipTransition&) const = default;
};

enum class EventFilter : std::uint8_t { all, click_only, key_only };
enum class PreviewQuality : std::uint8_t { high, medium, low };
enum class ZoomEffect : std::uint8_t { camera, glass_loupe };
enum class Cinematic3d : std::uint8_t {
  none, auto_, rotate_left, rotate_right, tilt_up, tilt_down, perspective
};

PIVRA_ENUM(TransitionKind, "TransitionKind", variant(TransitionKind::crossfade, "crossfade"),
           variant(TransitionKind::fade_in, "fade_in"),
           variant(TransitionKind::fade_out, "fade_out"),
           variant(TransitionKind::fade_black, "fade_black"),
           variant(TransitionKind::fade_white, "fade_white"),
           variant(TransitionKind::fade_up, "fade_up"),
           variant(TransitionKind::fade_down, "fade_down"),
           variant(TransitionKind::fade_left, "fade_left"),
           variant(TransitionKind::fade_right, "fade_right"),
           variant(TransitionKind::fade_zoom, "fade_zoom"),
           variant(TransitionKind::fade_blur, "fade_blur"),
           variant(TransitionKind::slide_left, "slide_left"),
           variant(TransitionKind::slide_right, "slide_right"));
PIVRA_ENUM(EventFilter, "EventFilter", variant(EventFilter::all, "all"),
           variant(EventFilter::click_only, "click_only"),
           variant(EventFilter::key_only, "key_only"));
PIVRA_ENUM(PreviewQuality, "PreviewQuality", variant(PreviewQuality::high, "high"),
           variant(PreviewQuality::medium, "medium"), variant(PreviewQuality::low, "low"));
PIVRA_ENUM(ZoomEffect, "ZoomEffect", variant(ZoomEffect::camera, "camera"),
           variant(ZoomEffect::glass_loupe, "glass_loupe"));
PIVRA_ENUM(Cinematic3d, "Cinematic3d", variant(Cinematic3d::none, "none"),
           variant(Cinematic3d::auto_, "auto"), variant(Cinematic3d::rotate_left, "rotate_left"),
           variant(Cinematic3d::rotate_right, "rotate_right"),
           variant(Cinematic3d::tilt_up, "tilt_up"), variant(Cinematic3d::tilt_down, "tilt_down"),
           variant(Cinematic3d::perspective, "perspective"));

PIVRA_RECORD(ZoomSegment, "ZoomSegment", field("id", &ZoomSegment::id, required),
             field("start_ms", &ZoomSegment::start_ms, required),
             field("end_ms", &ZoomSegment::end_ms, required),
             field("feather_in_ms", &ZoomSegment::feather_in_ms, required),
             field("feather_out_ms", &ZoomSegment::feather_out_ms, required),
             field("center", &ZoomSegment::center, required),
             field("scale", &ZoomSegment::scale, required),
             field("manual", &ZoomSegment::manual, required),
             field("enabled", &ZoomSegment::enabled, required));
PIVRA_RECORD(ClipTransition, "ClipTransition",
             field("boundary", &ClipTransition::boundary, required),
             field("kind", &ClipTransition::kind, defaulted),
             field("duration_ms", &ClipTransition::duration_ms, defaulted));

std::optional<TransitionKind> transition_kind_from_name(std::string_view name);
std::optional<Cinematic3d> cinematic3d_from_name(std::string_view name);

}  // namespace pivra::project
