#pragma once
// The stored records of the screenshot side, each with its field table: the
// history entry of ".pivra-shots.json", the package description project.json
// and the background presets (index.json and one file per preset). The tables
// give the keys in written order, what an absent key reads as and when a key
// is left out on writing.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/record.h"
#include "model/annotation/shot_layer.h"
#include "model/annotation/shot_transform.h"
#include "model/project/overlay_layer.h"
#include "model/project/style_records.h"
#include "model/settings/settings_json.h"
#include "store/manifest.h"

namespace pivra::screenshot {

using capture::CaptureRect;
using overlay::OverlayLayer;
using overlay::OverlayMode;
using overlay::StepNumberFormat;
using project::BackgroundStyle;
using shot_annotate::ShotLayer;
using shot_annotate::ShotTransform;
using settings::ShotWatermark;
using settings::WatermarkAnchor;

// ------------------------------------------------------------ enumerations

enum class ShotCaptureMode : std::uint8_t { display, window, area, scrolling };
enum class CompareMode : std::uint8_t { stacked, flash };
enum class BokehShape : std::uint8_t { circle, hexagon, anamorphic };
enum class BlendMode : std::uint8_t { normal, difference };

PIVRA_ENUM(ShotCaptureMode, "ShotCaptureMode", variant(ShotCaptureMode::display, "display"),
           variant(ShotCaptureMode::window, "window"), variant(ShotCaptureMode::area, "area"),
           variant(ShotCaptureMode::scrolling, "scrolling"));
PIVRA_ENUM(CompareMode, "CompareMode", variant(CompareMode::stacked, "stacked"),
           variant(CompareMode::flash, "flash"));
PIVRA_ENUM(BokehShape, "BokehShape", variant(BokehShape::circle, "circle"),
           variant(BokehShape::hexagon, "hexagon"), variant(BokehShape::anamorphic, "anamorphic"));
PIVRA_ENUM(BlendMode, "BlendMode", variant(BlendMode::normal, "normal"),
           variant(BlendMode::difference, "difference"));

// Output size of a composed shot: width, height; a 0 side follows the content's aspect.
using OutSize = std::pair<std::uint32_t, std::uint32_t>;

// ----------------------------------------------------------- history entry

struct ShotEntry {
  std::filesystem::path path{};
  std::uint64_t created_unix = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ShotCaptureMode mode = ShotCaptureMode::display;
  std::optional<CaptureRect> capture_rect{};  // none after an edit
  bool baked = false;                       // rewritten by an edit
  bool operator==(const ShotEntry&) const = default;
};
PIVRA_RECORD(ShotEntry, "ShotEntry", field("path", &ShotEntry::path, required),
             field("created_unix", &ShotEntry::created_unix, required),
             field("width", &ShotEntry::width, required),
             field("height", &ShotEntry::height, required),
             field("mode", &ShotEntry::mode, defaulted),
             field("capture_rect", &ShotEntry::capture_rect, defaulted),
             field("baked", &ShotEntry::baked, defaulted));

// ------------------------------------------------------ shared shot records

// The 3D scene of a composed shot; values are kept as read and clamped where used.
struct Shot3d {
  float yaw_deg = 0;     // -50..50
  float pitch_deg = 0;   // -35..35
  float roll_deg = 0;    // -20..20
  float height = 0;      // 0..1
  float focal_mm = 50;   // 16..200
  float aperture = 8;    // f-number 1.2..16
  float focus_x = 0.5f;  // 0..1 of the width
  float focus_y = 0.5f;
  BokehShape bokeh = BokehShape::circle;
  float shadow = 0.4f;  // 0..1
  float reflection = 0;
  float offset_x = 0;  // -0.35..0.35
  float offset_y = 0;
  bool operator==(const Shot3d&) const = default;
};

namespace detail {
// A value left out of a written scene: one that reads back as the default.
// Not-a-number is never left out (it is written as null).
template <int Num, int Den = 1, int TolNum = 0, int TolDen = 1>
bool near_default(const float& v) {
  const double d = double(Num) / Den, tol = double(TolNum) / TolDen;
  return tol == 0 ? double(v) == d : std::abs(double(v) - d) < tol;
}
}  // namespace detail

PIVRA_RECORD(Shot3d, "Shot3d",
             field("yaw_deg", &Shot3d::yaw_deg, defaulted).skip_if(detail::near_default<0>),
             field("pitch_deg", &Shot3d::pitch_deg, defaulted).skip_if(detail::near_default<0>),
             field("roll_deg", &Shot3d::roll_deg, defaulted).skip_if(detail::near_default<0>),
             field("height", &Shot3d::height, defaulted).skip_if(detail::near_default<0>),
             field("focal_mm", &Shot3d::focal_mm, defaulted)
                 .skip_if(detail::near_default<50, 1, 5, 100>),
             field("aperture", &Shot3d::aperture, defaulted)
                 .skip_if(detail::near_default<8, 1, 5, 100>),
             field("focus_x", &Shot3d::focus_x, defaulted)
                 .skip_if(detail::near_default<1, 2, 1, 10000>),
             field("focus_y", &Shot3d::focus_y, defaulted)
                 .skip_if(detail::near_default<1, 2, 1, 10000>),
             field("bokeh", &Shot3d::bokeh, defaulted)
                 .skip_if([](const BokehShape& b) { return b == BokehShape::circle; }),
             field("shadow", &Shot3d::shadow, defaulted)
                 .skip_if([](const float& v) { return v == 0.4f; }),
             field("reflection", &Shot3d::reflection, defaulted)
                 .skip_if(detail::near_default<0>),
             field("offset_x", &Shot3d::offset_x, defaulted).skip_if(detail::near_default<0>),
             field("offset_y", &Shot3d::offset_y, defaulted).skip_if(detail::near_default<0>));

// --------------------------------------------------------------- packages

struct ShotPackageCanvas {
  std::uint32_t width = 0;  // pixels of background.png
  std::uint32_t height = 0;
  double device_pixel_ratio = 1.0;
  bool operator==(const ShotPackageCanvas&) const = default;
};
PIVRA_RECORD(ShotPackageCanvas, "ShotPackageCanvas",
             field("width", &ShotPackageCanvas::width, required),
             field("height", &ShotPackageCanvas::height, required),
             field("device_pixel_ratio", &ShotPackageCanvas::device_pixel_ratio, defaulted));

struct ShotPackageMeta {
  std::uint64_t created_at = 0;  // seconds since the epoch
  std::uint64_t updated_at = 0;
  std::string creator{};
  ShotPackageCanvas canvas{};
  ShotCaptureMode mode = ShotCaptureMode::display;
  std::optional<CaptureRect> capture_rect{};
  bool operator==(const ShotPackageMeta&) const = default;
};
PIVRA_RECORD(ShotPackageMeta, "ShotPackageMeta",
             field("created_at", &ShotPackageMeta::created_at, defaulted),
             field("updated_at", &ShotPackageMeta::updated_at, defaulted),
             field("creator", &ShotPackageMeta::creator, defaulted),
             field("canvas", &ShotPackageMeta::canvas, required),
             field("mode", &ShotPackageMeta::mode, defaulted),
             field("capture_rect", &ShotPackageMeta::capture_rect, defaulted));

inline constexpr std::string_view kBackgroundEntry = "background.png";

struct ShotPackageBackground {
  std::string src{kBackgroundEntry};
  std::optional<BackgroundStyle> style{};
  std::optional<OutSize> out_size{};
  float canvas_radius = 0;
  bool operator==(const ShotPackageBackground&) const = default;
};
PIVRA_RECORD(ShotPackageBackground, "ShotPackageBackground",
             field("src", &ShotPackageBackground::src, defaulted),
             field("style", &ShotPackageBackground::style, defaulted).skip_if_none(),
             field("out_size", &ShotPackageBackground::out_size, defaulted).skip_if_none(),
             field("canvas_radius", &ShotPackageBackground::canvas_radius, defaulted)
                 .skip_if([](const float& r) { return r == 0; }));

// Where a capture or an image overlay sits on the canvas, and its image.
struct ShotPlacement {
  std::string src{};  // archive entry of its PNG
  float x = 0, y = 0;
  float scale = 1;
  float rotation = 0;
  bool operator==(const ShotPlacement&) const = default;
};

// One capture placed on the multi-capture canvas.
struct ShotCaptureDesc : ShotPlacement {
  std::optional<CaptureRect> capture_rect{};
  bool locked = false;
  bool operator==(const ShotCaptureDesc&) const = default;
};
// The placement fields that captures and image overlays begin with.
#define PIVRA_SHOT_PLACEMENT_FIELDS                                                      \
  field("src", &ShotPlacement::src, required), field("x", &ShotPlacement::x, defaulted), \
      field("y", &ShotPlacement::y, defaulted),                                          \
      field("scale", &ShotPlacement::scale, defaulted),                                  \
      field("rotation", &ShotPlacement::rotation, defaulted)

PIVRA_RECORD(ShotCaptureDesc, "ShotCaptureDesc", PIVRA_SHOT_PLACEMENT_FIELDS,
             field("capture_rect", &ShotCaptureDesc::capture_rect, defaulted).skip_if_none(),
             field("locked", &ShotCaptureDesc::locked, defaulted).skip_if_false());

struct ShotImageOverlayDesc : ShotPlacement {
  float opacity = 0.5f;
  BlendMode blend = BlendMode::normal;
  bool visible = true;
  std::string name{};
  bool locked = false;
  bool operator==(const ShotImageOverlayDesc&) const = default;
};
PIVRA_RECORD(ShotImageOverlayDesc, "ShotImageOverlayDesc",
             PIVRA_SHOT_PLACEMENT_FIELDS,
             field("opacity", &ShotImageOverlayDesc::opacity, defaulted),
             field("blend", &ShotImageOverlayDesc::blend, defaulted),
             field("visible", &ShotImageOverlayDesc::visible, defaulted),
             field("name", &ShotImageOverlayDesc::name, defaulted).skip_if_empty(),
             field("locked", &ShotImageOverlayDesc::locked, defaulted).skip_if_false());

#undef PIVRA_SHOT_PLACEMENT_FIELDS

// The before/after comparison of an image overlay.
struct ShotOverlayCompare {
  CompareMode mode = CompareMode::stacked;
  std::uint32_t flash_ms = 500;
  bool operator==(const ShotOverlayCompare&) const = default;
};
PIVRA_RECORD(ShotOverlayCompare, "ShotOverlayCompare",
             field("mode", &ShotOverlayCompare::mode, defaulted),
             field("flash_ms", &ShotOverlayCompare::flash_ms, defaulted));

inline constexpr std::string_view kPackageVersion = "1.0.0";

// project.json of a screenshot package.
struct ShotPackageProject {
  std::string version{kPackageVersion};
  ShotPackageMeta meta{};
  ShotPackageBackground background{};
  std::optional<Shot3d> scene_3d{};
  ShotTransform transform{};
  std::optional<ShotWatermark> watermark{};
  std::uint32_t step_start = 1;
  StepNumberFormat step_format = StepNumberFormat::decimal;
  std::vector<ShotLayer> elements{};
  std::vector<ShotCaptureDesc> captures{};
  std::vector<ShotImageOverlayDesc> overlays{};
  ShotOverlayCompare overlay_compare{};
  bool operator==(const ShotPackageProject&) const = default;
};

namespace detail {
inline bool identity_transform(const ShotTransform& t) { return !t.changes_image(); }
}  // namespace detail

PIVRA_RECORD(ShotPackageProject, "ShotPackageProject",
             field("version", &ShotPackageProject::version, defaulted),
             field("meta", &ShotPackageProject::meta, required),
             // An absent block names no background entry.
             field("background", &ShotPackageProject::background, defaulted)
                 .default_to([](ShotPackageBackground& b) { b.src.clear(); }),
             field("scene_3d", &ShotPackageProject::scene_3d, defaulted).skip_if_none(),
             field("transform", &ShotPackageProject::transform, defaulted)
                 .skip_if(detail::identity_transform),
             field("watermark", &ShotPackageProject::watermark, defaulted).skip_if_none(),
             field("step_start", &ShotPackageProject::step_start, defaulted),
             field("step_format", &ShotPackageProject::step_format, defaulted),
             field("elements", &ShotPackageProject::elements, defaulted),
             field("captures", &ShotPackageProject::captures, defaulted).skip_if_empty(),
             field("overlays", &ShotPackageProject::overlays, defaulted).skip_if_empty(),
             field("overlay_compare", &ShotPackageProject::overlay_compare, defaulted)
                 .skip_if([](const ShotOverlayCompare& c) { return c == ShotOverlayCompare{}; }));

// ------------------------------------------------------ background presets

// The background settings of the annotation window, with the preset they came from.
struct ShotBgLast {
  std::optional<std::string> preset_id{};
  std::optional<BackgroundStyle> bg{};
  float canvas_radius = 0;
  std::optional<OutSize> out_size{};
  std::optional<ShotWatermark> watermark{};
  ShotTransform transform{};
  std::optional<Shot3d> three_d{};
  bool operator==(const ShotBgLast&) const = default;
};

// The preset fields after the preset's own (id, name, created_ms), in ShotBgLast's order.
#define PIVRA_SHOT_BG_FIELDS(T)                                                         \
  field("bg", &T::bg, defaulted).skip_if_none(),                                         \
      field("canvas_radius", &T::canvas_radius, defaulted)                              \
          .skip_if([](const float& r) { return r == 0; }),                              \
      field("out_size", &T::out_size, defaulted).skip_if_none(),                         \
      field("watermark", &T::watermark, defaulted).skip_if_none(),                       \
      field("transform", &T::transform, defaulted).skip_if(detail::identity_transform), \
      field("three_d", &T::three_d, defaulted).skip_if_none()

PIVRA_RECORD(ShotBgLast, "ShotBgLast",
             field("preset_id", &ShotBgLast::preset_id, defaulted).skip_if_none(),
             PIVRA_SHOT_BG_FIELDS(ShotBgLast));

// One saved background preset, stored as "<id>.json".
struct ShotBgPreset {
  std::string id{};    // "s" and the creation time in ms, lower-case hex
  std::string name{};
  std::uint64_t created_ms = 0;
  std::optional<BackgroundStyle> bg{};
  float canvas_radius = 0;  // kept only for a preset without a style
  std::optional<OutSize> out_size{};
  std::optional<ShotWatermark> watermark{};
  ShotTransform transform{};
  std::optional<Shot3d> three_d{};
  bool operator==(const ShotBgPreset&) const = default;
};
PIVRA_RECORD(ShotBgPreset, "ShotBgPreset", field("id", &ShotBgPreset::id, required),
             field("name", &ShotBgPreset::name, required),
             field("created_ms", &ShotBgPreset::created_ms, defaulted),
             PIVRA_SHOT_BG_FIELDS(ShotBgPreset));

#undef PIVRA_SHOT_BG_FIELDS

// index.json of the preset folder.
struct ShotBgPresetIndex {
  std::optional<std::string> default_id{};  // written as null when none
  std::optional<ShotBgLast> last{};
  bool operator==(const ShotBgPresetIndex&) const = default;
};
PIVRA_RECORD(ShotBgPresetIndex, "ShotBgPresetIndex",
             field("default_id", &ShotBgPresetIndex::default_id, defaulted),
             field("last", &ShotBgPresetIndex::last, defaulted).skip_if_none());

}  // namespace pivra::screenshot
