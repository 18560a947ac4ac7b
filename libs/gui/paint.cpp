#include "gui/paint.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QSvgRenderer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "gui/paint_counts.h"
#include "gui/resources.h"
#include "gui/text.h"
#include "gui/tree.h"

namespace pivra::gui {

QColor qcolor(Rgba c) { return QColor::fromRgbF(c.r, c.g, c.b, std::clamp(c.a, 0.f, 1.f)); }

namespace {
std::atomic<std::uint64_t> g_image_ids{1};
std::atomic<std::uint64_t> g_rounded_paths{0};
}  // namespace

std::uint64_t rounded_paths_painted() { return g_rounded_paths.load(std::memory_order_relaxed); }

namespace {

QRectF qrect(const Bounds& b) { return QRectF(b.origin.x, b.origin.y, b.size.width, b.size.height); }

// A rounded rectangle with per-corner radii; 9999 (a pill) clamps to half the side.
QPainterPath rounded_path(const Bounds& b, Corners r) {
  QPainterPath path;
  float limit = std::min(b.size.width, b.size.height) / 2;
  float tl = std::min(r.top_left, limit), tr = std::min(r.top_right, limit);
  float br = std::min(r.bottom_right, limit), bl = std::min(r.bottom_left, limit);
  QRectF q = qrect(b);
  if (tl <= 0 && tr <= 0 && br <= 0 && bl <= 0) {
    path.addRect(q);
    return path;
  }
  path.moveTo(q.left() + tl, q.top());
  path.lineTo(q.right() - tr, q.top());
  if (tr > 0) path.arcTo(q.right() - 2 * tr, q.top(), 2 * tr, 2 * tr, 90, -90);
  path.lineTo(q.right(), q.bottom() - br);
  if (br > 0) path.arcTo(q.right() - 2 * br, q.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
  path.lineTo(q.left() + bl, q.bottom());
  if (bl > 0) path.arcTo(q.left(), q.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  path.lineTo(q.left(), q.top() + tl);
  if (tl > 0) path.arcTo(q.left(), q.top(), 2 * tl, 2 * tl, 180, -90);
  path.closeSubpath();
  return path;
}

Bounds inset(const Bounds& b, float l, float t, float r, float bo) {
  return {{b.origin.x + l, b.origin.y + t}, {std::max(0.f, b.size.width - l - r), std::max(0.f, b.size.height - t - bo)}};
}

Corners shrink(Corners c, float d) {
  return {std::max(0.f, c.top_left - d), std::max(0.f, c.top_right - d), std::max(0.f, c.bottom_right - d),
          std::max(0.f, c.bottom_left - d)};
}
Corners grow(Corners c, float d) {
  auto g = [d](float v) { return v > 0 ? v + d : 0.f; };
  return {g(c.top_left), g(c.top_right), g(c.bottom_right), g(c.bottom_left)};
}

// Blur is drawn as a few expanding layers of falling alpha: cheap and close
// enough at the small radii the windows use.
void paint_shadow(QPainter& p, const Bounds& b, Corners radius, const BoxShadow& s) {
  if (!s.color.visible()) return;
  Bounds base = inset(b, -s.spread, -s.spread, -s.spread, -s.spread);
  base.origin = base.origin + s.offset;
  int steps = s.blur <= 0 ? 1 : std::clamp(static_cast<int>(std::ceil(s.blur / 2)), 2, 8);
  p.setPen(Qt::NoPen);
  for (int i = steps; i >= 1; --i) {
    float d = s.blur <= 0 ? 0 : s.blur * static_cast<float>(i) / static_cast<float>(steps) - s.blur / 2;
    Bounds layer = inset(base, -d, -d, -d, -d);
    Rgba c = s.color;
    c.a = s.color.a / static_cast<float>(steps);
    p.setBrush(qcolor(c));
    p.drawPath(rounded_path(layer, d > 0 ? grow(radius, d) : shrink(radius, -d)));
  }
}

void fill_rounded(QPainter& p, const QRectF& r, Corners radius, const Style& s) {
  const auto& bw = s.border_widths;
  bool has_bg = s.background && s.background->visible();
  bool has_border = s.border_color.visible() && (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0);
  Bounds b{{float(r.x()), float(r.y())}, {float(r.width()), float(r.height())}};
  QPainterPath outer = rounded_path(b, radius);
  if (has_bg) p.fillPath(outer, qcolor(*s.background));
  if (!has_border) return;
  Bounds in = inset(b, bw.left, bw.top, bw.right, bw.bottom);
  QPainterPath ring = outer;
  ring.addPath(rounded_path(in, shrink(radius, std::max({bw.top, bw.right, bw.bottom, bw.left}))));
  ring.setFillRule(Qt::OddEvenFill);
  p.fillPath(ring, qcolor(s.border_color));
}

// Whether `clip` lies where a rounded box paints its background colour and
// nothing else: inside its border and clear of the border's rounded inner
// edge (its corners shrunk by the widest side, as the border is drawn), with
// a pixel to spare for their anti-aliasing. A rectangle inside the straight
// edges meets a corner's curve, if at all, with its own corner on that side.
bool inside_plain_interior(const QRectF& box, Corners radius, const Edges<float>& border, const QRectF& clip) {
  const double in_left = box.left() + border.left, in_right = box.right() - border.right;
  const double in_top = box.top() + border.top, in_bottom = box.bottom() - border.bottom;
  if (clip.left() < in_left || clip.right() > in_right || clip.top() < in_top || clip.bottom() > in_bottom)
    return false;
  const Corners inner = shrink(radius, std::max({border.top, border.right, border.bottom, border.left}));
  struct Corner {
    double r, x, y;        // the curve's radius; the clip's corner on its side
    double edge_x, edge_y;  // the straight edges the curve joins
    bool left, top;
  };
  const Corner corners[] = {
      {inner.top_left, clip.left(), clip.top(), in_left, in_top, true, true},
      {inner.top_right, clip.right(), clip.top(), in_right, in_top, false, true},
      {inner.bottom_right, clip.right(), clip.bottom(), in_right, in_bottom, false, false},
      {inner.bottom_left, clip.left(), clip.bottom(), in_left, in_bottom, true, false},
  };
  for (const Corner& c : corners) {
    // From the curve's centre towards the box's corner.
    const double dx = c.left ? c.edge_x + c.r - c.x : c.x - (c.edge_x - c.r);
    const double dy = c.top ? c.edge_y + c.r - c.y : c.y - (c.edge_y - c.r);
    if (dx > 0 && dy > 0 && std::hypot(dx, dy) > c.r - 1) return false;
  }
  return true;
}

// Whether `clip` keeps out of a rounded box's four corner squares (a pixel
// to spare): there the box paints as a square one does.
bool clear_of_corners(const QRectF& box, Corners radius, const QRectF& clip) {
  const auto meets = [&](double l, double t, double r) {
    return r > 0 && QRectF(l, t, r + 1, r + 1).intersects(clip);
  };
  return !meets(box.left(), box.top(), radius.top_left) &&
         !meets(box.right() - radius.top_right - 1, box.top(), radius.top_right) &&
         !meets(box.right() - radius.bottom_right - 1, box.bottom() - radius.bottom_right - 1, radius.bottom_right) &&
         !meets(box.left(), box.bottom() - radius.bottom_left - 1, radius.bottom_left);
}

// What of a box its own paint covers opaquely, whole pixels only: the box
// (within its border where the border lets light through) less its corner
// squares, a pixel to spare for the anti-aliasing. Nothing without an
// opaque background.
QRegion opaque_part(const QRectF& box, Corners radius, const Style& s, bool has_bg, bool has_border) {
  if (!has_bg || s.background->a < 1) return {};
  QRectF in = box;
  Corners c = radius;
  if (has_border && s.border_color.a < 1) {
    const auto& bw = s.border_widths;
    in = box.adjusted(bw.left, bw.top, -bw.right, -bw.bottom);
    c = shrink(radius, std::max({bw.top, bw.right, bw.bottom, bw.left}));
  }
  const auto whole = [](const QRectF& f) {
    const QPoint tl(int(std::ceil(f.left())), int(std::ceil(f.top())));
    const QPoint br(int(std::floor(f.right())), int(std::floor(f.bottom())));
    return br.x() > tl.x() && br.y() > tl.y() ? QRegion(QRect(tl, QSize(br.x() - tl.x(), br.y() - tl.y()))) : QRegion();
  };
  const double left = std::max(c.top_left, c.bottom_left) + 1, right = std::max(c.top_right, c.bottom_right) + 1;
  const double top = std::max(c.top_left, c.top_right) + 1, bottom = std::max(c.bottom_left, c.bottom_right) + 1;
  return whole(in.adjusted(left, 1, -right, -1)) | whole(in.adjusted(1, top, -1, -bottom));
}

// The part of a repaint over `box` (in the painter's coordinates), in those
// coordinates: its bounding rectangle, empty when the repaint keeps clear.
QRectF part_over(const QRegion& only, const QTransform& to_window, const QRectF& box) {
  const QRegion over = only.intersected(to_window.mapRect(box).toAlignedRect());
  return over.isEmpty() ? QRectF() : to_window.inverted().mapRect(QRectF(over.boundingRect()));
}

// Where a box's shadows reach (a pixel over for their anti-aliasing); the
// box itself without any.
QRectF shadow_reach(const QRectF& box, const Style& s) {
  QRectF reach = box;
  for (const BoxShadow& sh : s.shadows) {
    if (!sh.color.visible()) continue;
    const qreal d = std::max(0.f, sh.spread) + std::max(0.f, sh.blur) + 1;
    reach |= box.adjusted(-d, -d, d, d).translated(sh.offset.x, sh.offset.y);
  }
  return reach;
}

// Boxes are snapped to device pixels. Square ones are plain rect fills;
// rounded ones of moderate size come from the sprite cache, since rasterising
// anti-aliased paths is the dominant cost of a frame. A repaint clipped to
// a rounded box's plain interior (a picture redrawn inside a panel) fills
// the colour alone: the same pixels, without the sprite's blend or its key.
void paint_box(QPainter& p, const Node& n, PaintResources& res, const QRegion* only) {
  const Style& s = n.style;
  const auto& bw = s.border_widths;
  bool has_bg = s.background && s.background->visible();
  bool has_border = s.border_color.visible() && (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0);
  float scale = res.device_scale > 0 ? res.device_scale : 1;
  auto snap = [scale](float v) { return on_device_pixels(v, scale); };
  QRectF r(QPointF(snap(n.bounds.left()), snap(n.bounds.top())), QPointF(snap(n.bounds.right()), snap(n.bounds.bottom())));
  float limit = static_cast<float>(std::min(r.width(), r.height())) / 2;
  Corners radius{std::min(s.radius.top_left, limit), std::min(s.radius.top_right, limit),
                 std::min(s.radius.bottom_right, limit), std::min(s.radius.bottom_left, limit)};
  // The clip is in window coordinates; the box in those of its (moved) layer.
  const QTransform& to_window = p.worldTransform();
  const bool clipped = only && p.opacity() >= 1 && to_window.type() <= QTransform::TxTranslate;
  // What is repainted elsewhere in the window (the playhead's strip down
  // the timeline, in the same frame as the stage's picture) has nothing to
  // do with how the box paints here: it goes by the part of the repaint over
  // itself, and for its shadows by the part over their reach.
  const QRectF clip = clipped ? part_over(*only, to_window, r) : QRectF();
  const QRectF over_shadows = clipped ? part_over(*only, to_window, shadow_reach(r, s)) : QRectF();
  const bool plain_interior = clipped && inside_plain_interior(r, radius, bw, clip);
  // A repaint that keeps out of the corners (a strip along an edge) sees
  // the box as a square one paints it.
  const bool square_here = clipped && clear_of_corners(r, radius, clip);
  // Its shadows lie beneath it: a repaint inside an opaque box (the
  // playhead's strip on the timeline's card) sees none of them, and drawing
  // them is most of what it would cost.
  const bool opaque_border = !has_border || s.border_color.a >= 1;
  const bool hides_shadows =
      clipped && (over_shadows.isEmpty() ||
                  (has_bg && s.background->a >= 1 &&
                   (inside_plain_interior(r, radius, bw, over_shadows) ||
                    (clear_of_corners(r, radius, over_shadows) && opaque_border && r.contains(over_shadows)))));
  if (!hides_shadows && !s.shadows.empty()) {
    // Only where the repaint meets them and the box does not cover them:
    // each layer is a path as tall as the box, and a clip as tall (the
    // playhead's strip down the timeline's card) has Qt's raster engine
    // share every layer's rows out to its thread pool, for the few pixels
    // at the card's edge that show.
    QRegion shown;
    if (clipped) {
      const QPoint by(int(to_window.dx()), int(to_window.dy()));
      shown = only->intersected(shadow_reach(r, s).toAlignedRect().translated(by)).subtracted(
          opaque_part(r, radius, s, has_bg, has_border).translated(by));
      shown.translate(-by);
    }
    if (!clipped || !shown.isEmpty()) {
      p.save();
      if (clipped) p.setClipRegion(shown, Qt::IntersectClip);
      for (const auto& shadow : s.shadows) paint_shadow(p, n.bounds, s.radius, shadow);
      p.restore();
    }
  }
  if (!has_bg && !has_border) return;
  // The repaint meets its shadows alone.
  if (clipped && clip.isEmpty()) return;
  if (!s.radius.any() || square_here) {
    // Pixel-aligned fills need no anti-aliasing, and skip its rasteriser.
    bool aa = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (has_bg) p.fillRect(r, qcolor(*s.background));
    if (has_border) {
      QColor c = qcolor(s.border_color);
      p.fillRect(QRectF(r.left(), r.top(), r.width(), bw.top), c);
      p.fillRect(QRectF(r.left(), r.bottom() - bw.bottom, r.width(), bw.bottom), c);
      p.fillRect(QRectF(r.left(), r.top() + bw.top, bw.left, r.height() - bw.top - bw.bottom), c);
      p.fillRect(QRectF(r.right() - bw.right, r.top() + bw.top, bw.right, r.height() - bw.top - bw.bottom), c);
    }
    p.setRenderHint(QPainter::Antialiasing, aa);
    return;
  }
  int dw = static_cast<int>(std::lround(r.width() * scale)), dh = static_cast<int>(std::lround(r.height() * scale));
  if (dw <= 0 || dh <= 0) return;
  // Faded, a colour fill and an image blend round differently: the sprite then.
  if (plain_interior) {
    if (!has_bg) return;
    bool aa = p.testRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, qcolor(*s.background));
    p.setRenderHint(QPainter::Antialiasing, aa);
    return;
  }
  if (dw * dh > 512 * 512) {
    g_rounded_paths.fetch_add(1, std::memory_order_relaxed);
    fill_rounded(p, r, radius, s);
    return;
  }
  auto rgba8 = [](std::optional<Rgba> c) {
    if (!c) return 0u;
    return (unsigned(c->r * 255) << 24) | (unsigned(c->g * 255) << 16) | (unsigned(c->b * 255) << 8) | unsigned(c->a * 255);
  };
  std::string key = fmt::format("{}x{}@{}|{},{},{},{}|{:x}|{:x}|{},{},{},{}", dw, dh, scale, radius.top_left, radius.top_right,
                                radius.bottom_right, radius.bottom_left, rgba8(s.background),
                                has_border ? rgba8(s.border_color) : 0u, bw.top, bw.right, bw.bottom, bw.left);
  const QImage* sprite = res.box_sprite(key, dw, dh, [&](QPainter& sp) {
    sp.scale(scale, scale);
    fill_rounded(sp, QRectF(0, 0, r.width(), r.height()), radius, s);
  });
  if (sprite) p.drawImage(r, *sprite);
}
}  // namespace

std::shared_ptr<const RenderImage> RenderImage::from_bgra(int width, int height, const std::uint8_t* pixels) {
  // Format_ARGB32 is BGRA in memory on little-endian machines.
  QImage image(pixels, width, height, width * 4, QImage::Format_ARGB32);
  return from_qimage(image.copy());
}

std::shared_ptr<const RenderImage> RenderImage::from_bgra(int width, int height, std::vector<std::uint8_t>&& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() < std::size_t(width) * std::size_t(height) * 4) return from_qimage(QImage());
  // The image reads the vector's own buffer and frees it with the last copy of the image.
  auto held = std::make_unique<std::vector<std::uint8_t>>(std::move(pixels));
  QImage image(held->data(), width, height, width * 4, QImage::Format_ARGB32,
               [](void* p) { std::unique_ptr<std::vector<std::uint8_t>>(static_cast<std::vector<std::uint8_t>*>(p)); },
               held.get());
  (void)held.release();  // the image's now
  return from_qimage(std::move(image));
}

std::shared_ptr<const RenderImage> RenderImage::from_qimage(QImage image) {
  auto r = std::make_shared<RenderImage>();
  r->id = g_image_ids++;
  r->image = std::move(image);
  return r;
}

Bounds fit_image(Size image, Bounds box, ObjectFit fit) {
  if (fit == ObjectFit::Fill || image.width <= 0 || image.height <= 0) return box;
  float sx = box.size.width / image.width, sy = box.size.height / image.height;
  float scale = fit == ObjectFit::Contain ? std::min(sx, sy) : std::max(sx, sy);
  Size s{image.width * scale, image.height * scale};
  return {{box.origin.x + (box.size.width - s.width) / 2, box.origin.y + (box.size.height - s.height) / 2}, s};
}

void CanvasPainter::fill_quad(const Quad& q) {
  QPainterPath path = rounded_path(q.bounds, q.radius);
  if (q.background.visible()) painter_.fillPath(path, qcolor(q.background));
  if (q.border_width > 0 && q.border_color.visible()) {
    Bounds in = inset(q.bounds, q.border_width, q.border_width, q.border_width, q.border_width);
    painter_.fillPath(path.subtracted(rounded_path(in, shrink(q.radius, q.border_width))), qcolor(q.border_color));
  }
}

namespace {
QPainterPath to_qpath(const Path& path) {
  QPainterPath p;
  if (path.points.empty()) return p;
  p.moveTo(path.points[0].x, path.points[0].y);
  for (std::size_t i = 1; i < path.points.size(); ++i) p.lineTo(path.points[i].x, path.points[i].y);
  if (path.closed) p.closeSubpath();
  return p;
}
}  // namespace

void CanvasPainter::stroke_path(const Path& path, const Stroke& stroke) {
  QPen pen(qcolor(stroke.color), stroke.width);
  pen.setCapStyle(stroke.cap == LineCap::Round ? Qt::RoundCap : stroke.cap == LineCap::Square ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(stroke.join == LineJoin::Round ? Qt::RoundJoin : stroke.join == LineJoin::Bevel ? Qt::BevelJoin : Qt::MiterJoin);
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPath(to_qpath(path));
  painter_.restore();
}

void CanvasPainter::fill_path(const Path& path, Rgba color) {
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.fillPath(to_qpath(path), qcolor(color));
  painter_.restore();
}

void CanvasPainter::draw_image(const RenderImage& image, Bounds into, ObjectFit fit, Corners radius) {
  Bounds target = fit_image({float(image.image.width()), float(image.image.height())}, into, fit);
  painter_.save();
  painter_.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip = rounded_path(into, radius);
  painter_.setClipPath(clip, Qt::IntersectClip);
  painter_.drawImage(qrect(target), image.image);
  painter_.restore();
}

std::optional<QByteArray> default_asset_source(std::string_view path) {
  QFile file(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

namespace {
AssetSource& current_asset_source() {
  static AssetSource source = default_asset_source;
  return source;
}
}  // namespace

void set_asset_source(AssetSource assets) { current_asset_source() = std::move(assets); }
const AssetSource& asset_source() { return current_asset_source(); }

const QImage* PaintResources::icon(const std::string& path, Size size, Rgba color, float scale) {
  int w = static_cast<int>(std::lround(size.width * scale)), h = static_cast<int>(std::lround(size.height * scale));
  if (w <= 0 || h <= 0) return nullptr;
  std::string key = fmt::format("{}|{}x{}|{:08x}", path, w, h,
                                (unsigned(color.r * 255) << 24) | (unsigned(color.g * 255) << 16) |
                                    (unsigned(color.b * 255) << 8) | unsigned(color.a * 255));
  if (auto it = sprites_.find(key); it != sprites_.end()) return it->second.isNull() ? nullptr : &it->second;
  QImage sprite;
  if (auto bytes = assets_(path)) {
    QSvgRenderer renderer(*bytes);
    if (renderer.isValid()) {
      sprite = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
      sprite.fill(Qt::transparent);
      QPainter p(&sprite);
      p.setRenderHint(QPainter::Antialiasing);
      renderer.render(&p, QRectF(0, 0, w, h));
      // Single-colour icons: keep the shape, take the colour of the text.
      p.setCompositionMode(QPainter::CompositionMode_SourceIn);
      p.fillRect(QRectF(0, 0, w, h), qcolor(color));
    }
  }
  if (sprites_.size() > 512) sprites_.clear();
  auto [it, _] = sprites_.emplace(std::move(key), std::move(sprite));
  return it->second.isNull() ? nullptr : &it->second;
}

const QImage* PaintResources::box_sprite(const std::string& key, int width, int height,
                                         const std::function<void(QPainter&)>& draw) {
  if (auto it = boxes_.find(key); it != boxes_.end()) return &it->second;
  if (boxes_.size() > 1024) boxes_.clear();
  QImage sprite(width, height, QImage::Format_ARGB32_Premultiplied);
  sprite.fill(Qt::transparent);
  {
    QPainter p(&sprite);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
  }
  return &boxes_.emplace(key, std::move(sprite)).first->second;
}

const QImage* PaintResources::image_file(const std::string& path) {
  auto it = images_.find(path);
  if (it == images_.end()) {
    QImage image(QString::fromStdString(path));
    it = images_.emplace(path, image.isNull() ? std::nullopt : std::optional<QImage>(std::move(image))).first;
  }
  return it->second ? &*it->second : nullptr;
}

namespace {

struct Painter {
  QPainter& p;
  PaintResources& res;
  const QRegion* only = nullptr;  // set: what lies wholly outside is skipped
  std::uint32_t hidden_below = 0;  // nodes before this in the paint order are covered: not painted

  bool outside(const Bounds& b) const {
    if (!only) return false;
    if (b.size.width <= 0 || b.size.height <= 0) return true;
    const int l = int(std::floor(b.left())), t = int(std::floor(b.top()));
    return !only->intersects(QRect(l, t, int(std::ceil(b.right())) - l, int(std::ceil(b.bottom())) - t));
  }

  void paint(const Node& n) {
    const Style& s = n.style;
    if (s.display == Display::None) return;
    if (!s.visible) return;
    if (outside(n.subtree_extent) || n.paint_end <= hidden_below) return;
    p.save();
    if (n.paint_offset.x != 0 || n.paint_offset.y != 0) p.translate(n.paint_offset.x, n.paint_offset.y);
    p.setOpacity(p.opacity() * s.opacity * n.paint_opacity);
    if (n.paint_index >= hidden_below && !outside(n.paint_extent)) paint_own(n);
    bool clips = s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible;
    if (clips) {
      // Away from its corners a rounded clip on whole pixels cuts as its rectangle does.
      const auto whole = [](float v) { return std::floor(v) == v; };
      const bool aligned = whole(n.bounds.left()) && whole(n.bounds.top()) && whole(n.bounds.right()) &&
                           whole(n.bounds.bottom()) && p.worldTransform().dx() == std::floor(p.worldTransform().dx()) &&
                           p.worldTransform().dy() == std::floor(p.worldTransform().dy());
      // What it clips is the part of the repaint over it.
      const bool square = !s.radius.any() || (only && aligned && p.worldTransform().type() <= QTransform::TxTranslate &&
                                              clear_of_corners(qrect(n.bounds), s.radius,
                                                               part_over(*only, p.worldTransform(), qrect(n.bounds))));
      if (square) p.setClipRect(qrect(n.bounds), Qt::IntersectClip);
      else {
        g_rounded_paths.fetch_add(1, std::memory_order_relaxed);
        p.setClipPath(rounded_path(n.bounds, s.radius), Qt::IntersectClip);
      }
    }
    for (auto& c : n.children)
      if (!c->deferred_priority) paint(*c);
    p.restore();
  }

  void paint_own(const Node& n) {
    const Style& s = n.style;
    paint_box(p, n, res, only);
    Box content = content_box(n);
    switch (n.kind) {
      case NodeKind::Text:
        if (n.text_layout) {
          bool clip = s.overflow_x != Overflow::Visible;
          if (clip) {
            p.save();
            p.setClipRect(qrect(n.bounds), Qt::IntersectClip);
          }
          const TextHooks* hooks = n.text_hooks.get();
          CanvasPainter cp(p);
          if (hooks && hooks->under) hooks->under(*n.text_layout, cp);
          n.text_layout->paint(p, n.text_style.color);
          if (hooks && hooks->over) hooks->over(*n.text_layout, cp);
          if (clip) p.restore();
        }
        break;
      case NodeKind::Svg:
        if (const QImage* sprite = res.icon(n.text, content.size, n.text_style.color, res.device_scale))
          p.drawImage(qrect(content), *sprite);
        break;
      case NodeKind::Img: {
        const QImage* image = n.image ? &n.image->image : res.image_file(n.text);
        if (image) {
          p.save();
          p.setRenderHint(QPainter::SmoothPixmapTransform);
          p.setClipPath(rounded_path(n.bounds, s.radius), Qt::IntersectClip);
          p.drawImage(qrect(fit_image({float(image->width()), float(image->height())}, content, n.fit)), *image);
          p.restore();
        }
        break;
      }
      case NodeKind::Canvas:
        if (n.paint) {
          CanvasPainter cp(p);
          p.save();
          // A keyed canvas keeps to the reach it declares.
          if (n.canvas_paint) {
            const float d = n.canvas_paint->overdraw;
            p.setClipRect(qrect(inset(n.bounds, -d, -d, -d, -d)), Qt::IntersectClip);
          }
          n.paint(n.bounds, cp);
          p.restore();
        }
        break;
      case NodeKind::Div:
      case NodeKind::UniformList: break;
    }
  }

  using Box = Bounds;
  static Bounds content_box(const Node& n) {
    const Style& s = n.style;
    auto px = [&](const Length& l) { return l.resolve(n.bounds.size.width).value_or(0); };
    return inset(n.bounds, px(s.padding.left) + s.border_widths.left, px(s.padding.top) + s.border_widths.top,
                 px(s.padding.right) + s.border_widths.right, px(s.padding.bottom) + s.border_widths.bottom);
  }
};

}  // namespace

void Tree::paint(QPainter& painter, PaintResources& resources) const {
  if (!root_) return;
  Painter p{painter, resources};
  painter.setRenderHint(QPainter::Antialiasing);
  p.paint(*root_);
  for (Node* d : deferred_) p.paint(*d);
}

void Tree::paint(QPainter& painter, PaintResources& resources, const QRegion& region) const {
  if (!root_ || region.isEmpty()) return;
  // Clipped to one rectangle, the raster engine blits images and fills boxes
  // directly; clipped to several, every fill goes through spans, which Qt
  // hands out to its thread pool (a thread woken per few dozen lines). The
  // rectangles of a region do not overlap, so painting them one at a time
  // gives the same pixels; past a few, the walks (and the canvases met in
  // more than one rectangle, whose closures run once for each) would cost more.
  constexpr int kRectsOneByOne = 8;
  auto paint_inside = [&](const QRegion& clip, std::uint32_t hidden_below) {
    Painter p{painter, resources, &clip, hidden_below};
    painter.save();
    painter.setClipRegion(clip, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    p.paint(*root_);
    for (Node* d : deferred_) p.paint(*d);
    painter.restore();
  };
  if (region.rectCount() > kRectsOneByOne) {
    paint_inside(region, 0);
    return;
  }
  // Where an opaque node covers a rectangle, what lies beneath it there is
  // not painted (the panels and wells under a played picture): only what it
  // leaves uncovered is painted whole.
  std::vector<std::pair<QRect, std::uint32_t>> covers;
  for (const PaintRecord& r : painted_) {
    const Node& n = *r.node;
    if (!n.opaque || r.opacity < 1 || r.offset != Point{}) continue;
    // Its whole pixels inside the clips above it, clear of their rounded corners.
    Bounds shown = n.bounds.intersect(n.paint_extent);
    for (const Node* a = n.parent; a && r.rounded_clip; a = a->parent) {
      const Style& as = a->style;
      if ((as.overflow_x == Overflow::Visible && as.overflow_y == Overflow::Visible) || !as.radius.any()) continue;
      const float rr = std::max({as.radius.top_left, as.radius.top_right, as.radius.bottom_right, as.radius.bottom_left}) + 1;
      const Bounds& b = a->bounds;
      const Bounds across = shown.intersect(inset(b, rr, 0, rr, 0)), down = shown.intersect(inset(b, 0, rr, 0, rr));
      const bool in_corner = shown.left() < b.left() + rr || shown.right() > b.right() - rr;
      const bool in_corner_v = shown.top() < b.top() + rr || shown.bottom() > b.bottom() - rr;
      if (in_corner && in_corner_v)
        shown = across.size.width * across.size.height >= down.size.width * down.size.height ? across : down;
    }
    const int l = int(std::ceil(shown.left())), t = int(std::ceil(shown.top()));
    const QRect px(l, t, int(std::floor(shown.right())) - l, int(std::floor(shown.bottom())) - t);
    if (px.width() > 0 && px.height() > 0) covers.emplace_back(px, n.paint_index);
  }
  for (const QRect& r : region) {
    const auto top = std::find_if(covers.rbegin(), covers.rend(), [&](const auto& c) { return c.first.intersects(r); });
    if (top == covers.rend()) {
      paint_inside(QRegion(r), 0);
      continue;
    }
    const QRect inside = r.intersected(top->first);
    paint_inside(QRegion(inside), top->second);
    const QRegion rest = QRegion(r).subtracted(QRegion(inside));
    for (const QRect& band : rest) paint_inside(QRegion(band), 0);
  }
}

}  // namespace pivra::gui
