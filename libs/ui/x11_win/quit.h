#pragma once
// The orderly quit: once per process it stops the global hotkeys, removes
// the event monitors of the pickers and the screenshot menu, runs the quit
// steps that other components registered and starts the watchdog
// "pivra-quit-exit", which ends the process with status 0 when the UI
// framework's own termination stalls. The watchdog waits for the holds
// below: it never ends the process while a recording or a save runs, and
// gives the normal termination its full grace again once the save is done.

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

namespace pivra::x11_win {

// While one of these lives and is not released, the watchdog does not end
// the process. The recording takes one when it begins; its save releases it
// once the files are whole.
class QuitHold {
 public:
  QuitHold();
  ~QuitHold();
  QuitHold(const QuitHold&) = delete;
  QuitHold& operator=(const QuitHold&) = delete;
  // Lets go before the value ends (where copies of its owner linger); once.
  void release();
  // How the held work is finished from any thread when the UI thread does
  // not answer a quit (quit_without_ui): it returns once the work is whole.
  // The recording sets it once its capture runs.
  void set_wind_up(std::function<void()> wind_up);

 private:
  std::atomic<bool> held_{true};
};
// How many holds live now.
int quit_holds();

bool quit_begun();
// Read by the periodic task of the application to drop pending reveals.
bool quitting();

// A step for begin_native_quit, run once on its caller's thread, in the
// order registered.
void add_quit_step(std::function<void()> step);

struct QuitTiming {
  std::chrono::milliseconds grace{500};       // the framework's time to end the process
  std::chrono::milliseconds hold_poll{20};    // how often a held exit looks again
};

// Harmless to call again: only the first call does anything.
void begin_native_quit(QuitTiming timing = {});

// The quit when the UI thread does not answer one (a signal's watchdog):
// unless the orderly quit has begun meanwhile, the wind-ups of the holds
// still held run (a running take is finished), `why` is logged and the
// process ends with status 0. Callable from any thread; returns only when
// the orderly quit had begun.
void quit_without_ui(std::string_view why);

// The native side of the application's quit, as its quit sequence calls it
// (tests of the sequence put their own in).
class NativeQuit {
 public:
  virtual ~NativeQuit() = default;
  virtual void begin() = 0;
};

// The orderly quit above.
class OrderlyQuit final : public NativeQuit {
 public:
  explicit OrderlyQuit(QuitTiming timing = {}) : timing_(timing) {}
  void begin() override { begin_native_quit(timing_); }

 private:
  QuitTiming timing_;
};

}  // namespace pivra::x11_win
