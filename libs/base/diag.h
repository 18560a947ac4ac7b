#pragma once
// The diagnostic log: the one log of the process, callable from any thread,
// before and after any window exists. It has no levels: every caller passes one
// line of free text with a lowercase area prefix ("launch: begin", "http: ...").
//
// Every line lands in a ring of the last 64 lines (the breadcrumbs that a crash
// record carries). With verbose logging on, each line also goes to standard
// error and is appended to the log file, as "[pivra +12.345s] message"; the
// time stamp counts seconds from the first line the process logged.
// Key presses and secrets never go through here.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pivra::diag {

inline constexpr std::size_t kBreadcrumbCount = 64;

// Logs one line (a line feed inside it is kept as it is).
void log(std::string_view line);

// A warning meant for a person: logged like any line, and also written to
// standard error as it stands while verbose logging is off (when it is on, the
// log's own standard-error line shows it already).
void warn(std::string_view line);

// A copy of the ring, oldest first: "+1.204s launch: begin". Empty before the
// first line of the process.
std::vector<std::string> breadcrumbs();

// The ring with the count of lines the process has logged so far: its last
// line is line number `logged` (a test reads what was logged after a point).
struct CountedBreadcrumbs {
  std::uint64_t logged = 0;
  std::vector<std::string> lines;
};
CountedBreadcrumbs counted_breadcrumbs();

// For a crash handler, which may neither allocate nor wait for a lock that
// the crashing thread could hold: calls `visit` with each breadcrumb, oldest
// first, while the ring's lock is held. False (and no call) when the lock is
// not free after a few short tries or nothing was logged yet.
bool visit_breadcrumbs(void (*visit)(std::string_view line, void* context), void* context);

// Whether lines also go to standard error and the log file. The start-up sets
// it from the verbose-log setting, the settings window whenever it changes;
// the next line follows it (the file and its folder are created then).
void set_verbose(bool on);
bool verbose();

// $XDG_STATE_HOME/cobrune/logs/cobrune.log ($HOME/.local/state when the
// variable is unset or not absolute; the account's home folder when HOME is
// unset or empty); none without a home folder.
std::optional<std::filesystem::path> log_path();

// With verbose logging on, logs "======== session start pid=<pid> log=<path>
// ========" ("(no log path)" without one); does nothing when it is off.
void begin_session();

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
