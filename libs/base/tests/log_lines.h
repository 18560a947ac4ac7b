#pragma once
// What the tests read back of the diagnostic log: the lines of the ring
// with a prefix, without their time stamps, oldest first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/diag.h"

namespace pivra::diag::testing {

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

// A point in the log, for counting what is logged after it: the ring keeps
// only the last 64 lines, and a count of the ring's lines taken before and
// after stays the same where as many old lines scroll away as new ones come.
class LogMark {
 public:
  LogMark() : at_(counted_breadcrumbs().logged) {}

  // The lines with this prefix logged since the mark, oldest first; a test
  // that logged more than the ring holds since fails here rather than count short.
  std::vector<std::string> lines(std::string_view prefix) const {
    const CountedBreadcrumbs ring = counted_breadcrumbs();
    const std::uint64_t since = ring.logged - at_;
    if (since > ring.lines.size()) {
      ADD_FAILURE() << since << " lines were logged since the mark, more than the log's ring of "
                    << ring.lines.size() << " holds";
    }
    std::vector<std::string> out;
    const std::size_t first = ring.lines.size() - std::min<std::size_t>(since, ring.lines.size());
    for (std::size_t i = first; i < ring.lines.size(); ++i) {
      const std::string line = ring.lines[i].substr(ring.lines[i].find(' ') + 1);
      if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
  }
  std::size_t count(std::string_view prefix) const { return lines(prefix).size(); }

 private:
  std::uint64_t at_;
};

}  // namespace pivra::diag::testing
