#include "render/annotate/raster.h"

#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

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

QPen line_pen(Rgb c, float width, float opacity, OverlayStrokeStyle style) {
  const float w = std::max(width, 1.0f);
  QPen pen(qcolor(c, opacity), w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  if (style == OverlayStrokeStyle::solid) return pen;
  QList<qreal> pattern;
  if (style == OverlayStrokeStyle::dotted) {
    const float dot = std::max(0.55f * w, 1.6f);
    const float period = dot + std::max(std::max(1.6f * w, 5.0f) - dot, 1.0f);
    pattern = {dot / w, (period - dot) / w};
  } else {
    for (const auto& run : overlay::dash_pattern(style, w)) pattern.push_back(run.length / w);
  }
  pen.setDashPattern(pattern);
  return pen;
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
  QPolygonF poly;
  poly.reserve(static_cast<qsizetype>(points.size()) + 1);
  for (const Point& pt : points) poly << q(pt);
  if (closed) poly << q(points.front());
  p.setBrush(Qt::NoBrush);
  p.setPen(line_pen(c, width, opacity, style));
  p.drawPolyline(poly);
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
    p.save();
    const QRectF box = centred(p, r, rotate);
    const float corner = std::min(shorter / 2, shorter * round);
    p.setBrush(Qt::NoBrush);
    p.setPen(line_pen(c, g, opacity, style));
    if (corner < 0.5f) {
      p.drawRect(box);
    } else {
      p.drawRoundedRect(box, corner, corner);
    }
    p.restore();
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
