#pragma once
// Runs a child process (xdotool, another copy of the test) while the
// application's event loop keeps serving X requests; a child that outlives
// the time limit is killed and reports -1.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

#include "gui/app.h"

namespace pivra::gui::testing {

struct ChildRun {
  int exit_code = -1;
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

}  // namespace pivra::gui::testing
