#pragma once
// XTest input for the window tests on the test X server, through xdotool,
// while the application's loop keeps running.

#include <gtest/gtest.h>

#include <QGuiApplication>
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

// A place in Qt's global coordinates (points, as mapToGlobal gives them) on
// the server, which moves the pointer in device pixels: the points times the
// desktop's scale (two pixels a point on a 200 % screen).
inline QPoint device_pixels(QPoint global) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double scale = screen ? screen->devicePixelRatio() : 1.0;
  return {int(std::lround(global.x() * scale)), int(std::lround(global.y() * scale))};
}

// A rectangle in points as the server has it in device pixels: from the
// device pixel of its top-left corner to that of its far corner.
inline QRect device_pixels(QRect points) {
  const QPoint from = device_pixels(points.topLeft());
  const QPoint to = device_pixels(points.topLeft() + QPoint(points.width(), points.height()));
  return {from, QSize(to.x() - from.x(), to.y() - from.y())};
}

// A click at a place in Qt's global coordinates.
inline void click_at(gui::App& app, QPoint global) {
  const QPoint at = device_pixels(global);
  ASSERT_EQ(xdotool(app, {"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.1", "click", "1"}),
            0);
}

}  // namespace pivra::gui::testing
