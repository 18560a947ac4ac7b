#pragma once
// Runs a desktop tool (xdotool, xprop) for a test while the UI loop goes on,
// so that the application's windows answer the events the tool makes.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

#include "gui/app.h"

namespace pivra::gui::testing {

// The tool's exit code; -1 when it did not start or did not end within `timeout`.
inline int run_program(App& app, const QString& program, const QStringList& args,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(3000)) return -1;
  app.run_until([&] { return p.state() == QProcess::NotRunning; }, timeout);
  return p.state() == QProcess::NotRunning ? p.exitCode() : -1;
}

}  // namespace pivra::gui::testing
