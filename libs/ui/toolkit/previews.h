#pragma once
// Style previews: small canvases that show a style instead of naming it —
// the mosaic tool's pattern, and the line-style and arrow-head choices of
// the annotation inspector. Each painter draws in one colour and keeps no
// state; the shapes are computed apart from painting so they can be checked.

#include <cstdint>
#include <vector>

#include "gui/element.h"
#include "gui/paint.h"

namespace pivra::toolkit::widgets {

// What a preview paints, in window coordinates, all in the one colour.
struct PreviewShapes {
  struct Segment {
    gui::Path path;
    float width = 1;
  };
  std::vector<gui::Bounds> rects;  // filled, square corners, no border
  std::vector<Segment> strokes;    // butt caps, miter joins
  std::vector<gui::Path> fills;
  void paint(gui::CanvasPainter& painter, gui::Rgba color) const;
  bool empty() const { return rects.empty() && strokes.empty() && fills.empty(); }
};

// `MosaicStyle` 0..7 (classic, dots, stripes, frost, brick, solid,
// blur_smooth, blur_secure; higher values draw as blur_secure), laid out for
// a 16 × 16 box; bounds below 4 × 4 count as 4 × 4.
PreviewShapes mosaic_style_shapes(std::uint8_t style, gui::Bounds bounds);
// `OverlayStrokeStyle`: a 2.2 px line across the middle, 4 px in from each end.
PreviewShapes line_style_shapes(std::uint8_t style, gui::Bounds bounds);
// `ArrowHead`: a 2 px line 8 px in from each end with the head at its right.
PreviewShapes arrow_head_shapes(std::uint8_t head, gui::Bounds bounds);
// The arrow-head choices of the screenshot line properties: the line in the
// panel's stroke style and width (dashes included), a 9 px head at the right
// (4.5 px to each side when filled; the diamond's back vertex 12.6 px behind
// the tip; open and stick sides at 0.55 and 0.38 of 9 px), a 2.8 px dot for
// the circle, the taper outline alone.
PreviewShapes arrow_head_swatch_shapes(std::uint8_t head, gui::Bounds bounds, std::uint8_t stroke_style,
                                       float stroke_width);

// The segment P–Q in stroke style `style` at width `width`, appended to `out`.
void styled_segment(PreviewShapes& out, gui::Point p, gui::Point q, float width,
                    std::uint8_t style);
// The head of kind `head` at `tip` of the line from `from`, line width `width`.
void arrow_head(PreviewShapes& out, gui::Point from, gui::Point tip, float width,
                std::uint8_t head);

void paint_mosaic_style_glyph(gui::Rgba color, std::uint8_t style, gui::Bounds bounds,
                              gui::CanvasPainter& painter);
void paint_line_style_preview(gui::Rgba color, std::uint8_t style, gui::Bounds bounds,
                              gui::CanvasPainter& painter);
void paint_arrow_head_preview(gui::Rgba color, std::uint8_t head, gui::Bounds bounds,
                              gui::CanvasPainter& painter);

// The canvases: the mosaic glyph is 16 × 16; the samples take the size given.
gui::Element mosaic_style_glyph(gui::Rgba color, std::uint8_t style);
gui::Element line_style_preview(gui::Rgba color, std::uint8_t style, float width, float height);
gui::Element arrow_head_preview(gui::Rgba color, std::uint8_t head, float width, float height);

}  // namespace pivra::toolkit::widgets
