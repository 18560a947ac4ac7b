#pragma once
// Where the settings code sends its diagnostic lines: the diagnostics sink's
// warnings (standard error until the application installs the diagnostic log),
// or the sink set here. Lines never carry a secret.

#include <functional>
#include <string_view>

namespace pivra::settings {

using LogSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty one restores the diagnostics warnings. Returns the old one.
LogSink set_log_sink(LogSink sink);
void log_line(std::string_view line);

}  // namespace pivra::settings
