#pragma once
// XTest input for the window tests on the test X server, through xdotool,
// while the application's loop keeps running.

#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QStringList>

#include <chrono>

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

inline void click_at(gui::App& app, QPoint global) {
  ASSERT_EQ(xdotool(app, {"mousemove", QString::number(global.x()), QString::number(global.y()), "sleep", "0.1",
                          "click", "1"}),
            0);
}

}  // namespace pivra::gui::testing
