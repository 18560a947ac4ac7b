#pragma once
// The drawing operations every annotation kind shares. Shapes, lines and text
// go through QPainter on the frame's own bytes, so the editor's preview and
// the export draw the same pixels; blur and mosaic work on the raw pixels
// (pixels.h). Coordinates are pixels of the frame; angles are degrees,
// clockwise on screen.

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <span>
#include <vector>

#include "model/annotation/shot_layer.h"
#include "render/annotate/frame.h"
#include "model/project/overlay_geometry.h"
#include "recognize/text_raster.h"

namespace pivra::annotate {

using overlay::ArrowHead;
using overlay::OverlayColor;
using overlay::OverlayLayer;
using overlay::OverlayMode;
using overlay::OverlayStrokeStyle;
using overlay::Point;
using overlay::Rect;
using recognize::text_raster::Bitmap;

// The bytes of the frame as a QImage that paints into them (alpha stays 255
// where painted).
QImage image_of(const Frame& frame);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
// A transparent colour draws black where it draws at all.
Rgb rgb_of(OverlayColor c);
float luma(Rgb c);
QColor qcolor(Rgb c, float opacity);

// A painter on the frame, anti-aliased, blending normally.
class Painter {
 public:
  explicit Painter(const Frame& frame);
  QPainter& operator*() { return painter_; }
  QPainter* operator->() { return &painter_; }
  // The highlighter's darkening blend.
  void multiply(bool on);

 private:
  QImage image_;
  QPainter painter_;
};

// The effective stroke style: the legacy dashed flag stands for dashed.
OverlayStrokeStyle stroke_style_of(const OverlayLayer& layer);

void fill_disc(QPainter& p, Rgb c, Point center, float radius, float opacity);
void stroke_segment(QPainter& p, Rgb c, Point a, Point b, float radius, float opacity);
// One blend for the whole path: joints and overlaps are not darkened twice.
void stroke_polyline(QPainter& p, Rgb c, std::span<const Point> points, bool closed, float width,
                     float opacity, OverlayStrokeStyle style);
void fill_ellipse(QPainter& p, Rgb c, Rect r, float opacity, float rotate);
void stroke_ellipse(QPainter& p, Rgb c, Rect r, float width, float opacity, float rotate);
// `round` is a fraction of the shorter side.
void fill_rounded_rect(QPainter& p, Rgb c, Rect r, float round, float opacity, float rotate);
// The outline lies inside the rectangle for the solid style, on its edge otherwise.
void stroke_rounded_rect(QPainter& p, Rgb c, Rect r, float width, float opacity, float round,
                         OverlayStrokeStyle style, float rotate);
// Even-odd, without anti-aliasing.
void fill_polygon(QPainter& p, Rgb c, std::span<const Point> points, float opacity);
// `dir` points towards the tip; m is the head's length, o half the line width.
void draw_arrow_head(QPainter& p, Rgb c, ArrowHead kind, Point tip, Point dir, float m, float o,
                     float opacity);
std::vector<Point> trim_polyline_end(std::vector<Point> points, float length);
// A premultiplied bitmap with its top-left corner at (round(x), round(y)).
void blit_premultiplied(QPainter& p, const Bitmap& bitmap, float x, float y, float opacity);

// The vertices of a regular polygon inscribed in the rectangle's ellipse,
// the first at the top, turned about the centre.
std::vector<Point> polygon_vertices(Rect r, int sides, float rotate);
// Points of the rectangle's ellipse every pixel or so, turned about the centre.
std::vector<Point> ellipse_outline(Rect r, float rotate);

std::vector<Point> to_pixels(std::span<const Point> points, const Frame& f);
Point to_pixels(Point p, const Frame& f);

}  // namespace pivra::annotate
