#pragma once
// Quitting never loses a recording and never hangs. Every quit (Ctrl+Q, the
// menus, the tray, SIGINT/SIGTERM) runs the same steps: log "quit: begin",
// secure a running recording, begin the native quit with its watchdog, and
// leave the event loop once nothing is being saved (a small window says so
// meanwhile). The watchdog (ui/x11_win/quit.h) ends a termination that
// stalls 500 ms after the native quit began, but it waits for a save in
// progress first: the recording holds it from its start until its files
// are whole.

#include <memory>

#include "gui/app.h"
#include "ui/state/app_state.h"
#include "ui/x11_win/quit.h"

namespace pivra::lib {

// Stops and saves a running or paused recording (the running stretch folded
// into its length first), gives up a start still under way, and shuts the
// global hotkeys down. Twice in a row saves once.
void save_recording_now(gui::App& app);

// True while a take is being saved, started or thrown away, or the settings
// are being written: quitting then waits for it.
bool save_in_progress(const state::AppState& s);

// The quit steps of every quit entry point.
void quit_app(gui::App& app);

// Runs save_recording_now and the native quit again when the event loop is
// asked to end by anything else.
void install_quit_hook(gui::App& app);

// The native side of the quit, once per process: the window helpers' orderly
// quit (hotkeys stopped, monitors removed, the watchdog armed) unless a test
// put its own in. The tray icon goes first.
struct NativeQuitSlot {
  std::shared_ptr<x11_win::NativeQuit> quit;
};
void begin_native_quit(gui::App& app);

}  // namespace pivra::lib
