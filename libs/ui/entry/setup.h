#pragma once
// The setup step: runs once, on the UI thread, as soon as the event loop
// runs. It begins the log session ("launch: begin"), starts the localisation,
// keeps the URL queue for the application state, starts the crash-report
// upload, notes the screen size for crash records and logs
// "---- app launched ----".

#include <string>

#include "base/channel.h"
#include "gui/app.h"
#include "model/settings/settings.h"

namespace pivra::ui {

// The URLs from the command line and from later copies, in arrival order,
// kept as a global of the application until the state's URL task drains them.
struct UrlQueue {
  base::Receiver<std::string> receiver;
};

void setup(gui::App& app, base::Receiver<std::string> urls, const settings::Settings& settings);

}  // namespace pivra::ui
