#include "ui/x11_win/quit.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "base/diag.h"
#include "base/thread_name.h"
#include "capture/x11/global_hotkeys.h"
#include "ui/x11_win/dock.h"
#include "ui/x11_win/monitors.h"

namespace pivra::x11_win {

namespace {
std::atomic<int> holds{0};
std::atomic<bool> begun{false};
std::atomic<bool> quitting_flag{false};
std::mutex steps_mutex;
std::vector<std::function<void()>> steps;
// The wind-ups of the holds still held, by hold.
std::mutex wind_ups_mutex;
std::vector<std::pair<const QuitHold*, std::function<void()>>> wind_ups;

void forget_wind_up(const QuitHold* hold) {
  std::lock_guard lock(wind_ups_mutex);
  std::erase_if(wind_ups, [hold](const auto& w) { return w.first == hold; });
}
}  // namespace

QuitHold::QuitHold() { holds.fetch_add(1); }
QuitHold::~QuitHold() {
  release();
  forget_wind_up(this);
}
void QuitHold::release() {
  if (!held_.exchange(false)) return;
  holds.fetch_sub(1);
  forget_wind_up(this);
}
void QuitHold::set_wind_up(std::function<void()> wind_up) {
  forget_wind_up(this);
  if (!held_.load() || !wind_up) return;
  std::lock_guard lock(wind_ups_mutex);
  wind_ups.emplace_back(this, std::move(wind_up));
}
int quit_holds() { return holds.load(); }

bool quit_begun() { return begun.load(); }
bool quitting() { return quitting_flag.load(); }

void add_quit_step(std::function<void()> step) {
  std::lock_guard lock(steps_mutex);
  steps.push_back(std::move(step));
}

void begin_native_quit(QuitTiming timing) {
  if (begun.exchange(true)) return;
  quitting_flag.store(true);
  take_reveal_request();
  capture::set_hotkeys_quitting();
  remove_picker_monitors();
  remove_shot_menu_monitor();
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(steps_mutex);
    run.swap(steps);
  }
  for (auto& step : run) step();
  try {
    std::thread([timing] {
      base::set_current_thread_name("pivra-quit-exit");
      std::this_thread::sleep_for(timing.grace);
      // A recording or a save still writing its files is never cut off: the
      // normal termination gets its full grace again once the save has ended.
      if (holds.load() > 0) {
        while (holds.load() > 0) std::this_thread::sleep_for(timing.hold_poll);
        std::this_thread::sleep_for(timing.grace);
      }
      diag::log("quit: terminate stalled, exiting");
      std::fflush(nullptr);
      // Not exit(): the stalled threads still use what its destructors would free.
      ::_exit(0);
    }).detach();
  } catch (const std::system_error&) {
    // Without the watchdog the quit goes on; the framework ends the process.
  }
}

void quit_without_ui(std::string_view why) {
  if (begun.exchange(true)) return;
  quitting_flag.store(true);
  capture::set_hotkeys_quitting();
  // What a hold holds is finished first, each by its own wind-up (a take:
  // its capture stopped, its files written); a hold without one (a settings
  // write, which replaces its file whole) is not waited for.
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(wind_ups_mutex);
    for (auto& [hold, fn] : wind_ups) run.push_back(fn);
  }
  for (auto& fn : run) fn();
  diag::log(why);
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace pivra::x11_win
