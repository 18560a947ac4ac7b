#pragma once
// Where the settings code sends its diagnostic lines: warnings of the
// diagnostic log (base/diag.h), or the sink a test sets here. Lines never
// carry a secret.

#include <functional>
#include <string_view>

namespace pivra::settings {

using LogSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty one restores the diagnostics warnings. Returns the old one.
LogSink set_log_sink(LogSink sink);
void log_line(std::string_view line);

}  // namespace pivra::settings
