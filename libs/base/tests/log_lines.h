#pragma once
// What the tests read back of the diagnostic log: the lines of the ring
// with a prefix, without their time stamps, oldest first.

#include <string>
#include <string_view>
#include <vector>

#include "base/diag.h"

namespace pivra::diag::testing {

inline std::vector<std::string> log_lines(std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& entry : breadcrumbs()) {
    const std::string line = entry.substr(entry.find(' ') + 1);
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

// The lines with this prefix logged after the line `marker` (the ring keeps
// only the last 64, so counts from before may have scrolled away).
inline std::vector<std::string> log_lines_since(std::string_view marker, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& entry : breadcrumbs()) {
    const std::string line = entry.substr(entry.find(' ') + 1);
    if (line == marker) out.clear();
    else if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

}  // namespace pivra::diag::testing
