#pragma once
// Runs a desktop tool (xdotool, xprop) or another copy of a test for a test
// while the UI loop goes on, so that the application's windows answer the
// events the tool makes and X requests are served; a child that outlives
// the time limit is killed.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

#include "gui/app.h"

namespace pivra::gui::testing {

struct ChildRun {
  int exit_code = -1;  // -1 when it did not start or did not end in time
  QByteArray out;
};

inline ChildRun run_child(App& app, const QString& program, const QStringList& args,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  QProcess p;
  p.start(program, args);
  ChildRun r;
  if (!p.waitForStarted(3000)) return r;
  app.run_until([&] { return p.state() == QProcess::NotRunning; }, timeout);
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(1000);
    return r;
  }
  r.exit_code = p.exitCode();
  r.out = p.readAllStandardOutput();
  return r;
}

// The tool's exit code; -1 when it did not start or did not end within `timeout`.
inline int run_program(App& app, const QString& program, const QStringList& args,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return run_child(app, program, args, timeout).exit_code;
}

}  // namespace pivra::gui::testing
