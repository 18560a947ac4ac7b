#pragma once
// The style record every element carries. Layout reads the box and flex
// fields, painting the rest; text fields are optional because they inherit.

#include <optional>
#include <string>
#include <vector>

#include "gui/geometry.h"

namespace pivra::gui {

// A length that is automatic, in logical pixels or a percentage of the parent.
struct Length {
  enum class Kind : std::uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0;
  static Length px(float v) { return {Kind::Px, v}; }
  static Length percent(float v) { return {Kind::Percent, v}; }
  static Length full() { return {Kind::Percent, 100}; }
  static Length auto_() { return {}; }
  bool is_auto() const { return kind == Kind::Auto; }
  // Resolves against the parent's size, when known.
  [[gnu::always_inline]] std::optional<float> resolve(std::optional<float> parent) const {
    if (kind == Kind::Px) return value;
    if (kind != Kind::Percent || !parent.has_value()) return std::nullopt;
    // The common shares skip the division (flex bases of 0%, full sizes).
    if (value == 0) return 0.f;
    if (value == 100) return parent.value();
    return parent.value() * value / 100;
  }
  friend bool operator==(const Length&, const Length&) = default;
};

enum class FlexDirection : std::uint8_t { Row, Column };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
enum class Align : std::uint8_t { Auto, Start, End, Center, Stretch, Baseline };
enum class Justify : std::uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Position : std::uint8_t { Relative, Absolute };
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class Display : std::uint8_t { Flex, None };
enum class WhiteSpace : std::uint8_t { Normal, NoWrap };
enum class TextOverflow : std::uint8_t { Clip, Ellipsis };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class CursorStyle : std::uint8_t {
  Arrow, PointingHand, IBeam, Crosshair, ClosedHand, OpenHand, ResizeLeftRight, ResizeUpDown,
  ResizeColumn, ResizeRow, NotAllowed, Move,
  ResizeNwSe, ResizeNeSw  // the diagonals of a corner drag
};
enum class ObjectFit : std::uint8_t { Fill, Contain, Cover };

struct BoxShadow {
  Rgba color;
  Point offset;
  float blur = 0;
  float spread = 0;
  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// Text properties; unset ones come from the nearest ancestor that sets them.
struct TextStyle {
  std::optional<std::string> family;
  std::optional<float> size;
  std::optional<int> weight;  // 100..900
  std::optional<Rgba> color;
  std::optional<float> line_height;  // px
  std::optional<WhiteSpace> white_space;
  std::optional<TextOverflow> overflow;
  std::optional<TextAlign> align;
  std::optional<bool> italic;
  std::optional<int> max_lines;  // wrapped text past this many lines ends its last one with an ellipsis
};

// A text style with every field known.
struct ResolvedText {
  std::string family;  // empty: the desktop's default sans
  float size = 14;
  int weight = 400;
  Rgba color = black();
  std::optional<float> line_height;
  WhiteSpace white_space = WhiteSpace::Normal;
  TextOverflow overflow = TextOverflow::Clip;
  TextAlign align = TextAlign::Left;
  bool italic = false;
  int max_lines = 0;  // 0: as many as it takes
  ResolvedText inherit(const TextStyle& s) const;
  friend bool operator==(const ResolvedText&, const ResolvedText&) = default;
};

struct Style {
  // Layout reads these on every node: they come first, together.
  Display display = Display::Flex;
  FlexDirection direction = FlexDirection::Row;
  FlexWrap wrap = FlexWrap::NoWrap;
  Position position = Position::Relative;
  Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
  bool visible = true;  // false keeps the layout box but paints and hit-tests nothing
  Align align_items = Align::Stretch;
  Align align_self = Align::Auto;
  Align align_content = Align::Start;
  Justify justify = Justify::Start;
  float grow = 0;
  float shrink = 1;
  Length basis;
  Size gap;  // width: between columns, height: between rows

  Length width, height, min_width, min_height, max_width, max_height;
  Edges<float> border_widths;
  Edges<Length> inset;  // auto by default
  // Boxes in pixels (nearly all) read these once per build (Node::padding_px).
  Edges<Length> padding{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};
  Edges<Length> margin{Length::px(0), Length::px(0), Length::px(0), Length::px(0)};

  // Painting
  std::optional<Rgba> background;
  Rgba border_color;
  Corners radius;
  std::vector<BoxShadow> shadows;
  float opacity = 1;
  std::optional<CursorStyle> cursor;
  TextStyle text;
};


}  // namespace pivra::gui
