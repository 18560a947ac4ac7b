#include "render/annotate/raster.h"

#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "render/annotate/dashes.h"

namespace pivra::annotate {

namespace {

QPointF q(Point p) { return {p[0], p[1]}; }

bool turned(float rotate) { return std::isfinite(rotate) && std::fabs(rotate) >= 0.01f; }

// Puts the origin at the rectangle's centre, turned by `rotate`; gives the
// rectangle in that frame.
QRectF centred(QPainter& p, Rect r, float rotate) {
  p.translate(r.x + r.w / 2, r.y + r.h / 2);
  if (turned(rotate)) p.rotate(rotate);
  return {-r.w / 2.0, -r.h / 2.0, r.w, r.h};
}

QPen line_pen(Rgb c, float width, float opacity) {
  return QPen(qcolor(c, opacity), std::max(width, 1.0f), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The rectangle's edge as a closed path: sharp corners below a radius of
// half a pixel, else straight sides joined by quarter arcs; turned about
// the centre.
std::vector<Point> rounded_rect_outline(Rect r, float corner, float rotate) {
  std::vector<Point> pts;
  const float l = r.x, t = r.y, rt = r.x + r.w, b = r.y + r.h;
  if (corner < 0.5f) {
    pts = {{l, t}, {rt, t}, {rt, b}, {l, b}};
  } else {
    const int n = std::max(int(std::ceil(corner * std::numbers::pi_v<float> / 2)), 4);
    // Corner centres clockwise from the top right, each arc starting where the side before it ends.
    const std::array<std::array<float, 3>, 4> arcs{{{rt - corner, t + corner, -90},
                                                     {rt - corner, b - corner, 0},
                                                     {l + corner, b - corner, 90},
                                                     {l + corner, t + corner, 180}}};
    for (const auto& [cx, cy, start] : arcs)
      for (int i = 0; i <= n; ++i) {
        const float a = (start + 90.0f * float(i) / float(n)) * std::numbers::pi_v<float> / 180;
        pts.push_back({cx + corner * std::cos(a), cy + corner * std::sin(a)});
      }
  }
  if (turned(rotate)) {
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    const float a = rotate * std::numbers::pi_v<float> / 180, ca = std::cos(a), sa = std::sin(a);
    for (Point& q : pts) {
      const float x = q[0] - cx, y = q[1] - cy;
      q = {cx + x * ca - y * sa, cy + x * sa + y * ca};
    }
  }
  return pts;
}

}  // namespace

QImage image_of(const Frame& f) {
  return QImage(f.px, static_cast<int>(f.w), static_cast<int>(f.h), static_cast<qsizetype>(f.w) * 4,
                QImage::Format_RGB32);
}

Rgb rgb_of(OverlayColor c) {
  if (c.is_transparent()) return {};
  return {static_cast<std::uint8_t>((c.value >> 16) & 0xFF), static_cast<std::uint8_t>((c.value >> 8) & 0xFF),
          static_cast<std::uint8_t>(c.value & 0xFF)};
}

float luma(Rgb c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

QColor qcolor(Rgb c, float opacity) {
  QColor out(c.r, c.g, c.b);
  out.setAlphaF(std::clamp(opacity, 0.0f, 1.0f));
  return out;
}

Painter::Painter(const Frame& frame) : image_(image_of(frame)), painter_(&image_) {
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform);
  if (frame.clipped()) {
    const std::uint32_t x1 = std::min(frame.clip_x1, frame.w), y1 = std::min(frame.clip_y1, frame.h);
    painter_.setClipRect(QRect(int(frame.clip_x0), int(frame.clip_y0), int(x1 - frame.clip_x0), int(y1 - frame.clip_y0)));
  }
}

void Painter::multiply(bool on) {
  painter_.setCompositionMode(on ? QPainter::CompositionMode_Multiply : QPainter::CompositionMode_SourceOver);
}

OverlayStrokeStyle stroke_style_of(const OverlayLayer& layer) {
  if (layer.stroke_style != OverlayStrokeStyle::solid) return layer.stroke_style;
  return layer.dashed ? OverlayStrokeStyle::dashed : OverlayStrokeStyle::solid;
}

void fill_disc(QPainter& p, Rgb c, Point center, float radius, float opacity) {
  const float r = std::max(radius, 0.5f);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(c, opacity));
  p.drawEllipse(q(center), r, r);
}

void stroke_segment(QPainter& p, Rgb c, Point a, Point b, float radius, float opacity) {
  const float r = std::max(radius, 0.5f);
  if ((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) < 1e-8f) {
    fill_disc(p, c, a, r, opacity);
    return;
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(qcolor(c, opacity), 2 * r, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(q(a), q(b));
}

void stroke_polyline(QPainter& p, Rgb c, std::span<const Point> points, bool closed, float width,
                     float opacity, OverlayStrokeStyle style) {
  if (points.size() < 2) return;
  QPainterPath path;
  if (style == OverlayStrokeStyle::solid) {
    path.moveTo(q(points.front()));
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(q(points[i]));
    if (closed) path.lineTo(q(points.front()));
  } else {
    // The dashes as the previews cut them, each a subpath of one stroke.
    const std::vector<Point> pts(points.begin(), points.end());
    for (const DashPiece& d : dash_polyline(style, pts, closed, std::max(width, 1.0f))) {
      path.moveTo(q(d.from));
      path.lineTo(q(d.to));
    }
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(line_pen(c, width, opacity));
  p.drawPath(path);
}

void fill_ellipse(QPainter& p, Rgb c, Rect r, float opacity, float rotate) {
  p.save();
  const QRectF box = centred(p, r, rotate);
  const qreal rx = std::max(r.w / 2, 1.0f), ry = std::max(r.h / 2, 1.0f);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(c, opacity));
  p.drawEllipse(box.center(), rx, ry);
  p.restore();
}

void stroke_ellipse(QPainter& p, Rgb c, Rect r, float width, float opacity, float rotate) {
  p.save();
  const QRectF box = centred(p, r, rotate);
  const qreal rx = std::max(r.w / 2, 1.0f), ry = std::max(r.h / 2, 1.0f);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(qcolor(c, opacity), std::max(width, 1.0f)));
  p.drawEllipse(box.center(), rx, ry);
  p.restore();
}

void fill_rounded_rect(QPainter& p, Rgb c, Rect r, float round, float opacity, float rotate) {
  if (!(r.w > 0) || !(r.h > 0)) return;
  p.save();
  const QRectF box = centred(p, r, rotate);
  const float shorter = std::min(r.w, r.h);
  const float corner = std::min({round * shorter, r.w / 2, r.h / 2});
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(c, opacity));
  if (round * shorter > 0.25f) {
    p.drawRoundedRect(box, corner, corner);
  } else {
    p.drawRect(box);
  }
  p.restore();
}

void stroke_rounded_rect(QPainter& p, Rgb c, Rect r, float width, float opacity, float round,
                         OverlayStrokeStyle style, float rotate) {
  if (!(r.w > 0) || !(r.h > 0)) return;
  const float g = std::max(width, 1.0f);
  const float shorter = std::min(r.w, r.h);
  if (style != OverlayStrokeStyle::solid) {
    const float corner = std::min(shorter / 2, shorter * round);
    stroke_polyline(p, c, rounded_rect_outline(r, corner, rotate), true, g, opacity, style);
    return;
  }
  if (round > 0.005f || (std::isfinite(rotate) && std::fabs(rotate) > 0.05f)) {
    p.save();
    const QRectF box = centred(p, r, rotate);
    const float outer = std::min(std::max(shorter * round, 1.0f), shorter / 2);
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addRoundedRect(box, outer, outer);
    const QRectF inner = box.adjusted(g, g, -g, -g);
    if (inner.width() > 0.5 && inner.height() > 0.5) {
      const float inner_r = std::max(outer - g, 0.0f);
      ring.addRoundedRect(inner, inner_r, inner_r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(c, opacity));
    p.drawPath(ring);
    p.restore();
    return;
  }
  // Four bars, each blended on its own: the corners take the colour twice.
  for (Rect bar : {Rect{r.x, r.y, r.w, g}, Rect{r.x, r.y + r.h - g, r.w, g}, Rect{r.x, r.y, g, r.h},
                   Rect{r.x + r.w - g, r.y, g, r.h}})
    fill_rounded_rect(p, c, bar, 0, opacity, 0);
}

void fill_polygon(QPainter& p, Rgb c, std::span<const Point> points, float opacity) {
  if (points.size() < 3) return;
  QPolygonF poly;
  for (const Point& pt : points) poly << q(pt);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(c, opacity));
  p.drawPolygon(poly, Qt::OddEvenFill);
  p.restore();
}

void draw_arrow_head(QPainter& p, Rgb c, ArrowHead kind, Point t, Point d, float m, float o,
                     float opacity) {
  const Point n{-d[1], d[0]};
  auto at = [&](float along, float across) {
    return Point{t[0] - along * d[0] + across * n[0], t[1] - along * d[1] + across * n[1]};
  };
  switch (kind) {
    case ArrowHead::open:
    case ArrowHead::stick: {
      const float wing = kind == ArrowHead::open ? 0.5f : 0.38f;
      stroke_segment(p, c, t, at(m, wing * m), o, opacity);
      stroke_segment(p, c, t, at(m, -wing * m), o, opacity);
      break;
    }
    case ArrowHead::filled:
    case ArrowHead::both: {
      const Point tri[] = {t, at(m, 0.5f * m), at(m, -0.5f * m)};
      fill_polygon(p, c, tri, opacity);
      break;
    }
    case ArrowHead::diamond: {
      const Point quad[] = {t, at(0.7f * m, 0.5f * m), at(1.4f * m, 0), at(0.7f * m, -0.5f * m)};
      fill_polygon(p, c, quad, opacity);
      break;
    }
    case ArrowHead::circle: fill_disc(p, c, t, 1.6f * o, opacity); break;
    case ArrowHead::none:
    case ArrowHead::taper: break;
  }
}

std::vector<Point> trim_polyline_end(std::vector<Point> pts, float length) {
  if (pts.size() < 2 || !(length > 0)) return pts;
  float total = 0;
  for (std::size_t i = 1; i < pts.size(); ++i)
    total += std::hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
  const float keep = total - length;
  if (keep < 0.25f) return {pts.front()};
  std::vector<Point> out{pts.front()};
  float run = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const float seg = std::hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
    if (run + seg >= keep) {
      const float f = seg > 0 ? (keep - run) / seg : 0;
      out.push_back({pts[i - 1][0] + f * (pts[i][0] - pts[i - 1][0]),
                     pts[i - 1][1] + f * (pts[i][1] - pts[i - 1][1])});
      return out;
    }
    out.push_back(pts[i]);
    run += seg;
  }
  return out;
}

void blit_premultiplied(QPainter& p, const Bitmap& b, float x, float y, float opacity) {
  if (b.width == 0 || b.height == 0 || b.pixels.size() < std::size_t{b.width} * b.height * 4) return;
  const QImage image(b.pixels.data(), static_cast<int>(b.width), static_cast<int>(b.height),
                     static_cast<qsizetype>(b.width) * 4, QImage::Format_ARGB32_Premultiplied);
  p.save();
  p.setOpacity(std::clamp(opacity, 0.0f, 1.0f));
  p.drawImage(QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))), image);
  p.restore();
}

std::vector<Point> polygon_vertices(Rect r, int sides, float rotate) {
  const int n = std::clamp(sides, 3, 12);
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  const float rx = std::max(r.w / 2, 1.0f), ry = std::max(r.h / 2, 1.0f);
  const float a = turned(rotate) ? rotate * std::numbers::pi_v<float> / 180 : 0;
  const float ca = std::cos(a), sa = std::sin(a);
  std::vector<Point> out;
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / n * 2 * std::numbers::pi_v<float> - std::numbers::pi_v<float> / 2;
    const float dx = rx * std::cos(t), dy = ry * std::sin(t);
    out.push_back({cx + dx * ca - dy * sa, cy + dx * sa + dy * ca});
  }
  return out;
}

std::vector<Point> ellipse_outline(Rect r, float rotate) {
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  const float rx = std::max(r.w / 2, 1.0f), ry = std::max(r.h / 2, 1.0f);
  const float a = turned(rotate) ? rotate * std::numbers::pi_v<float> / 180 : 0;
  const float ca = std::cos(a), sa = std::sin(a);
  const float step = 1 / std::max(rx, ry);
  std::vector<Point> out;
  for (float t = 0; t < 2 * std::numbers::pi_v<float>; t += step) {
    const float dx = rx * std::cos(t), dy = ry * std::sin(t);
    out.push_back({cx + dx * ca - dy * sa, cy + dx * sa + dy * ca});
  }
  return out;
}

Point to_pixels(Point p, const Frame& f) { return {p[0] * float(f.w), p[1] * float(f.h)}; }

std::vector<Point> to_pixels(std::span<const Point> points, const Frame& f) {
  std::vector<Point> out;
  out.reserve(points.size());
  for (const Point& p : points) out.push_back(to_pixels(p, f));
  return out;
}

}  // namespace pivra::annotate
