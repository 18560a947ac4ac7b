#pragma once
// The process-wide diagnostics sink: code that knows nothing of the user
// interface (recording, capture, the native media layer) hands it log lines,
// which the application forwards to its diagnostic log. Lines logged before a
// sink is installed, or in a process that never installs one, are dropped;
// warnings then go to standard error instead, so that a person still sees them.
// Key presses and secrets never go through here.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace pivra::diag {

using Sink = void (*)(std::string_view line);

// Sets the sink once; later calls leave the first sink in place.
void install_sink(Sink sink);

// Passes the line to the sink, or drops it.
void log(std::string_view line);

// Passes the line to the sink, or writes it to standard error (with a line break).
void warn(std::string_view line);

// Logs how long each step of a multi-step operation took:
// "live::start: writer 4ms (total 4ms)". Belongs to one thread.
class Stopwatch {
 public:
  explicit Stopwatch(std::string_view label);
  void mark(std::string_view step);

 private:
  std::string_view label_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace pivra::diag

// The native media layer's way in: a zero-terminated UTF-8 line; a null
// pointer or bytes that are not UTF-8 log nothing.
extern "C" void pivra_diag_log(const char* line);
