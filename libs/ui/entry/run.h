#pragma once
// The start of the application. `start` is what the executable's main calls
// after its own options: the desktop integration, then `run`.
//
// `run`, in this order: the single-instance check (a later copy hands its URL
// arguments to the running one and ends with 0), PIVRA_UPDATES_DIR set to
// the configuration folder's "updates", the settings loaded, verbose logging,
// the proxy, crash reporting, the URL arguments queued, the UI application
// created and run with the setup step. It returns the exit status once the
// event loop has ended (quit, SIGINT or SIGTERM).

namespace pivra::ui {

int start(int argc, char** argv);
int run(int argc, char** argv);

}  // namespace pivra::ui
