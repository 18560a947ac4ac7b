#pragma once
// "median unit (lowest-highest)" of a benchmark's repeated runs.

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace pivra::bench {

inline std::string median_range(std::vector<double> v, const char* unit, int decimals = 1) {
  if (v.empty()) return "none";
  std::sort(v.begin(), v.end());
  return fmt::format("{0:.{3}f} {4} ({1:.{3}f}-{2:.{3}f})", v[v.size() / 2], v.front(), v.back(), decimals, unit);
}

}  // namespace pivra::bench
