#pragma once
// Small value types of the style records: colour texts, user gradients, the
// source crop and the name lists of cursors, device frames and aspects.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project/finite.h"
#include "json/record.h"

namespace pivra::project {

// Colour text "#RRGGBB" or "#RRGGBBAA" as R, G, B, A on 0..255.
std::array<float, 4> hex_to_rgba(std::string_view text);
// a mixed toward b by t (0..1), written in upper case.
std::string mix_hex(std::string_view a, std::string_view b, float t);

struct GradientStop {
  std::string color;
  float at = 0;
  bool operator==(const GradientStop&) const = default;
};

enum class GradientSpread : std::uint8_t { linear, radial };
PIVRA_ENUM(GradientSpread, "GradientSpread", variant(GradientSpread::linear, "linear"),
           variant(GradientSpread::radial, "radial"));

inline constexpr std::size_t kMaxGradientStops = 6;

struct CustomGradient {
  GradientSpread spread = GradientSpread::linear;
  float angle = 180.0f;
  float cx = 0.5f;
  float cy = 0.5f;
  float size = 1.0f;
  // In the user's order; readers go through sorted_stops.
  std::vector<GradientStop> stops;

  static std::vector<std::pair<float, std::string>> sorted_stops(
      const std::vector<GradientStop>& stops);
  static std::string color_at(const std::vector<GradientStop>& stops, float position);
  static std::size_t insert_stop_at(std::vector<GradientStop>& stops, float position);
  static std::size_t add_stop(std::vector<GradientStop>& stops);
  static CustomGradient from_pair(std::string_view a, std::string_view b);
  static std::pair<std::string, std::string> sync_ends(const std::vector<GradientStop>& stops);
  // Cache key of the rendered gradient image.
  static std::string bake_key(const CustomGradient& gradient);
  bool operator==(const CustomGradient&) const = default;
};

PIVRA_RECORD(GradientStop, "GradientStop", field("color", &GradientStop::color, required),
             field("at", &GradientStop::at, defaulted));
PIVRA_RECORD(CustomGradient, "CustomGradient",
             field("spread", &CustomGradient::spread, defaulted),
             field("angle", &CustomGradient::angle, defaulted),
             field("cx", &CustomGradient::cx, defaulted),
             field("cy", &CustomGradient::cy, defaulted),
             field("size", &CustomGradient::size, defaulted),
             field("stops", &CustomGradient::stops, defaulted));

struct CropWindow {
  float x = 0, y = 0, w = 1, h = 1;
  bool operator==(const CropWindow&) const = default;
};

// A viewport in source space: centre and scale.
struct Viewport {
  double cx = 0.5, cy = 0.5, scale = 1.0;
  bool operator==(const Viewport&) const = default;
};

// Fractions of the source frame cut away on each side.
struct SourceCrop {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  // Any stored side above 0.0005.
  bool is_present() const;
  // The visible part of the source after normalising the sides.
  CropWindow window() const;
  CropWindow map_local_uv(CropWindow rect) const;
  Viewport remap_viewport(Viewport viewport) const;
  bool operator==(const SourceCrop&) const = default;
};

PIVRA_RECORD(SourceCrop, "SourceCrop", field("left", &SourceCrop::left, defaulted),
             field("top", &SourceCrop::top, defaulted),
             field("right", &SourceCrop::right, defaulted),
             field("bottom", &SourceCrop::bottom, defaulted));

enum class CursorKind : std::uint8_t {
  system, dot, arrow, crosshair, circle, highlight, hand, i_beam, open_hand, closed_hand, custom
};
enum class DeviceFrame : std::uint8_t { none, mac_window, iphone, ipad, chrome, safari };
enum class CanvasAspect : std::uint8_t {
  original, widescreen, portrait, square, classic, tall, four_five
};
enum class PipAppearance : std::uint8_t { widescreen, classic, portrait, square, circle, free };

PIVRA_ENUM(CursorKind, "CursorKind", variant(CursorKind::system, "system"),
           variant(CursorKind::dot, "dot"), variant(CursorKind::arrow, "arrow"),
           variant(CursorKind::crosshair, "crosshair"), variant(CursorKind::circle, "circle"),
           variant(CursorKind::highlight, "highlight"), variant(CursorKind::hand, "hand"),
           variant(CursorKind::i_beam, "i_beam"), variant(CursorKind::open_hand, "open_hand"),
           variant(CursorKind::closed_hand, "closed_hand"), variant(CursorKind::custom, "custom"));
PIVRA_ENUM(DeviceFrame, "DeviceFrame", variant(DeviceFrame::none, "none"),
           variant(DeviceFrame::mac_window, "mac_window"), variant(DeviceFrame::iphone, "iphone"),
           variant(DeviceFrame::ipad, "ipad"), variant(DeviceFrame::chrome, "chrome"),
           variant(DeviceFrame::safari, "safari"));
PIVRA_ENUM(CanvasAspect, "CanvasAspect", variant(CanvasAspect::original, "original"),
           variant(CanvasAspect::widescreen, "widescreen"),
           variant(CanvasAspect::portrait, "portrait"), variant(CanvasAspect::square, "square"),
           variant(CanvasAspect::classic, "classic"), variant(CanvasAspect::tall, "tall"),
           variant(CanvasAspect::four_five, "four_five"));
PIVRA_ENUM(PipAppearance, "PipAppearance", variant(PipAppearance::widescreen, "widescreen"),
           variant(PipAppearance::classic, "classic"),
           variant(PipAppearance::portrait, "portrait"), variant(PipAppearance::square, "square"),
           variant(PipAppearance::circle, "circle"), variant(PipAppearance::free, "free"));

// The lenient readers of the commands: exact names plus a few aliases.
std::optional<CursorKind> cursor_kind_from_name(std::string_view name);
std::optional<DeviceFrame> device_frame_from_name(std::string_view name);

// Width / height; none for the source's own.
std::optional<float> canvas_aspect_ratio(CanvasAspect aspect);
float pip_appearance_ratio(PipAppearance appearance);

}  // namespace pivra::project
