#pragma once
// SIGINT, SIGTERM and SIGHUP end the application the way its own quit does: the
// handler only writes a byte into two pipes. The UI thread, woken by one,
// dispatches "pivra::QuitApp" (or, before its handler exists, logs
// "quit: begin" and leaves the event loop). The thread "pivra-quit-sig",
// woken by the other, waits for the UI thread to begin that quit; a UI
// thread that has not begun it within `answer` (busy with a long frame,
// stuck in a call) does not keep the signal waiting: the thread quits
// without it, as the application's quit says (it finishes a running take
// first). Until the application says how, the signal waits for the UI
// thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"
#include "gui/app.h"

class QSocketNotifier;

namespace pivra::ui {

// How the signals' watchdog tells that the UI thread has begun the quit, and
// how it quits without the UI thread (from its own thread, `why` logged).
struct UnansweredQuit {
  std::function<bool()> begun;
  std::function<void(std::string_view why)> quit;
};
void set_unanswered_quit(UnansweredQuit hooks);

// The last of those signals received, 0 before any: a quit it asked for
// asks the user nothing (a logout waits for no one).
int quit_signal();

class QuitOnSignals {
 public:
  explicit QuitOnSignals(gui::App& app, std::chrono::milliseconds answer = std::chrono::milliseconds(400));
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  base::UniqueFd read_end_;
  base::UniqueFd write_end_;
  std::unique_ptr<QSocketNotifier> notifier_;
  base::UniqueFd watch_read_;
  base::UniqueFd watch_write_;
  // Set as the event loop's owner lets go: the loop has ended, the quit needs no stand-in.
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::thread watchdog_;
};

}  // namespace pivra::ui
