#pragma once
// Log lines of the capture layer go to the process-wide diagnostic log.

#include <string_view>

#include "base/diag.h"

namespace pivra::capture {

inline void log_line(std::string_view line) { diag::log(line); }

}  // namespace pivra::capture
