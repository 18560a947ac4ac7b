#pragma once
// Log lines of the capture layer go to one sink that the application points at
// its diagnostic log; nothing happens while none is installed.

#include <functional>
#include <string_view>

namespace pivra::capture {

void set_diagnostics_sink(std::function<void(std::string_view)> sink);
void log_line(std::string_view line);

}  // namespace pivra::capture
