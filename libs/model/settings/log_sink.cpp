#include "model/settings/log_sink.h"

#include <mutex>
#include <utility>

#include "base/diag.h"

namespace pivra::settings {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
LogSink& current_sink() {
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(current_sink(), std::move(sink));
}

void log_line(std::string_view line) {
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    current_sink()(line);
    return;
  }
  diag::warn(line);
}

}  // namespace pivra::settings
