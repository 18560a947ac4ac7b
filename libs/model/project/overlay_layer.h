#pragma once
// One annotation shape (box, arrow, text, step badge, blur, pen stroke, ...),
// shared by the timed overlays of the editor and the screenshot annotations.
// In memory an OverlayLayer with an optional content block; on disk always the
// flat 41-key OverlayLayerWire, converted both ways by the JSON codec below.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/shared_optional.h"
#include "json/record.h"

namespace pivra::overlay {

// (x, y) as canvas fractions.
using Point = std::array<float, 2>;

// 0xRRGGBB below 2^24; exactly 2^24 is transparent.
struct OverlayColor {
  static constexpr std::uint32_t kTransparent = 0x1000000;
  std::uint32_t value = 0;

  static std::optional<OverlayColor> parse(std::string_view text);
  // parse, or black when the text is no colour.
  static OverlayColor from(std::string_view text);
  static constexpr OverlayColor rgb(std::uint32_t v) { return {v & 0xFFFFFF}; }
  static constexpr OverlayColor transparent() { return {kTransparent}; }
  bool is_transparent() const { return value == kTransparent; }
  std::string to_hex() const;
  bool operator==(const OverlayColor&) const = default;
};

enum class OverlayMode : std::uint8_t {
  mask, highlight, arrow, box, outline, circle, text, mosaic, highlighter, step, blur, pen, magnifier
};
enum class OverlayShape : std::uint8_t { circle, rounded_rect, rectangle, square, ellipse, polygon };
enum class StepStyle : std::uint8_t { filled, outline, square, square_outline };
enum class HighlightStyle : std::uint8_t { rect, marker, chisel, soft, spotlight };
enum class MosaicStyle : std::uint8_t {
  classic, dots, stripes, frost, brick, solid, blur_smooth, blur_secure
};
enum class OverlayStrokeStyle : std::uint8_t {
  solid, dashed, dotted, dash_dot, long_dash, short_dash, dash_dot_dot
};
enum class ArrowHead : std::uint8_t { none, open, filled, both, stick, diamond, circle, taper };
enum class PathKind : std::uint8_t { straight, curved };
enum class StrokeMotion : std::uint8_t { static_, march };
enum class StepNumberFormat : std::uint8_t {
  decimal, upper_alpha, lower_alpha, upper_roman, lower_roman
};

PIVRA_ENUM(OverlayMode, "OverlayMode", variant(OverlayMode::mask, "mask"),
           variant(OverlayMode::highlight, "highlight"), variant(OverlayMode::arrow, "arrow"),
           variant(OverlayMode::box, "box"), variant(OverlayMode::outline, "outline"),
           variant(OverlayMode::circle, "circle"), variant(OverlayMode::text, "text"),
           variant(OverlayMode::mosaic, "mosaic"),
           variant(OverlayMode::highlighter, "highlighter"), variant(OverlayMode::step, "step"),
           variant(OverlayMode::blur, "blur"), variant(OverlayMode::pen, "pen"),
           variant(OverlayMode::magnifier, "magnifier"));
PIVRA_ENUM(OverlayShape, "OverlayShape", variant(OverlayShape::circle, "circle"),
           variant(OverlayShape::rounded_rect, "rounded_rect"),
           variant(OverlayShape::rectangle, "rectangle"), variant(OverlayShape::square, "square"),
           variant(OverlayShape::ellipse, "ellipse"), variant(OverlayShape::polygon, "polygon"));
PIVRA_ENUM(StepStyle, "StepStyle", variant(StepStyle::filled, "filled"),
           variant(StepStyle::outline, "outline"), variant(StepStyle::square, "square"),
           variant(StepStyle::square_outline, "square_outline"));
PIVRA_ENUM(HighlightStyle, "HighlightStyle", variant(HighlightStyle::rect, "rect"),
           variant(HighlightStyle::marker, "marker"), variant(HighlightStyle::chisel, "chisel"),
           variant(HighlightStyle::soft, "soft"), variant(HighlightStyle::spotlight, "spotlight"));
PIVRA_ENUM(MosaicStyle, "MosaicStyle", variant(MosaicStyle::classic, "classic"),
           variant(MosaicStyle::dots, "dots"), variant(MosaicStyle::stripes, "stripes"),
           variant(MosaicStyle::frost, "frost"), variant(MosaicStyle::brick, "brick"),
           variant(MosaicStyle::solid, "solid"), variant(MosaicStyle::blur_smooth, "blur_smooth"),
           variant(MosaicStyle::blur_secure, "blur_secure"));
PIVRA_ENUM(OverlayStrokeStyle, "OverlayStrokeStyle", variant(OverlayStrokeStyle::solid, "solid"),
           variant(OverlayStrokeStyle::dashed, "dashed"),
           variant(OverlayStrokeStyle::dotted, "dotted"),
           variant(OverlayStrokeStyle::dash_dot, "dash_dot"),
           variant(OverlayStrokeStyle::long_dash, "long_dash"),
           variant(OverlayStrokeStyle::short_dash, "short_dash"),
           variant(OverlayStrokeStyle::dash_dot_dot, "dash_dot_dot"));
PIVRA_ENUM(ArrowHead, "ArrowHead", variant(ArrowHead::none, "none"),
           variant(ArrowHead::open, "open"), variant(ArrowHead::filled, "filled"),
           variant(ArrowHead::both, "both"), variant(ArrowHead::stick, "stick"),
           variant(ArrowHead::diamond, "diamond"), variant(ArrowHead::circle, "circle"),
           variant(ArrowHead::taper, "taper"));
PIVRA_ENUM(PathKind, "PathKind", variant(PathKind::straight, "straight"),
           variant(PathKind::curved, "curved"));
PIVRA_ENUM(StrokeMotion, "StrokeMotion", variant(StrokeMotion::static_, "static"),
           variant(StrokeMotion::march, "march"));
PIVRA_ENUM(StepNumberFormat, "StepNumberFormat", variant(StepNumberFormat::decimal, "decimal"),
           variant(StepNumberFormat::upper_alpha, "upper_alpha"),
           variant(StepNumberFormat::lower_alpha, "lower_alpha"),
           variant(StepNumberFormat::upper_roman, "upper_roman"),
           variant(StepNumberFormat::lower_roman, "lower_roman"));

// Colour texts never fail to read: one that is no colour is black.
struct OverlayColorCodec {
  template <class In>
  static json::Status read(In& in, OverlayColor& out) {
    auto s = in.string("a string");
    if (!s) return std::unexpected(std::move(s.error()));
    out = OverlayColor::from(*s);
    return {};
  }
  static void write(json::Writer& w, const OverlayColor& c) { w.string(c.to_hex()); }
};
OverlayColorCodec pivra_json_codec(std::type_identity<OverlayColor>);

// The exact-name reader of the commands: "Arrow" is no mode.
std::optional<OverlayMode> overlay_mode_from_name(std::string_view name);

inline constexpr Point kDefaultFrom{0.22f, 0.52f};
inline constexpr Point kDefaultTo{0.72f, 0.32f};

// The text, path and style details that most layers do not use.
struct OverlayContent {
  std::optional<float> blur_radius;
  std::string text;
  std::optional<float> text_size;
  bool text_bold = false;
  std::optional<OverlayColor> text_bg_color;
  std::optional<OverlayColor> text_color;
  std::optional<float> text_bg_radius_px;
  StepStyle step_style = StepStyle::filled;
  bool step_custom = false;
  HighlightStyle highlight_style = HighlightStyle::rect;
  std::string font;
  MosaicStyle mosaic_style = MosaicStyle::classic;
  float mosaic_cell = 0;
  std::optional<float> magnify;
  std::optional<Point> text_tail;
  Point from = kDefaultFrom;
  Point to = kDefaultTo;
  std::vector<Point> points;

  bool operator==(const OverlayContent&) const = default;
};

// The part every layer carries.
struct OverlayLayerFixed {
  bool enabled = true;
  OverlayShape shape = OverlayShape::circle;
  Point center{0.5f, 0.5f};
  float size = 0.36f;
  float aspect = 1.0f;
  float opacity = 0.55f;
  float feather = 0;
  float round = 0.16f;
  OverlayColor color;
  float stroke_px = 8.0f;
  std::uint8_t polygon_sides = 6;
  float rotate = 0;
  bool dashed = false;
  OverlayStrokeStyle stroke_style = OverlayStrokeStyle::solid;
  ArrowHead arrow_head = ArrowHead::open;
  bool both_ends = false;
  PathKind path_kind = PathKind::straight;
  StrokeMotion stroke_motion = StrokeMotion::static_;
  bool stroke_reverse = false;
  bool stroke_loop = true;
  float stroke_speed = 0.45f;
  std::uint32_t fade_in_ms = 0;
  std::uint32_t fade_out_ms = 0;
  bool operator==(const OverlayLayerFixed&) const = default;
};

struct OverlayLayer : OverlayLayerFixed {
  // Absent means the default content in every respect. Shared by the
  // layer's copies until one changes it: an undo step or a save copies the
  // edit's overlays whole, and their contents seldom change.
  base::SharedOptional<OverlayContent> content;

  static OverlayLayer for_mode(OverlayMode mode);
  // Every range of the layer enforced; values that are not finite fall back
  // to their defaults first.
  [[nodiscard]] OverlayLayer clamped() const;
  // The content, or the shared default one.
  const OverlayContent& view() const;
  // The content, created with its defaults when absent.
  OverlayContent& content_mut();

  // Geometry (overlay_geometry.cpp).
  std::pair<Point, Point> arrow_points() const;
  void flip_arrow();
  std::vector<Point> curve_knots() const;
  std::vector<Point> path_samples(unsigned budget) const;
  std::pair<bool, std::size_t> insert_curve_knot(float x, float y);
  void set_curve_control(std::size_t index, float x, float y);
  void reset_curve_controls_directed(const std::vector<Point>& trail);
  void offset_sparse(float dx, float dy);
  void translate_sparse(float dx, float dy);
  void remap_slice_y(float y0, float y1);

  bool operator==(const OverlayLayer&) const = default;
};

const OverlayContent& default_content();

// Dash patterns: (drawn, length in pixels) in order.
struct DashSegment {
  bool drawn;
  float length;
  bool operator==(const DashSegment&) const = default;
};
std::vector<DashSegment> dash_pattern(OverlayStrokeStyle style, float line_width);
bool pattern_on(OverlayStrokeStyle style, float distance, float line_width);

bool is_highlighter_hex(std::string_view text);
inline constexpr std::size_t kMaxOverlayTextChars = 200;
void truncate_overlay_text(std::string& text);

// The stored form: the two parts as one flat record of 41 keys.
struct OverlayLayerWire : OverlayLayerFixed, OverlayContent {
  static OverlayLayerWire from_layer(const OverlayLayer& layer);
  OverlayLayer to_layer() const;
  bool operator==(const OverlayLayerWire&) const = default;
};

void pivra_json_after_read(OverlayLayerWire& w);

PIVRA_RECORD(OverlayLayerWire, "OverlayLayerWire",
             field("enabled", &OverlayLayerWire::enabled, defaulted),
             field("shape", &OverlayLayerWire::shape, defaulted),
             field("center", &OverlayLayerWire::center, defaulted),
             field("size", &OverlayLayerWire::size, defaulted),
             field("aspect", &OverlayLayerWire::aspect, defaulted),
             field("opacity", &OverlayLayerWire::opacity, defaulted),
             field("feather", &OverlayLayerWire::feather, defaulted),
             field("blur_radius", &OverlayLayerWire::blur_radius, defaulted),
             field("round", &OverlayLayerWire::round, defaulted),
             field("color", &OverlayLayerWire::color, defaulted),
             field("stroke_px", &OverlayLayerWire::stroke_px, defaulted),
             field("text", &OverlayLayerWire::text, defaulted),
             field("text_size", &OverlayLayerWire::text_size, defaulted),
             field("text_bold", &OverlayLayerWire::text_bold, defaulted),
             field("text_bg_color", &OverlayLayerWire::text_bg_color, defaulted).skip_if_none(),
             field("text_color", &OverlayLayerWire::text_color, defaulted).skip_if_none(),
             field("text_bg_radius_px", &OverlayLayerWire::text_bg_radius_px, defaulted)
                 .skip_if_none(),
             field("step_style", &OverlayLayerWire::step_style, defaulted),
             field("step_custom", &OverlayLayerWire::step_custom, defaulted),
             field("highlight_style", &OverlayLayerWire::highlight_style, defaulted),
             field("font", &OverlayLayerWire::font, defaulted).skip_if_empty(),
             field("polygon_sides", &OverlayLayerWire::polygon_sides, defaulted),
             field("rotate", &OverlayLayerWire::rotate, defaulted),
             field("mosaic_style", &OverlayLayerWire::mosaic_style, defaulted),
             field("mosaic_cell", &OverlayLayerWire::mosaic_cell, defaulted),
             field("magnify", &OverlayLayerWire::magnify, defaulted).skip_if_none(),
             field("text_tail", &OverlayLayerWire::text_tail, defaulted).skip_if_none(),
             field("from", &OverlayLayerWire::from, defaulted),
             field("to", &OverlayLayerWire::to, defaulted),
             field("points", &OverlayLayerWire::points, defaulted).skip_if_empty(),
             field("dashed", &OverlayLayerWire::dashed, defaulted),
             field("stroke_style", &OverlayLayerWire::stroke_style, defaulted),
             field("arrow_head", &OverlayLayerWire::arrow_head, defaulted),
             field("both_ends", &OverlayLayerWire::both_ends, defaulted),
             field("path_kind", &OverlayLayerWire::path_kind, defaulted),
             field("stroke_motion", &OverlayLayerWire::stroke_motion, defaulted),
             field("stroke_reverse", &OverlayLayerWire::stroke_reverse, defaulted),
             field("stroke_loop", &OverlayLayerWire::stroke_loop, defaulted),
             field("stroke_speed", &OverlayLayerWire::stroke_speed, defaulted),
             field("fade_in_ms", &OverlayLayerWire::fade_in_ms, defaulted),
             field("fade_out_ms", &OverlayLayerWire::fade_out_ms, defaulted));

// A layer is read and written in its stored form.
struct OverlayLayerCodec {
  template <class In>
  static json::Status read(In& in, OverlayLayer& out) {
    OverlayLayerWire wire;
    if (auto s = json::read(in, wire); !s) return s;
    out = wire.to_layer();
    return {};
  }
  // Out of line: the 41-key writer is instantiated once, not in every source
  // that includes this header.
  static void write(json::Writer& w, const OverlayLayer& layer);
};
OverlayLayerCodec pivra_json_codec(std::type_identity<OverlayLayer>);

}  // namespace pivra::overlay
