#pragma once
// Drawing: images as elements show them, and the painter that canvas
// closures receive.

#include <QColor>
#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/geometry.h"
#include "gui/style.h"

class QPainter;

namespace pivra::gui {

// The colour as Qt takes it, its alpha kept within 0..1.
QColor qcolor(Rgba c);

// A decoded image an element can draw, shared by reference counting.
struct RenderImage {
  std::uint64_t id = 0;  // from one process-wide counter
  QImage image;
  // 8-bit BGRA pixels, width * height * 4 bytes (copied).
  static std::shared_ptr<const RenderImage> from_bgra(int width, int height, const std::uint8_t* pixels);
  // The same pixels taken over without a copy (at least width * height * 4
  // bytes; fewer give an empty image).
  static std::shared_ptr<const RenderImage> from_bgra(int width, int height, std::vector<std::uint8_t>&& pixels);
  static std::shared_ptr<const RenderImage> from_qimage(QImage image);
};

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

// A polyline or closed polygon in window coordinates.
struct Path {
  std::vector<Point> points;
  bool closed = false;
  Path& move_to(Point p) {
    points.clear();
    points.push_back(p);
    return *this;
  }
  Path& line_to(Point p) {
    points.push_back(p);
    return *this;
  }
  Path& close() {
    closed = true;
    return *this;
  }
};

struct Stroke {
  float width = 1;
  Rgba color = black();
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
};

// A filled rectangle with corner radii and an optional border.
struct Quad {
  Bounds bounds;
  Rgba background;
  Corners radius{};
  float border_width = 0;
  Rgba border_color{};
};

class CanvasPainter {
 public:
  explicit CanvasPainter(QPainter& p) : painter_(p) {}
  void fill_quad(const Quad& quad);
  void stroke_path(const Path& path, const Stroke& stroke);
  void fill_path(const Path& path, Rgba color);
  void draw_image(const RenderImage& image, Bounds into, ObjectFit fit = ObjectFit::Fill, Corners radius = {});
  QPainter& qt() { return painter_; }

 private:
  QPainter& painter_;
};

// Where image fits a box: contain letterboxes, cover crops, fill stretches.
Bounds fit_image(Size image, Bounds box, ObjectFit fit);

}  // namespace pivra::gui
