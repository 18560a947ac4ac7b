#pragma once
// A picture that changes often, shown in a child X window of a framework
// window and put to the X server straight from its pixels. A repaint through
// Qt's backing store pays, for every picture, the frame's rebuild, a clear,
// a round trip (Qt's shared-memory store waits for the server before it
// paints where it put last), and the flush; here a picture is drawn into
// shared memory kept for it and put in one request. The reply to a request
// sent after it, looked for (not awaited) at the next picture, says when
// the memory may be drawn again. The child answers its own exposures from
// that memory. The window's own paint still draws everything around it
// (and under it, unseen).
//
// A surface may also be a window of its own on the screen, for a panel that
// is only looked at: no framework window under it at all, so none of its
// creation, properties, painting and events, and (of the screen's depth,
// cut to its outline) nothing for the X server to blend at each picture.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "gui/geometry.h"

class QPainter;

namespace pivra::gui {
class Window;
}

namespace pivra::x11_win {

class PictureSurface {
 public:
  // Paints the picture, in points, the area's top-left at (0, 0).
  using Paint = std::function<void(QPainter&)>;

  // Over `area` (window points) of the window; nothing off X11, off the UI
  // thread, before the window has its X window, without shared memory with
  // the X server, or when its pixels are not 32-bit BGRA or BGRX in memory.
  // Not mapped until the first `show`.
  static std::unique_ptr<PictureSurface> over(gui::Window& window, gui::Bounds area);

  // A window of its own at `bounds` (screen points), past the window
  // manager, above what was mapped before it, and letting the pointer
  // through; cut to a rounded outline of `radius` points. It carries
  // `title`, the role `role` and the capture verdict `captured`. Nothing
  // off X11, off the UI thread or without shared memory, as above.
  struct OnScreen {
    gui::Bounds bounds;
    double scale = 1;  // device pixels a point
    std::string title, role;
    float radius = 0;
    bool captured = false;
  };
  static std::unique_ptr<PictureSurface> on_screen(const OnScreen& where);
  // The pixel rows of the outline `on_screen` cuts: per row, the first
  // column inside it and the number of columns.
  struct Span {
    std::int32_t x = 0, width = 0;
  };
  static std::vector<Span> outline(std::int32_t width, std::int32_t height, std::int32_t radius);
  // The surface's X window.
  std::uint32_t window_id() const;
  ~PictureSurface();
  PictureSurface(const PictureSurface&) = delete;
  PictureSurface& operator=(const PictureSurface&) = delete;

  // Draws the picture over the last one and shows it (mapping the child the
  // first time): `paint` covers every pixel it does not mean to keep.
  void show(const Paint& paint);
  // The same, with the picture written straight into the pixels (device
  // pixels, in their format) rather than painted: a plain copy costs less
  // than the painter's setup and blending.
  using Write = std::function<void(QImage& pixels)>;
  void show_written(const Write& write);
  // False once the window's X window is not the one the child was made in
  // (Qt made a new one): the child went with the old one.
  bool sits_on(gui::Window& window) const;
  // The pixels last shown, in device pixels.
  const QImage& pixels() const { return pixels_; }
  // PutImage requests sent, for every picture and every exposure answered.
  std::uint64_t puts() const { return puts_; }

  struct Native;  // the X side, in the source
 private:
  struct Made {};  // only `over` makes one

 public:
  PictureSurface(Made, std::unique_ptr<Native> native, QImage pixels);

 private:
  // The rest of a surface once its window is asked for: its GC, its pixels
  // over the shared memory, and its event filter.
  static std::unique_ptr<PictureSurface> made(std::unique_ptr<Native> native, int width, int height,
                                              QImage::Format format, double scale);
  // Puts rows of the pixels; the request's sequence number.
  std::uint16_t put_rows(std::int32_t y, std::int32_t height);
  void exposed(std::int32_t y, std::int32_t height, std::uint16_t sequence);

  std::unique_ptr<Native> native_;  // declared first: the pixels lie in its memory
  QImage pixels_;  // over the shared memory
  bool mapped_ = false;
  // The request after the last put, whose reply is not taken yet.
  std::optional<unsigned int> fence_;
  std::uint16_t whole_put_ = 0;  // sequence number
  std::uint64_t puts_ = 0;
};

}  // namespace pivra::x11_win
