#pragma once
// SIGINT and SIGTERM end the application the way its own quit does: the
// handler only writes a byte into a pipe, and the UI thread, woken by it,
// dispatches "pivra::QuitApp" (or, before its handler exists, logs
// "quit: begin" and leaves the event loop).

#include <memory>

#include "base/unique_fd.h"
#include "gui/app.h"

class QSocketNotifier;

namespace pivra::ui {

class QuitOnSignals {
 public:
  explicit QuitOnSignals(gui::App& app);
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  base::UniqueFd read_end_;
  base::UniqueFd write_end_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pivra::ui
