#pragma once
// The start of the application. `start` is what the executable's main calls
// after its own options: `run`, and once the setup step has opened the first
// window the desktop integration on a thread of its own (its end logged as
// "launch: desktop integration done").
//
// `run`, in this order: the single-instance check (a later copy hands its URL
// arguments to the running one and ends with 0), PIVRA_UPDATES_DIR set to
// the configuration folder's "updates", the settings loaded, verbose logging,
// the proxy, crash reporting, the URL arguments queued, the UI application
// created and run with the setup step. SIGINT and SIGTERM quit as the
// application's own quit does (the action "pivra::QuitApp"). It returns the
// exit status once the event loop has ended.

#include <string>

#include "base/channel.h"
#include "gui/app.h"
#include "model/settings/settings.h"

namespace pivra::ui {

// Runs once on the UI thread as soon as the event loop runs; `urls` holds the
// URLs from the command line and from later copies, in arrival order, and an
// empty text for each later copy started without URLs (bring the application
// forward).
using SetupStep = void (*)(gui::App& app, base::Receiver<std::string> urls, const settings::Settings& settings);

int start(int argc, char** argv, SetupStep setup);
int run(int argc, char** argv, SetupStep setup);

}  // namespace pivra::ui
