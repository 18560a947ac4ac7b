#pragma once
// The setup step: runs once on the UI thread when the event loop starts and
// brings the application up in a fixed order, each step leaving a "launch: "
// line in the diagnostic log (see setup.cpp).

#include <string>

#include "base/channel.h"
#include "gui/app.h"
#include "model/settings/settings.h"

namespace pivra::lib {

void setup(gui::App& app, base::Receiver<std::string> urls, const settings::Settings& settings);

}  // namespace pivra::lib
