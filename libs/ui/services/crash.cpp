#include "ui/services/crash.h"

#define UNW_LOCAL_ONLY
#include <fcntl.h>
#include <libunwind.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/diag.h"
#include "base/replace_file.h"
#include "base/thread_name.h"
#include "i18n/locale.h"
#include "json/record.h"
#include "net/http.h"
#include "ui/services/crash_symbols.h"

#ifndef PIVRA_VERSION
#define PIVRA_VERSION "0.0.0"
#endif
#ifndef PIVRA_GIT_SHA
#define PIVRA_GIT_SHA "unknown"
#endif

namespace pivra::crash {

namespace fs = std::filesystem;

namespace {

// What the handler writes of its variable parts, so that a record stays below
// kMaxRecordBytes: JSON escaping grows a byte to at most six.
constexpr std::size_t kMaxFixedFieldBytes = 256;
constexpr std::size_t kMaxMessageBytes = 8 << 10;
constexpr std::size_t kMaxBreadcrumbBytes = 1 << 10;
constexpr int kMaxFrames = 128;
static_assert(16 * 6 * kMaxFixedFieldBytes + 6 * kMaxMessageBytes + diag::kBreadcrumbCount * 6 * kMaxBreadcrumbBytes +
                  kMaxFrames * (6 * kMaxFrameNameBytes + 64) + 4096 <
              kMaxRecordBytes);

// ------------------------------------------------------------ fixed fields

// Gathered by init, read-only afterwards: the handler only reads them.
struct FixedFields {
  std::string pending_dir;
  std::string session_id;
  std::string git_sha;
  std::string os_version;
  std::string arch;
  std::string cpu;
  std::string gpu;
  std::string locale;
  std::uint64_t memory_bytes = 0;
};
FixedFields g_fixed;
std::atomic<bool> g_installed{false};

std::atomic<std::uint32_t> g_screen_width{0};
std::atomic<std::uint32_t> g_screen_height{0};

// 0: no record yet, 1: one is being written, 2: written. One record per process.
std::atomic<int> g_record_state{0};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction g_previous_actions[NSIG];
std::terminate_handler g_previous_terminate = nullptr;
// The main thread's handler runs here, so that a stack overflow is recorded too.
alignas(16) char g_alternate_stack[64 * 1024];

std::uint64_t epoch_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
}

std::string read_small_file(const fs::path& path) {
  auto bytes = base::read_file(path);
  return bytes ? *bytes : std::string();
}

// The value of `key` in "key: value" or "KEY=value" lines; empty when missing.
std::string field_of(std::string_view text, std::string_view key, char separator) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t at = line.find(separator);
    if (at == std::string_view::npos || base::trim_space(line.substr(0, at)) != key) continue;
    std::string_view value = base::trim_space(line.substr(at + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

std::string or_unknown(std::string text) {
  if (text.size() > kMaxFixedFieldBytes) text.resize(kMaxFixedFieldBytes);
  return text.empty() ? std::string("unknown") : text;
}

std::string os_version() {
  std::string name = field_of(read_small_file("/etc/os-release"), "PRETTY_NAME", '=');
  utsname u{};
  if (::uname(&u) == 0) {
    std::string kernel = fmt::format("Linux {}", u.release);
    name = name.empty() ? kernel : fmt::format("{}, {}", name, kernel);
  }
  return or_unknown(std::move(name));
}

std::string machine() {
  utsname u{};
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}

// The kernel driver and PCI id of the first graphics card: "i915 (8086:3E92)".
std::string gpu_name() {
  std::error_code ec;
  std::vector<fs::path> cards;
  for (const auto& entry : fs::directory_iterator("/sys/class/drm", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") && name.size() > 4 &&
        std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      cards.push_back(entry.path());
  }
  std::sort(cards.begin(), cards.end());
  for (const fs::path& card : cards) {
    const std::string uevent = read_small_file(card / "device" / "uevent");
    const std::string driver = field_of(uevent, "DRIVER", '=');
    if (driver.empty()) continue;
    const std::string pci = field_of(uevent, "PCI_ID", '=');
    return pci.empty() ? driver : fmt::format("{} ({})", driver, pci);
  }
  return "unknown";
}

std::uint64_t memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

std::string preferred_locale() {
  auto languages = locale::system_preferred_languages();
  return languages.empty() ? std::string("unknown") : or_unknown(languages.front());
}

// ------------------------------------------------ async-signal-safe writing

// Collects output in a fixed buffer and hands it to write(2).
class FdWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void put(char c) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  void put(std::string_view text) {
    for (char c : text) put(c);
  }
  void flush() {
    const char* p = buffer_;
    std::size_t left = used_;
    used_ = 0;
    while (left > 0 && !failed_) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        error_ = n < 0 ? errno : EIO;
        return;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  bool failed() const { return failed_; }
  int error() const { return error_; }

 private:
  int fd_;
  char buffer_[4096];
  std::size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// The digits of a number, written into `out` (24 bytes).
std::string_view digits_of(std::uint64_t n, unsigned base, char* out) {
  char tmp[24];
  int i = 0;
  do {
    tmp[i++] = "0123456789abcdef"[n % base];
    n /= base;
  } while (n > 0);
  for (int j = 0; j < i; ++j) out[j] = tmp[i - 1 - j];
  return {out, static_cast<std::size_t>(i)};
}
std::string_view decimal(std::uint64_t n, char* out) { return digits_of(n, 10, out); }
std::string_view hexadecimal(std::uint64_t n, char* out) { return digits_of(n, 16, out); }

// A bounded, zero-terminated text built piece by piece on the stack.
template <std::size_t N>
struct FixedText {
  char data[N] = {};
  std::size_t size = 0;
  bool overflow = false;
  void add(std::string_view piece) {
    if (size + piece.size() + 1 > N) {
      overflow = true;
      return;
    }
    std::memcpy(data + size, piece.data(), piece.size());
    size += piece.size();
    data[size] = '\0';
  }
  const char* c_str() const { return data; }
  std::string_view view() const { return {data, size}; }
};

// The length of the UTF-8 sequence at the start of `s`, 0 when it is not one.
std::size_t utf8_sequence(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  std::uint32_t cp;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07;
  else return 0;
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

// The inside of a JSON string: quotes, backslashes and controls escaped,
// bytes that are not UTF-8 replaced by U+FFFD.
void put_json_chars(FdWriter& w, std::string_view s) {
  while (!s.empty()) {
    const std::size_t len = utf8_sequence(s);
    if (len == 0) {
      w.put("\xEF\xBF\xBD");
      s.remove_prefix(1);
      continue;
    }
    const char c = s[0];
    if (len > 1) w.put(s.substr(0, len));
    else if (c == '"') w.put("\\\"");
    else if (c == '\\') w.put("\\\\");
    else if (c == '\n') w.put("\\n");
    else if (c == '\r') w.put("\\r");
    else if (c == '\t') w.put("\\t");
    else if (static_cast<unsigned char>(c) < 0x20) {
      w.put("\\u00");
      w.put("0123456789abcdef"[(c >> 4) & 0xF]);
      w.put("0123456789abcdef"[c & 0xF]);
    } else {
      w.put(c);
    }
    s.remove_prefix(len);
  }
}

void put_key(FdWriter& w, std::string_view key, bool first = false) {
  w.put(first ? "\n  \"" : ",\n  \"");
  w.put(key);
  w.put("\": ");
}

void put_string_field(FdWriter& w, std::string_view key, std::string_view value, bool first = false) {
  put_key(w, key, first);
  w.put('"');
  put_json_chars(w, value);
  w.put('"');
}

// The crashing thread's frames, one line each: "#3 0x55d0c2a1b2c3 name+0x1f"
// (or "libfoo.so.6+0x1a2b3c", the address in its object, where the object
// names no function there). libunwind's local stepping is safe in a signal
// handler; its naming (unw_get_proc_name) allocates, and so waits forever
// for an allocator lock that the faulting thread holds: frames are named
// from the load map and the objects' symbol tables instead.
FrameAddress g_frames[kMaxFrames];
FrameName g_frame_names[kMaxFrames];

void put_backtrace(FdWriter& w) {
  unw_context_t context;
  unw_cursor_t cursor;
  if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) {
    w.put("null");
    return;
  }
  int count = 0;
  // The kernel's return into the handler, and the frame the signal
  // interrupted (at the faulting instruction), hold no return address.
  bool after_signal = false;
  while (count < kMaxFrames && unw_step(&cursor) > 0) {
    unw_word_t ip = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &ip);
    const bool signal_frame = unw_is_signal_frame(&cursor) > 0;
    g_frames[count++] = {static_cast<std::uintptr_t>(ip), after_signal || signal_frame};
    after_signal = signal_frame;
  }
  name_frames(g_frames, static_cast<std::size_t>(count), g_frame_names);
  w.put('"');
  char digits[24];
  for (int frame = 0; frame < count; ++frame) {
    if (frame > 0) w.put("\\n");
    w.put('#');
    w.put(decimal(static_cast<std::uint64_t>(frame), digits));
    w.put(" 0x");
    w.put(hexadecimal(g_frames[frame].ip, digits));
    const FrameName& name = g_frame_names[frame];
    if (name.name[0] != '\0') {
      w.put(' ');
      put_json_chars(w, std::string_view(name.name, ::strnlen(name.name, sizeof name.name)));
      w.put("+0x");
      w.put(hexadecimal(name.offset, digits));
    }
  }
  w.put('"');
}

struct CrumbWriter {
  FdWriter* w;
  bool first = true;
};

void put_scrubbed_piece(std::string_view piece, void* context) {
  put_json_chars(*static_cast<FdWriter*>(context), piece);
}

void put_breadcrumb(std::string_view line, void* context) {
  auto* crumbs = static_cast<CrumbWriter*>(context);
  crumbs->w->put(crumbs->first ? "\n    \"" : ",\n    \"");
  crumbs->first = false;
  scrub_urls(line.substr(0, kMaxBreadcrumbBytes), &put_scrubbed_piece, crumbs->w);
  crumbs->w->put('"');
}

void put_breadcrumbs(FdWriter& w) {
  CrumbWriter crumbs{&w};
  w.put('[');
  if (diag::visit_breadcrumbs(&put_breadcrumb, &crumbs) && !crumbs.first) w.put("\n  ");
  w.put(']');
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void report_write_failure(int error) {
  char digits[24];
  FixedText<128> line;
  line.add("crash: write panic artifact failed: error ");
  line.add(decimal(static_cast<std::uint64_t>(error), digits));
  line.add("\n");
  write_stderr(line.view());
}

// Creates the folder and its ancestors with mkdir(2).
void make_folders(const char* path) {
  FixedText<PATH_MAX> prefix;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' && p != path) ::mkdir(prefix.c_str(), 0777);
    prefix.add(std::string_view(p, 1));
  }
  ::mkdir(path, 0777);
}

// What went wrong: an exception's text, or a signal and the address it touched.
struct Failure {
  std::string_view message;
  std::string_view signal_name;  // empty for an exception
  bool has_address = false;
  std::uintptr_t address = 0;
};

void put_message(FdWriter& w, const Failure& f) {
  w.put('"');
  if (!f.signal_name.empty()) {
    char digits[24];
    w.put("fatal signal ");
    w.put(f.signal_name);
    if (f.has_address) {
      w.put(" at address 0x");
      w.put(hexadecimal(f.address, digits));
    }
  } else {
    put_json_chars(w, f.message.empty() ? std::string_view("unknown panic") : f.message.substr(0, kMaxMessageBytes));
  }
  w.put('"');
}

// Writes the record as "<name>.part" and renames it when whole, so that an
// upload never sees half a record.
void write_record(const Failure& failure) {
  const std::uint64_t ms = epoch_ms();
  char digits[24];
  FixedText<48> event_id;
  event_id.add(hexadecimal(ms, digits));
  event_id.add("-");
  event_id.add(decimal(static_cast<std::uint64_t>(::getpid()), digits));

  make_folders(g_fixed.pending_dir.c_str());
  FixedText<PATH_MAX> path;
  path.add(g_fixed.pending_dir);
  path.add("/panic-");
  path.add(event_id.view());
  path.add(".json");
  FixedText<PATH_MAX> part;
  part.add(path.view());
  part.add(".part");
  if (path.overflow || part.overflow) return report_write_failure(ENAMETOOLONG);

  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return report_write_failure(errno);
  FdWriter w(fd);
  w.put('{');
  put_string_field(w, "event_id", event_id.view(), true);
  put_string_field(w, "session_id", g_fixed.session_id);
  put_string_field(w, "timestamp", decimal(ms, digits));
  put_string_field(w, "crash_type", kCrashType);
  put_string_field(w, "app_version", PIVRA_VERSION);
  put_string_field(w, "git_sha", g_fixed.git_sha);
  put_string_field(w, "os_version", g_fixed.os_version);
  put_string_field(w, "arch", g_fixed.arch);
  put_string_field(w, "cpu", g_fixed.cpu);
  put_string_field(w, "gpu", g_fixed.gpu);
  put_key(w, "memory_bytes");
  w.put(decimal(g_fixed.memory_bytes, digits));
  put_string_field(w, "locale", g_fixed.locale);
  put_key(w, "screen_size");
  w.put("[\n    ");
  w.put(decimal(g_screen_width.load(), digits));
  w.put(",\n    ");
  w.put(decimal(g_screen_height.load(), digits));
  w.put("\n  ]");
  put_key(w, "panic_message");
  put_message(w, failure);
  put_key(w, "panic_location");
  w.put("null");  // neither a signal nor an uncaught exception carries a source position
  put_key(w, "backtrace");
  put_backtrace(w);
  put_key(w, "breadcrumbs");
  put_breadcrumbs(w);
  w.put("\n}");
  w.flush();
  const bool synced = !w.failed() && ::fsync(fd) == 0;
  const int error = w.failed() ? w.error() : errno;
  ::close(fd);
  if (!synced || ::rename(part.c_str(), path.c_str()) != 0) {
    const int cause = synced ? errno : error;
    ::unlink(part.c_str());
    report_write_failure(cause);
  }
}

// Only the first failure of the process writes a record; a second thread that
// fails meanwhile waits up to two seconds for it before the process ends.
bool claim_record() {
  int expected = 0;
  if (g_record_state.compare_exchange_strong(expected, 1)) return true;
  const timespec pause{0, 10'000'000};
  for (int i = 0; i < 200 && g_record_state.load() == 1; ++i) ::nanosleep(&pause, nullptr);
  return false;
}

std::string_view signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
  }
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (claim_record()) {
    Failure failure;
    failure.signal_name = signal_name(sig);
    // The kernel names the address of a memory or instruction fault; a signal
    // that a process sent has none.
    failure.has_address = info && info->si_code > 0 &&
                          (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE);
    failure.address = failure.has_address ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    write_record(failure);
    g_record_state.store(2);
  }
  // The previous action (the default one: end the process, with a core file
  // where the system keeps them) takes the signal once this handler returns.
  struct sigaction previous = g_previous_actions[sig];
  if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) previous.sa_handler = SIG_DFL;
  ::sigaction(sig, &previous, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

void on_terminate() {
  std::string what;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  if (claim_record()) {
    Failure failure;
    failure.message = what;
    write_record(failure);
    g_record_state.store(2);
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void install_handlers() {
  stack_t stack{};
  stack.ss_sp = g_alternate_stack;
  stack.ss_size = sizeof g_alternate_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_sigaction = &on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &action, &g_previous_actions[sig]);
  g_previous_terminate = std::set_terminate(&on_terminate);
}

// ---------------------------------------------------------------- uploads

// The record as the handler writes it: a pending file must read as one to be
// sent.
struct CrashRecord {
  std::string event_id, session_id, timestamp, crash_type, app_version, git_sha, os_version, arch, cpu, gpu;
  std::uint64_t memory_bytes = 0;
  std::string locale;
  std::array<std::uint32_t, 2> screen_size{};
  std::string panic_message;
  std::optional<std::string> panic_location, backtrace;
  std::vector<std::string> breadcrumbs;
};
PIVRA_RECORD(CrashRecord, "CrashRecord",
             field("event_id", &CrashRecord::event_id, required),
             field("session_id", &CrashRecord::session_id, required),
             field("timestamp", &CrashRecord::timestamp, required),
             field("crash_type", &CrashRecord::crash_type, required),
             field("app_version", &CrashRecord::app_version, required),
             field("git_sha", &CrashRecord::git_sha, required),
             field("os_version", &CrashRecord::os_version, required),
             field("arch", &CrashRecord::arch, required),
             field("cpu", &CrashRecord::cpu, required),
             field("gpu", &CrashRecord::gpu, required),
             field("memory_bytes", &CrashRecord::memory_bytes, required),
             field("locale", &CrashRecord::locale, required),
             field("screen_size", &CrashRecord::screen_size, required),
             field("panic_message", &CrashRecord::panic_message, required),
             field("panic_location", &CrashRecord::panic_location, optional),
             field("backtrace", &CrashRecord::backtrace, optional),
             field("breadcrumbs", &CrashRecord::breadcrumbs, required));

// A pending file as the uploader takes it: a regular file (never through a
// link, never a FIFO that would block), no larger than any record the handler
// writes, that reads as such a record. The error says why not.
std::expected<std::string, std::string> read_pending_record(const fs::path& path) {
  auto bytes = base::read_file(path, {.max_bytes = kMaxRecordBytes, .follow_link = false});
  if (!bytes) return std::unexpected(bytes.error().message());
  auto record = json::from_str<CrashRecord>(*bytes);
  if (!record) return std::unexpected(fmt::format("not a crash record: {}", record.error().message()));
  if (record->crash_type != kCrashType)
    return std::unexpected(fmt::format("not a crash record: crash_type {:?}", record->crash_type));
  return std::move(*bytes);
}

// Out of "pending" into "rejected", so that the next start does not look at
// it again; a link is moved as the link.
void set_aside(const fs::path& record, std::string_view why) {
  const fs::path rejected = crashes_root() / "rejected";
  std::error_code ec;
  fs::create_directories(rejected, ec);
  const fs::path destination = rejected / record.filename();
  fs::rename(record, destination, ec);
  if (ec)
    diag::log(fmt::format("crash: {} is not sent ({}); moving it aside failed: {}", record.string(), why,
                          ec.message()));
  else
    diag::log(fmt::format("crash: {} is not sent ({}); moved to {}", record.string(), why, destination.string()));
}

// ---------------------------------------------------------- URL scrubbing

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Where a URL ends inside a log line.
bool ends_url(char c) {
  return base::is_ascii_space(c) || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

}  // namespace

fs::path crashes_root() {
  if (auto log = diag::log_path()) return log->parent_path() / "crashes";
  return fs::path(".") / "cobrune" / "logs" / "crashes";
}

void scrub_urls(std::string_view s, void (*put)(std::string_view piece, void* context), void* context) {
  std::size_t copied = 0;  // s[copied, i) goes out as it stands
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_alpha(s[i]) || (i > 0 && is_scheme_char(s[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && is_scheme_char(s[j])) ++j;
    const std::string_view scheme = s.substr(i, j - i);
    const bool authority = s.substr(j).starts_with("://");
    const bool own = !authority && j < s.size() && s[j] == ':' &&
                     (scheme == "cobrune" || scheme == "vantrel" || scheme == "pivra");
    if (!authority && !own) {
      i = j;
      continue;
    }
    std::size_t k = j + (authority ? 3 : 1);
    put(s.substr(copied, k - copied), context);
    if (authority) {
      std::size_t host_end = k;
      while (host_end < s.size() && !ends_url(s[host_end]) && s[host_end] != '/' && s[host_end] != '?' &&
             s[host_end] != '#')
        ++host_end;
      const std::size_t at = s.substr(k, host_end - k).rfind('@');
      if (at != std::string_view::npos) k += at + 1;  // the user and password stay out
    }
    std::size_t end = k;
    while (end < s.size() && !ends_url(s[end]) && s[end] != '?' && s[end] != '#') ++end;
    put(s.substr(k, end - k), context);
    if (end < s.size() && s[end] == '?') {
      while (end < s.size() && !ends_url(s[end]) && s[end] != '#') ++end;  // the query stays out
    }
    copied = end;
    i = end;
  }
  put(s.substr(copied), context);
}

std::string scrub_urls(std::string_view line) {
  std::string out;
  scrub_urls(
      line, [](std::string_view piece, void* context) { static_cast<std::string*>(context)->append(piece); }, &out);
  return out;
}

void init(const settings::AdvancedSettings& advanced) {
  if (!advanced.crash_reporting) {
    diag::log("crash: disabled");
    return;
  }
  const fs::path root = crashes_root();
  std::error_code ec;
  fs::create_directories(root / "pending", ec);
  fs::create_directories(root / "uploaded", ec);
  if (g_installed.exchange(true)) return;

  g_fixed.pending_dir = (root / "pending").string();
  g_fixed.session_id = fmt::format("{:x}-{}", epoch_ms(), ::getpid());
  g_fixed.git_sha = PIVRA_GIT_SHA;
  g_fixed.os_version = os_version();
  g_fixed.arch = machine();
  g_fixed.cpu = or_unknown(field_of(read_small_file("/proc/cpuinfo"), "model name", ':'));
  g_fixed.gpu = or_unknown(gpu_name());
  g_fixed.locale = preferred_locale();
  g_fixed.memory_bytes = memory_bytes();
  install_handlers();
  diag::log("crash: handler installed");
}

std::vector<fs::path> pending_artifacts() {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(crashes_root() / "pending", ec);
  if (ec) return out;
  for (const auto& entry : it) {
    // ".json" alone has no extension; "panic-x.json.part" is still being written.
    if (entry.path().extension() == ".json") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<std::string> upload_endpoint(const settings::AdvancedSettings& advanced) {
  if (!advanced.crash_reporting || !advanced.crash_upload_url) return std::nullopt;
  const std::string url(base::trim_space(*advanced.crash_upload_url));
  if (url.empty()) return std::nullopt;
  if (url.starts_with("https://")) return url;
  const char* loopback = std::getenv(kAllowLoopbackHttpVariable);
  if (loopback && std::string_view(loopback) == "1" &&
      (url.starts_with("http://127.0.0.1:") || url.starts_with("http://127.0.0.1/")))
    return url;
  diag::log("crash: upload endpoint is not https, nothing sent");
  return std::nullopt;
}

MultipartForm multipart_form(std::string_view file_name, std::string_view content) {
  const http::FormPart part{"upload_file_minidump", std::string(content),
                            std::string(file_name.empty() ? std::string_view("panic.json") : file_name),
                            "application/json"};
  http::Form form = http::multipart_form({&part, 1});
  return {std::move(form.content_type), std::move(form.body)};
}

void upload_all(const std::vector<fs::path>& records, const std::string& url) {
  std::size_t sent = 0, waiting = 0;
  for (const fs::path& record : records) {
    auto fail = [&](std::string_view error) {
      diag::log(fmt::format("crash: upload {} failed: {}", record.string(), error));
    };
    auto bytes = read_pending_record(record);
    if (!bytes) {
      std::error_code ec;
      if (fs::symlink_status(record, ec).type() != fs::file_type::not_found) set_aside(record, bytes.error());
      continue;
    }
    if (sent == kMaxUploadsPerStart) {
      ++waiting;
      continue;
    }
    ++sent;
    MultipartForm form = multipart_form(record.filename().string(), *bytes);
    http::Request request;
    request.method = "POST";
    request.url = url;
    request.headers.push_back({"Content-Type", std::move(form.content_type)});
    request.body = std::move(form.body);
    request.follow_redirects = false;
    auto reply = http::agent(std::chrono::seconds(30), true).send(request);
    if (!reply) {
      fail(reply.error().message());
      continue;
    }
    if (reply->status < 200 || reply->status > 299) {  // a redirect is not an upload
      fail(fmt::format("HTTP status {}", reply->status));
      continue;
    }
    const fs::path uploaded = crashes_root() / "uploaded";
    std::error_code ec;
    fs::create_directories(uploaded, ec);
    const fs::path destination = uploaded / record.filename();
    fs::rename(record, destination, ec);
    diag::log("crash: uploaded " + destination.string());
  }
  if (waiting > 0) diag::log(fmt::format("crash: {} more records wait for a later start", waiting));
}

void spawn_upload(const settings::AdvancedSettings& advanced) {
  auto url = upload_endpoint(advanced);
  if (!url) return;
  std::thread([url = std::move(*url)] {
    base::set_current_thread_name("pivra-crash-upload");
    auto records = pending_artifacts();
    if (!records.empty()) upload_all(records, url);
  }).detach();
}

void note_screen_size(std::uint32_t width, std::uint32_t height) {
  g_screen_width.store(width);
  g_screen_height.store(height);
}

}  // namespace pivra::crash
