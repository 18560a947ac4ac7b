#pragma once
// Quitting never loses a recording and never hangs. Every quit (Ctrl+Q, the
// menus, the tray, SIGINT/SIGTERM) runs the same steps: log "quit: begin",
// secure a running recording, begin the native quit with its watchdog, and
// leave the event loop once nothing is being saved (a small window says so
// meanwhile). The watchdog ends a termination that stalls 500 ms after the
// native quit began, but it waits for a save in progress first.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "gui/app.h"
#include "ui/state/app_state.h"

namespace pivra::lib {

// Stops and saves a running or paused recording (the running stretch folded
// into its length first), gives up a start still under way, and shuts the
// global hotkeys down. Twice in a row saves once.
void save_recording_now(gui::App& app);

// True while a take is being saved, started or thrown away: quitting then
// waits for it.
bool save_in_progress(const state::AppState& s);

// The quit steps of every quit entry point.
void quit_app(gui::App& app);

// Runs save_recording_now and the native quit again when the event loop is
// asked to end by anything else.
void install_quit_hook(gui::App& app);

// While one of these lives, the watchdog does not end the process.
class QuitHold {
 public:
  QuitHold();
  ~QuitHold();
  QuitHold(const QuitHold&) = delete;
  QuitHold& operator=(const QuitHold&) = delete;
  static bool any();
};

// The native side of the quit: once per process it marks the application
// as quitting, takes the tray icon away and arms the watchdog. The window
// helpers may bring their own; `WatchdogQuit` serves until then.
class NativeQuit {
 public:
  virtual ~NativeQuit() = default;
  virtual void begin(gui::App& app) = 0;
};

class WatchdogQuit final : public NativeQuit {
 public:
  // `exit` ends the process (tests pass their own); it runs on the thread
  // "pivra-quit-exit".
  explicit WatchdogQuit(std::chrono::milliseconds delay = std::chrono::milliseconds(500),
                        std::function<void()> exit = {});
  void begin(gui::App& app) override;
  bool began() const { return began_; }

 private:
  std::chrono::milliseconds delay_;
  std::function<void()> exit_;
  bool began_ = false;
};

struct NativeQuitSlot {
  std::shared_ptr<NativeQuit> quit;
};
void begin_native_quit(gui::App& app);

}  // namespace pivra::lib
