#include "base/diag.h"
#include "base/diag_forward.h"
#include "base/diag_repeat.h"

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/unique_fd.h"
#include "base/user_folders.h"
#include "base/utf8.h"

namespace pivra::diag {

namespace {

using Clock = std::chrono::steady_clock;

// The instant of the first line of the process; time stamps count from it.
Clock::time_point start_instant(Clock::time_point now) {
  static const Clock::time_point start = now;
  return start;
}

std::string time_stamp(Clock::time_point now) {
  auto elapsed = now - start_instant(now);
  double seconds = elapsed.count() < 0 ? 0.0 : std::chrono::duration<double>(elapsed).count();
  return fmt::format("+{:.3f}s", seconds);
}

// The ring exists from the first line on; breadcrumbs() does not create it.
struct Ring {
  std::mutex mutex;
  std::unique_ptr<std::deque<std::string>> lines;
  std::uint64_t logged = 0;
  // The run of repeats the newest line stands for (log_repeat); kind empty: none.
  std::string repeat_kind;
  std::uint64_t repeats = 0;
  std::string repeat_since;  // the run's first time stamp
};
Ring& ring() {
  static Ring r;
  return r;
}

std::atomic<bool> g_verbose{false};
std::atomic<Sink> g_forward{nullptr};

// Opened on the first verbose line; a failed open is never tried again.
struct LogFile {
  std::mutex mutex;
  bool tried = false;
  base::UniqueFd fd;
};
LogFile& log_file() {
  static LogFile f;
  return f;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
    ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the rest of this line is dropped; the next one tries again
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void append_to_file(std::string_view line) {
  LogFile& f = log_file();
  std::lock_guard lock(f.mutex);
  if (!f.tried) {
    f.tried = true;
    if (auto path = log_path()) {
      std::error_code ec;
      std::filesystem::create_directories(path->parent_path(), ec);  // the open reports it
      f.fd.reset(::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    }
  }
  if (f.fd) write_all(f.fd.get(), line);
}

void write_stderr(std::string_view text) {
  // One write, so that lines of two threads do not interleave.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::uint64_t whole_ms(Clock::duration d) {
  if (d.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Standard error and the log file, with verbose logging on.
void echo(std::string_view stamp, std::string_view line) {
  if (!verbose()) return;
  const std::string out = fmt::format("[pivra {}] {}\n", stamp, line);
  write_stderr(out);
  append_to_file(out);
}

// Adds a line to the ring; the caller holds its lock.
void push_locked(Ring& r, std::string entry) {
  if (!r.lines) r.lines = std::make_unique<std::deque<std::string>>();
  r.lines->push_back(std::move(entry));
  ++r.logged;
  while (r.lines->size() > kBreadcrumbCount) r.lines->pop_front();
}

}  // namespace

void forward_to(Sink sink) { g_forward.store(sink, std::memory_order_release); }

void log(std::string_view line) {
  if (const Sink sink = g_forward.load(std::memory_order_acquire)) return sink(line, false);
  const std::string stamp = time_stamp(Clock::now());
  {
    Ring& r = ring();
    std::string entry = fmt::format("{} {}", stamp, line);
    std::lock_guard lock(r.mutex);
    push_locked(r, std::move(entry));
    r.repeat_kind.clear();
  }
  echo(stamp, line);
}

void log_repeat(std::string_view kind, std::string_view line) {
  if (const Sink sink = g_forward.load(std::memory_order_acquire)) return sink(line, false);
  const std::string stamp = time_stamp(Clock::now());
  {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    if (!kind.empty() && r.repeat_kind == kind && r.lines && !r.lines->empty()) {
      // Formatted under the lock: the run's start is the ring's. The crash
      // handler only tries the lock, so it never waits on this.
      ++r.repeats;
      r.lines->back() = fmt::format("{} {} ({} in a row since {})", stamp, line, r.repeats, r.repeat_since);
    } else {
      push_locked(r, fmt::format("{} {}", stamp, line));
      r.repeat_kind = kind;
      r.repeats = 1;
      r.repeat_since = stamp;
    }
  }
  echo(stamp, line);
}

void warn(std::string_view line) {
  if (const Sink sink = g_forward.load(std::memory_order_acquire)) return sink(line, true);
  log(line);
  if (verbose()) return;
  std::string text(line);
  text += '\n';
  write_stderr(text);
}

std::vector<std::string> breadcrumbs() { return counted_breadcrumbs().lines; }

CountedBreadcrumbs counted_breadcrumbs() {
  Ring& r = ring();
  std::lock_guard lock(r.mutex);
  if (!r.lines) return {};
  return {r.logged, {r.lines->begin(), r.lines->end()}};
}

bool visit_breadcrumbs(void (*visit)(std::string_view line, void* context), void* context) {
  Ring& r = ring();
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (r.mutex.try_lock()) {
      std::lock_guard lock(r.mutex, std::adopt_lock);
      if (!r.lines) return false;
      for (const std::string& line : *r.lines) visit(line, context);
      return true;
    }
    const timespec pause{0, 2'000'000};  // 2 ms; nanosleep is async-signal-safe
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

void set_verbose(bool on) { g_verbose.store(on, std::memory_order_relaxed); }
bool verbose() { return g_verbose.load(std::memory_order_relaxed); }

std::optional<std::filesystem::path> log_path() {
  auto state = base::xdg_folder("XDG_STATE_HOME", ".local/state");
  if (!state) return std::nullopt;
  return *state / "cobrune" / "logs" / "cobrune.log";
}

void begin_session() {
  if (!verbose()) return;
  auto path = log_path();
  log(fmt::format("======== session start pid={} log={} ========", ::getpid(),
                  path ? path->string() : std::string("(no log path)")));
}

Stopwatch::Stopwatch(std::string_view label)
    : label_(label), start_(Clock::now()), last_(start_) {}

void Stopwatch::mark(std::string_view step) {
  auto now = Clock::now();
  log(fmt::format("{}: {} {}ms (total {}ms)", label_, step, whole_ms(now - last_),
                  whole_ms(now - start_)));
  last_ = now;
}

}  // namespace pivra::diag

extern "C" void pivra_diag_log(const char* line) {
  if (!line) return;
  std::string_view text(line, std::strlen(line));
  if (!pivra::base::is_valid_utf8(text)) return;
  pivra::diag::log(text);
}
