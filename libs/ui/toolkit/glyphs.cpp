#include "ui/toolkit/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <initializer_list>

namespace pivra::toolkit {

using gui::Path;
using gui::Point;

GlyphBox glyph_box(gui::Bounds canvas) {
  float inset = 0.14f * canvas.size.width;
  return {{canvas.origin.x + inset, canvas.origin.y + inset},
          std::max(canvas.size.width - 2 * inset, 8.f)};
}

namespace {

Point at(const GlyphBox& box, float u, float v) {
  return {box.origin.x + u * box.side, box.origin.y + v * box.side};
}

Path open_path(const GlyphBox& box, std::initializer_list<Point> uv) {
  Path p;
  for (Point q : uv) p.points.push_back(at(box, q.x, q.y));
  return p;
}

// Four dashes down the clip at u = x, 0.10 of the side long, one every 0.18.
void dashed_line(std::vector<Path>& paths, const GlyphBox& box, float x) {
  for (float top : {0.16f, 0.34f, 0.52f, 0.70f})
    paths.push_back(open_path(box, {{x, top}, {x, top + 0.10f}}));
}

}  // namespace

void split_brackets(std::vector<Path>& paths, const GlyphBox& box) {
  paths.push_back(open_path(box, {{0.22f, 0.16f}, {0.40f, 0.16f}, {0.40f, 0.84f}, {0.22f, 0.84f}}));
  paths.push_back(open_path(box, {{0.78f, 0.16f}, {0.60f, 0.16f}, {0.60f, 0.84f}, {0.78f, 0.84f}}));
}

namespace {

// The painted kinds and their line work; every other kind has a document.
using GlyphPainter = void (*)(std::vector<Path>&, const GlyphBox&);
struct Glyph {
  Icon kind;
  GlyphPainter paint;
};
constexpr Glyph kGlyphs[] = {
    {Icon::SplitKeep, [](std::vector<Path>& paths, const GlyphBox& box) { split_brackets(paths, box); }},
    {Icon::SplitDropBefore,
     [](std::vector<Path>& paths, const GlyphBox& box) {
       split_brackets(paths, box);
       dashed_line(paths, box, 0.06f);
     }},
    {Icon::SplitDropAfter,
     [](std::vector<Path>& paths, const GlyphBox& box) {
       split_brackets(paths, box);
       dashed_line(paths, box, 0.94f);
     }},
    {Icon::Scrub,
     [](std::vector<Path>& paths, const GlyphBox& box) {
       paths.push_back(open_path(box, {{0.5f, 0.1f}, {0.5f, 0.9f}}));
       paths.push_back(open_path(box, {{0.36f, 0.32f}, {0.14f, 0.5f}, {0.36f, 0.68f}}));
       paths.push_back(open_path(box, {{0.64f, 0.32f}, {0.86f, 0.5f}, {0.64f, 0.68f}}));
     }},
    {Icon::Blur,
     [](std::vector<Path>& paths, const GlyphBox& box) {
       // The dot: a diamond of fixed logical size that the stroke rounds off,
       // the same at every icon size; the three lines scale with the box.
       Point c = at(box, 0.5f, 0.5f);
       Path dot;
       dot.points = {{c.x + 0.34f, c.y}, {c.x, c.y + 0.34f}, {c.x - 0.34f, c.y}, {c.x, c.y - 0.34f}};
       dot.closed = true;
       paths.push_back(std::move(dot));
       paths.push_back(open_path(box, {{0.28f, 0.5f}, {0.72f, 0.5f}}));
       paths.push_back(open_path(box, {{0.32f, 0.34f}, {0.68f, 0.34f}}));
       paths.push_back(open_path(box, {{0.32f, 0.66f}, {0.68f, 0.66f}}));
     }},
};

const Glyph* glyph_of(Icon kind) {
  const auto it = std::find_if(std::begin(kGlyphs), std::end(kGlyphs), [kind](const Glyph& g) { return g.kind == kind; });
  return it == std::end(kGlyphs) ? nullptr : it;
}

}  // namespace

bool is_painted(Icon kind) { return glyph_of(kind) != nullptr; }

std::vector<Path> glyph_paths(Icon kind, gui::Bounds canvas) {
  std::vector<Path> paths;
  if (const Glyph* glyph = glyph_of(kind)) glyph->paint(paths, glyph_box(canvas));
  return paths;
}

void paint_glyph(gui::Rgba color, Icon kind, gui::Bounds canvas, gui::CanvasPainter& painter) {
  std::vector<Path> paths = glyph_paths(kind, canvas);
  if (paths.empty()) return;
  // One path of sub-paths, stroked once, so crossings do not darken.
  QPainterPath qpath;
  for (const Path& p : paths) {
    qpath.moveTo(p.points[0].x, p.points[0].y);
    for (std::size_t i = 1; i < p.points.size(); ++i) qpath.lineTo(p.points[i].x, p.points[i].y);
    if (p.closed) qpath.closeSubpath();
  }
  QPen pen(QColor::fromRgbF(color.r, color.g, color.b, color.a), 1.5);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setMiterLimit(4);
  QPainter& qp = painter.qt();
  qp.save();
  qp.setRenderHint(QPainter::Antialiasing);
  qp.setPen(pen);
  qp.setBrush(Qt::NoBrush);
  qp.drawPath(qpath);
  qp.restore();
}

}  // namespace pivra::toolkit
