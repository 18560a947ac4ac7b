#include "base/diag.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "base/utf8.h"

namespace pivra::diag {

namespace {
std::atomic<Sink> g_sink{nullptr};
std::once_flag g_install_once;

std::uint64_t whole_ms(std::chrono::steady_clock::duration d) {
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}
}  // namespace

void install_sink(Sink sink) {
  if (!sink) return;
  std::call_once(g_install_once, [&] { g_sink.store(sink, std::memory_order_release); });
}

void log(std::string_view line) {
  if (Sink sink = g_sink.load(std::memory_order_acquire)) sink(line);
}

void warn(std::string_view line) {
  if (Sink sink = g_sink.load(std::memory_order_acquire)) {
    sink(line);
    return;
  }
  // One write, so that lines of two threads do not interleave.
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

Stopwatch::Stopwatch(std::string_view label)
    : label_(label), start_(std::chrono::steady_clock::now()), last_(start_) {}

void Stopwatch::mark(std::string_view step) {
  auto now = std::chrono::steady_clock::now();
  std::string line =
      fmt::format("{}: {} {}ms (total {}ms)", label_, step, whole_ms(now - last_), whole_ms(now - start_));
  log(line);
  last_ = now;
}

}  // namespace pivra::diag

extern "C" void pivra_diag_log(const char* line) {
  if (!line) return;
  std::string_view text(line, std::strlen(line));
  if (!pivra::base::is_valid_utf8(text)) return;
  pivra::diag::log(text);
}
