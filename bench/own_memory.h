#pragma once
// The benchmark process's own memory, from /proc/self/status: resident now,
// and the peak since start or since reset_peak.

#include <fstream>
#include <string>
#include <string_view>

namespace pivra::bench {

// A "Vm…:" line of /proc/self/status in MiB; 0 when it is missing.
inline double own_status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0;
}
inline double resident_mb() { return own_status_mb("VmRSS:"); }
inline double peak_mb() { return own_status_mb("VmHWM:"); }
// The peak starts again from what is resident now.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace pivra::bench
