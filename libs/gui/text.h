#pragma once
// Shaped text through Qt's text layout (HarfBuzz shaping, fontconfig
// fallback for CJK). Offsets at this surface are UTF-8 byte offsets; the
// mapping to Qt's UTF-16 positions stays inside.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/geometry.h"
#include "gui/style.h"

class QPainter;
class QTextLayout;
class QFont;

namespace pivra::gui {

QFont make_font(const ResolvedText& style);

class TextLayout {
 public:
  // Lays `utf8` out within `max_width` (none: one line per paragraph).
  // Wrapping follows the style's white space; a single line that does not
  // fit is cut with an ellipsis when the style asks for it.
  static std::shared_ptr<TextLayout> create(std::string_view utf8, const ResolvedText& style,
                                            std::optional<float> max_width);
  ~TextLayout();

  // Whether laying the same text out in the same style within `max_width`
  // gives this very layout, made within `made_for`: the same limit, or,
  // for left-aligned text that neither wrapped nor was cut, any limit it
  // fits in (a label whose room changes from frame to frame by a few pixels
  // is not shaped again each time).
  bool holds_for(std::optional<float> made_for, std::optional<float> max_width) const;

  Size size() const { return size_; }
  float line_height() const { return line_height_; }
  std::size_t line_count() const;
  bool elided() const { return elided_; }
  const std::string& text() const { return text_; }

  // Where the layout sits in window coordinates (set by layout).
  Point origin;

  // Byte offset of the character boundary nearest to `point` (window
  // coordinates), on the visual line at that height; points beside the
  // glyphs snap to the line's start or end.
  std::size_t index_for_point(Point point) const;
  // Left edge of the character at `byte` on its visual line, at the line's top
  // (window coordinates); none for an offset past the end or inside a character.
  std::optional<Point> position_for_index(std::size_t byte) const;
  // Visual line (0-based) holding `byte`.
  std::optional<std::size_t> line_for_index(std::size_t byte) const;

  void paint(QPainter& painter, Rgba color) const;
  // The glyphs' outlines stroked `width` pixels out past their edges (from a
  // text hook's `under`, so the glyphs then cover the stroke's inner half).
  void paint_outline(QPainter& painter, Rgba color, float width) const;

 private:
  TextLayout() = default;
  int utf16_of_byte(std::size_t byte) const;  // -1 when not a boundary
  std::size_t byte_of_utf16(int pos) const;

  std::string text_;
  std::unique_ptr<QTextLayout> layout_;
  std::vector<std::uint32_t> byte_at_utf16_;  // size = displayed UTF-16 length + 1
  Size size_;
  float line_height_ = 0;
  bool elided_ = false;
  // Left-aligned, one line or never wrapped, not cut: the limit only
  // matters once it is narrower than `natural_width_` (and never, without
  // wrapping or an ellipsis to cut it).
  bool width_free_ = false;
  bool limit_free_ = false;
  float natural_width_ = 0;
};

}  // namespace pivra::gui
