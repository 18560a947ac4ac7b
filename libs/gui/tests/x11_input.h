#pragma once
// XTest input for the window tests on the test X server, through xdotool,
// while the application's loop keeps running.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStringList>

#include <chrono>
#include <cmath>

#include "gui/app.h"

namespace pivra::gui::testing {

inline int xdotool(gui::App& app, const QStringList& args) {
  using namespace std::chrono_literals;
  QProcess p;
  p.start("xdotool", args);
  if (!p.waitForStarted(3000)) return -1;
  app.run_until([&] { return p.state() == QProcess::NotRunning; }, 30s);
  return p.state() == QProcess::NotRunning ? p.exitCode() : -1;
}

// The desktop's scale: device pixels a point (two on a 200 % screen), as
// this process's Qt has its screen. A place in Qt's global coordinates
// (points, as mapToGlobal gives them) on the server, which moves the pointer
// in device pixels: the points times that scale.
inline double screen_scale() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->devicePixelRatio() : 1.0;
}
inline QPoint device_pixels(QPoint global) {
  const double scale = screen_scale();
  return {int(std::lround(global.x() * scale)), int(std::lround(global.y() * scale))};
}

// A rectangle in points as the server has it in device pixels: from the
// device pixel of its top-left corner to that of its far corner.
inline QRect device_pixels(QRect points) {
  const QPoint from = device_pixels(points.topLeft());
  const QPoint to = device_pixels(points.topLeft() + QPoint(points.width(), points.height()));
  return {from, QSize(to.x() - from.x(), to.y() - from.y())};
}

// What the X server shows in a rectangle of Qt's global coordinates, a
// pixel a point: on a scaled desktop the grab of its device pixels brought
// down to the rectangle's points, as the tests' references are sized.
inline QImage shown_at(QRect global) {
  QImage grabbed = QGuiApplication::primaryScreen()
                       ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
  if (grabbed.size() == global.size()) return grabbed;
  QImage points = grabbed.scaled(global.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  points.setDevicePixelRatio(1);
  return points;
}

// What the X server shows in a rectangle of its own device pixels: on a
// scaled desktop what the user sees, unscaled. Qt grabs by points: the
// points around the rectangle are grabbed and cut to it.
inline QImage shown_in_device_pixels(QRect device) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const double scale = screen_scale();
  const int x0 = int(std::floor(device.x() / scale)), y0 = int(std::floor(device.y() / scale));
  const int x1 = int(std::ceil((device.x() + device.width()) / scale));
  const int y1 = int(std::ceil((device.y() + device.height()) / scale));
  QImage grabbed = screen->grabWindow(0, x0, y0, x1 - x0, y1 - y0).toImage().convertToFormat(QImage::Format_RGB32);
  grabbed.setDevicePixelRatio(1);
  return grabbed.copy(device.x() - int(std::lround(x0 * scale)), device.y() - int(std::lround(y0 * scale)),
                      device.width(), device.height());
}

// xdotool's words that move the pointer to a place in Qt's global
// coordinates; the words of every pointer command a test sends start so.
inline QStringList move_to(QPoint global) {
  const QPoint at = device_pixels(global);
  return {"mousemove", QString::number(at.x()), QString::number(at.y())};
}

// A left drag as a hand makes it: pressed at `from`, moved to `to` in
// `steps` even steps `pause` seconds apart, released a tenth of a second
// after the last.
inline QStringList drag_words(QPoint from, QPoint to, int steps, double pause = 0.03) {
  QStringList words = move_to(from) << "mousedown" << "1";
  for (int step = 1; step <= steps; ++step)
    words << "sleep" << QString::number(pause)
          << move_to({from.x() + (to.x() - from.x()) * step / steps, from.y() + (to.y() - from.y()) * step / steps});
  return words << "sleep" << "0.1" << "mouseup" << "1";
}

// A click of `button` (1 left, 3 right) at a place in Qt's global coordinates.
inline void click_at(gui::App& app, QPoint global, int button = 1) {
  ASSERT_EQ(xdotool(app, move_to(global) << "sleep" << "0.1" << "click" << QString::number(button)), 0);
}

// A double click of the left button, as quick as a hand's, at a place in
// Qt's global coordinates.
inline void double_click_at(gui::App& app, QPoint global) {
  ASSERT_EQ(xdotool(app, move_to(global) << "sleep" << "0.1" << "click" << "--repeat" << "2" << "--delay" << "80" << "1"),
            0);
}

// One turn of the wheel, down or up, over a place in Qt's global coordinates.
inline int wheel_at(gui::App& app, QPoint global, bool down) {
  return xdotool(app, move_to(global) << "click" << (down ? "5" : "4"));
}

}  // namespace pivra::gui::testing
