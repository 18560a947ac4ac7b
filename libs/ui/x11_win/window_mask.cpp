#include "ui/x11_win/window_mask.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "ui/x11_win/frozen_desktop.h"
#include "ui/x11_win/sway_ipc.h"

namespace pivra::x11_win {

void cut_window_to(gui::Window& window, const std::vector<gui::Bounds>& shapes, float radius) {
  QWidget* widget = window.qt_widget();
  if (!widget) return;
  QRegion region;
  for (const gui::Bounds& b : shapes) {
    const QRect rect(int(b.origin.x), int(b.origin.y), int(b.size.width + 0.5f), int(b.size.height + 0.5f));
    const float r = std::min({radius, b.size.width / 2, b.size.height / 2});
    if (r < 1) {
      region += rect;
      continue;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), r, r);
    region += QRegion(path.toFillPolygon().toPolygon());
  }
  if (widget->mask() != region) widget->setMask(region);
}

void cut_to_without_compositor(gui::Window& window, const std::vector<gui::Bounds>& shapes, float radius) {
  QWidget* widget = window.qt_widget();
  if (!widget) return;
  // What the cut was last decided for, kept on the widget itself.
  static constexpr char kDecidedFor[] = "pivra_cut_for";
  QString key = QString::asprintf("%dx%d r%g", widget->width(), widget->height(), double(radius));
  for (const gui::Bounds& b : shapes)
    key += QString::asprintf(" %g,%g,%g,%g", double(b.origin.x), double(b.origin.y), double(b.size.width),
                             double(b.size.height));
  if (widget->property(kDecidedFor).toString() == key) return;
  widget->setProperty(kDecidedFor, key);
  if (compositor_running()) {
    if (!widget->mask().isEmpty()) widget->clearMask();
    return;
  }
  cut_window_to(window, shapes, radius);
}

void round_window_corners(gui::Window& window, float radius) {
  QWidget* widget = window.qt_widget();
  if (!widget) return;
  cut_to_without_compositor(window, {{{0, 0}, {float(widget->width()), float(widget->height())}}}, radius);
}

void let_input_through(gui::Window& window, bool on) {
  QWidget* widget = window.qt_widget();
  QWindow* handle = widget ? widget->windowHandle() : nullptr;
  if (!handle || QGuiApplication::platformName() != "wayland") return;
  // sway gives the pointer to the floating window it is over, input region
  // or not: there the window steps aside, unmapped until it takes input again.
  if (sway::available()) {
    widget->setVisible(!on);
    return;
  }
  // An empty region is no region at all: input everywhere.
  handle->setMask(on ? QRegion(-1, -1, 1, 1) : QRegion());
}

}  // namespace pivra::x11_win
