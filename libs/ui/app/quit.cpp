#include "ui/app/quit.h"

#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <thread>

#include "base/diag.h"
#include "base/thread_name.h"
#include "capture/x11/global_hotkeys.h"
#include "gui/element.h"
#include "gui/window.h"
#include "i18n/manager.h"
#include "ui/app/shot_hotkeys.h"
#include "ui/app/tray.h"

namespace pivra::lib {

using state::AppState;
using state::RecordingPhase;

namespace {

std::atomic<int> g_holds{0};

// Said while the quit waits for the save.
struct QuitWaitView {
  std::string text;

  gui::Element render(gui::Window&, gui::Context<QuitWaitView>&) {
    return gui::div()
        .id("quit-wait")
        .size_full()
        .flex_row()
        .items_center()
        .justify_center()
        .bg(gui::rgb(0x1f1f24))
        .child(gui::text(text).id("quit-wait-text").text_color(gui::white()).text_size(14));
  }
};

std::optional<gui::WindowHandle<QuitWaitView>> open_wait_window(gui::App& app) {
  gui::WindowOptions options;
  options.title = "Cobrune";
  options.size = {260, 64};
  options.resizable = false;
  options.minimizable = false;
  options.focus = false;
  auto opened = gui::open_window<QuitWaitView>(app, options, [](gui::Window&, gui::App& a) {
    return a.new_entity<QuitWaitView>([] { return QuitWaitView{manager::t("record-saving")}; });
  });
  if (!opened) return std::nullopt;
  return *opened;
}

void leave_when_saved(gui::App& app, std::shared_ptr<QuitHold> hold,
                      std::optional<gui::WindowHandle<QuitWaitView>> message) {
  const AppState* s = state::app_state(app).read(app);
  if (s && save_in_progress(*s)) {
    app.foreground().post_after(std::chrono::milliseconds(50), [&app, hold, message] {
      leave_when_saved(app, hold, message);
    });
    return;
  }
  if (message)
    if (gui::Window* w = message->window(app)) w->close();
  diag::log("quit: nothing left to save");
  app.quit();
}

}  // namespace

bool save_in_progress(const AppState& s) {
  return s.phase == RecordingPhase::Saving || s.phase == RecordingPhase::Starting || s.busy;
}

QuitHold::QuitHold() { g_holds.fetch_add(1); }
QuitHold::~QuitHold() { g_holds.fetch_sub(1); }
bool QuitHold::any() { return g_holds.load() > 0; }

void save_recording_now(gui::App& app) {
  auto state = state::app_state(app);
  (void)state.update(app, [](AppState& s, gui::Context<AppState>& cx) {
    switch (s.phase) {
      case RecordingPhase::Recording:
        if (s.segment_anchor) s.fold_running_stretch();
        s.begin_save(cx);
        break;
      case RecordingPhase::Paused: s.begin_save(cx); break;
      // Nothing recorded yet: the start gives up, the countdown ends.
      case RecordingPhase::Starting: s.cancel_requested = true; break;
      case RecordingPhase::Countdown: s.cancel_countdown(cx); break;
      case RecordingPhase::Idle:
      case RecordingPhase::Saving: break;
    }
    cx.notify();
  });
  shut_down_shot_hotkeys(app);
}

void quit_app(gui::App& app) {
  diag::log("quit: begin");
  save_recording_now(app);
  begin_native_quit(app);
  const AppState* s = state::app_state(app).read(app);
  if (s && save_in_progress(*s)) {
    diag::log("quit: waiting for the recording to be saved");
    leave_when_saved(app, std::make_shared<QuitHold>(), open_wait_window(app));
    return;
  }
  app.quit();
}

void install_quit_hook(gui::App& app) {
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&app] {
    save_recording_now(app);
    begin_native_quit(app);
  });
}

WatchdogQuit::WatchdogQuit(std::chrono::milliseconds delay, std::function<void()> exit)
    : delay_(delay), exit_(std::move(exit)) {
  if (!exit_)
    exit_ = [] {
      std::fflush(nullptr);
      ::_exit(0);
    };
}

void WatchdogQuit::begin(gui::App& app) {
  if (began_) return;
  began_ = true;
  capture::set_hotkeys_quitting();
  remove_tray(app);
  try {
    std::thread([delay = delay_, exit = exit_] {
      base::set_current_thread_name("pivra-quit-exit");
      std::this_thread::sleep_for(delay);
      // A save in progress is never cut off: the normal termination gets
      // its full delay again once the save has ended.
      if (QuitHold::any()) {
        while (QuitHold::any()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(delay);
      }
      diag::log("quit: terminate stalled, exiting");
      exit();
    }).detach();
  } catch (const std::system_error&) {
    // Without the watchdog the normal termination still ends the process.
  }
}

void begin_native_quit(gui::App& app) {
  auto* slot = app.try_global<NativeQuitSlot>();
  if (!slot || !slot->quit) {
    app.set_global(NativeQuitSlot{std::make_shared<WatchdogQuit>()});
    slot = app.try_global<NativeQuitSlot>();
  }
  slot->quit->begin(app);
}

}  // namespace pivra::lib
