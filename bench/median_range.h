#pragma once
// "median unit (lowest-highest)" of a benchmark's repeated runs, the
// process's CPU time, the load average they ran under (the machine is
// shared) and the workers of a CPU hog run beside them.

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace pivra::bench {

inline std::string median_range(std::vector<double> v, const char* unit, int decimals = 1) {
  if (v.empty()) return "none";
  std::sort(v.begin(), v.end());
  return fmt::format("{0:.{3}f} {4} ({1:.{3}f}-{2:.{3}f})", v[v.size() / 2], v.front(), v.back(), decimals, unit);
}

// CPU time of all the process's threads so far, user and system, in ms.
inline double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec) +
          double(u.ru_stime.tv_usec)) /
         1000.0;
}

// The 1-, 5- and 15-minute load averages as /proc/loadavg has them.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// A CPU hog's stress-ng workers: one per core, or PIVRA_BENCH_HOG_WORKERS
// (a load that a quiet machine does not have).
inline unsigned hog_workers() {
  if (const char* n = std::getenv("PIVRA_BENCH_HOG_WORKERS")) {
    if (const long v = std::strtol(n, nullptr, 10); v > 0 && v <= 1024) return static_cast<unsigned>(v);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace pivra::bench
