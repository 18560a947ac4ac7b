#include "ui/x11_win/window_mask.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <algorithm>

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
