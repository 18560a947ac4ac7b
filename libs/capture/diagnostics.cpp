#include "capture/diagnostics.h"

#include <mutex>

namespace pivra::capture {

namespace {
std::mutex sink_mutex;
std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;
  return s;
}
}  // namespace

void set_diagnostics_sink(std::function<void(std::string_view)> s) {
  std::lock_guard lock(sink_mutex);
  sink() = std::move(s);
}

void log_line(std::string_view line) {
  std::lock_guard lock(sink_mutex);
  if (sink()) sink()(line);
}

}  // namespace pivra::capture
