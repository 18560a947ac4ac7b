#include "base/thread_raise/thread_raise.h"

#include <gio/gio.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/diag.h"
#include "base/native_module.h"
#include "base/never_destroyed.h"
#include "base/release_with.h"
#include "base/thread_name.h"
#include "base/thread_priority.h"

namespace pivra::base {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kServicePath = "/org/freedesktop/RealtimeKit1";
// The service answers at once or not at all (it is started on demand the first time).
constexpr int kCallTimeoutMs = 2'000;

using Variant = std::unique_ptr<GVariant, ReleaseWith<g_variant_unref>>;
using Bus = std::unique_ptr<GDBusConnection, ReleaseWith<g_object_unref>>;
using Error = std::unique_ptr<GError, ReleaseWith<g_error_free>>;

pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool set_nice(pid_t tid, int nice) { return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0; }

bool is_realtime(int policy) {
  policy &= ~SCHED_RESET_ON_FORK;
  return policy == SCHED_RR || policy == SCHED_FIFO;
}

// The lowest realtime priority, taking turns: ahead of every ordinary
// thread, behind every realtime thread the machine already runs.
int lowest_realtime_priority() { return sched_get_priority_min(SCHED_RR); }

// The service grants a user so many requests in a window of time (25 in
// 20 s by default) and answers the next with this: a take's encoder opens
// start a dozen threads each, and a play three more. Such a thread is asked
// again after a pause, twice as long each time (so the last comes after any
// window the service keeps), once the window may have passed.
constexpr std::string_view kServiceBusy = "Device or resource busy";
constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr int kAskedAtMost = 6;  // the last 31 s after the first

// What a thread is asked for: a lower nice value, or to run realtime.
enum class Ask { nice, realtime };

struct Request {
  pid_t tid = 0;
  Ask ask = Ask::nice;
  int asked = 1;
  std::chrono::steady_clock::time_point due;
};

// The system bus as this process finds it: the address it is told, or the
// default one (empty).
std::string system_bus_named() {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return address ? address : "";
}

// The threads waiting to be raised through the service, and what became of the last.
struct Raiser {
  std::mutex mutex;
  std::condition_variable wake;  // a thread to ask for, or the end of a pause
  std::deque<Request> waiting;
  std::deque<Request> deferred;  // refused as over the service's limit, earliest due first
  bool running = false;          // a "pivra-raise" thread takes the waiting ones
  // The bus on which the service was not there: asked no more on it.
  std::optional<std::string> given_up_on;
  std::string last;
  int drops_logged = 0;
};

Raiser& raiser() {
  // The "pivra-raise" thread may be in a pause as the process exits.
  static NeverDestroyed<Raiser> kept;
  return kept.get();
}

void note(std::string what) {
  std::lock_guard lock(raiser().mutex);
  raiser().last = std::move(what);
}

// ---- A realtime thread that does not block ----
//
// The service makes a thread realtime only for a process that bounds the
// processor time a realtime thread may take without blocking
// (RLIMIT_RTTIME): at the soft limit the kernel sends the process SIGXCPU,
// at the hard one SIGKILL. This process takes the hard limit the service
// allows and half of it as the soft limit; a thread that reaches the soft
// one (a fault: a sound thread blocks every few milliseconds) drops back to
// an ordinary thread in the handler, half the limit before the kill.

// The threads the service made realtime: where SIGXCPU reaches another
// thread than the one over its time (that one blocks it), each is dropped.
std::array<std::atomic<pid_t>, 64> g_realtime{};
std::atomic<rlim_t> g_soft_limit{RLIM_INFINITY}, g_hard_limit{RLIM_INFINITY};
std::atomic<int> g_drops{0};
struct sigaction g_previous_overrun{};

bool drop_to_ordinary(pid_t tid) {
  const int policy = ::sched_getscheduler(tid);
  if (policy < 0 || !is_realtime(policy)) return false;
  sched_param ordinary{};
  return ::sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &ordinary) == 0;
}

void on_realtime_overrun(int signal, siginfo_t* info, void* context) {
  const int saved = errno;
  // The kernel sends it as the thread over its time runs: that thread takes it unless it blocks it.
  bool dropped = drop_to_ordinary(0), any_made = false;
  if (!dropped) {
    for (std::atomic<pid_t>& slot : g_realtime) {
      const pid_t tid = slot.load(std::memory_order_relaxed);
      if (tid == 0) continue;
      any_made = true;
      dropped = drop_to_ordinary(tid) || dropped;
    }
  }
  // No thread was ever made realtime: the processor time of the whole
  // process is over its limit (RLIMIT_CPU), which ends it as it asked.
  if (!dropped && !any_made && (g_previous_overrun.sa_flags & SA_SIGINFO) == 0 &&
      g_previous_overrun.sa_handler == SIG_DFL) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    errno = saved;
    return;
  }
  // The kernel moved the soft limit a second on as it sent this, past the
  // hard one: put back, or the next thread over its time would be killed.
  const rlimit limit{g_soft_limit.load(std::memory_order_relaxed), g_hard_limit.load(std::memory_order_relaxed)};
  (void)::setrlimit(RLIMIT_RTTIME, &limit);
  if (dropped) g_drops.fetch_add(1, std::memory_order_relaxed);
  if ((g_previous_overrun.sa_flags & SA_SIGINFO) != 0 && g_previous_overrun.sa_sigaction != nullptr) {
    g_previous_overrun.sa_sigaction(signal, info, context);
  } else if ((g_previous_overrun.sa_flags & SA_SIGINFO) == 0 && g_previous_overrun.sa_handler != SIG_DFL &&
             g_previous_overrun.sa_handler != SIG_IGN) {
    g_previous_overrun.sa_handler(signal);
  }
  errno = saved;
}

// Bounds this process's realtime threads as the service asks; the reason when it cannot.
std::optional<std::string> bound_realtime_time(std::int64_t service_max_usec) {
  rlimit now{};
  if (::getrlimit(RLIMIT_RTTIME, &now) != 0) return fmt::format("RLIMIT_RTTIME unread: {}", std::strerror(errno));
  const rlim_t hard = std::min<rlim_t>(now.rlim_max, static_cast<rlim_t>(std::max<std::int64_t>(service_max_usec, 2)));
  const rlim_t soft = std::min<rlim_t>(now.rlim_cur, hard / 2);
  g_soft_limit.store(soft);
  g_hard_limit.store(hard);
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action{};
    action.sa_sigaction = &on_realtime_overrun;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    (void)::sigaction(SIGXCPU, &action, &g_previous_overrun);
  });
  const rlimit limit{soft, hard};
  if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) return fmt::format("RLIMIT_RTTIME not set: {}", std::strerror(errno));
  return std::nullopt;
}

void remember_realtime(pid_t tid) {
  std::error_code ec;
  for (std::atomic<pid_t>& slot : g_realtime) {
    const pid_t held = slot.load();
    if (held != 0 && std::filesystem::exists(fmt::format("/proc/self/task/{}", held), ec)) continue;
    slot.store(tid);
    return;
  }
}

// One line for the threads dropped since the last: the handler may not write it.
void log_drops() {
  const int drops = g_drops.load();
  std::lock_guard lock(raiser().mutex);
  if (drops == raiser().drops_logged) return;
  diag::log(fmt::format(
      "thread priority: a realtime thread ran {} ms without blocking and runs as an ordinary thread now ({} so far)",
      g_soft_limit.load() / 1000, drops));
  raiser().drops_logged = drops;
}

// ---- The service ----

// A connection of this thread's own to the system bus, closed with it: the
// bus's shared connection ends the process when the bus goes away.
Bus system_bus(std::string& why) {
  GError* raw = nullptr;
  std::unique_ptr<gchar, ReleaseWith<g_free>> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw));
  Error error(raw);
  if (!address) {
    why = error ? error->message : "no system bus";
    return nullptr;
  }
  Bus bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw));
  error.reset(raw);
  if (!bus) why = error ? error->message : "no system bus";
  return bus;
}

// One of the service's properties, of `type` ("i", "x"); null and why when it cannot be read.
Variant property(GDBusConnection* bus, const char* name, const char* type, std::string& why) {
  GError* raw = nullptr;
  Variant reply(g_dbus_connection_call_sync(bus, kService, kServicePath, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", kService, name), G_VARIANT_TYPE("(v)"),
                                            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
  Error error(raw);
  if (!reply) {
    why = error ? error->message : "no answer";
    return nullptr;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  Variant value(boxed);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE(type))) {
    why = fmt::format("{} is not of type {}", name, type);
    return nullptr;
  }
  return value;
}

// What the service grants: its floor for the nice value, and what it asks
// of a realtime thread (none where it says nothing of it: it is asked for
// nice values only).
struct Grants {
  int min_nice = 0;
  std::int64_t realtime_usec_max = 0;  // RLIMIT_RTTIME at most
  int realtime_priority_max = 0;
  std::string no_realtime;  // why it grants no realtime
};

std::optional<Grants> grants_of(GDBusConnection* bus, std::string& why) {
  Variant floor = property(bus, "MinNiceLevel", "i", why);
  if (!floor) return std::nullopt;
  Grants grants;
  grants.min_nice = g_variant_get_int32(floor.get());
  Variant usec = property(bus, "RTTimeUSecMax", "x", grants.no_realtime);
  Variant priority = usec ? property(bus, "MaxRealtimePriority", "i", grants.no_realtime) : nullptr;
  if (!usec || !priority) return grants;
  grants.realtime_usec_max = g_variant_get_int64(usec.get());
  grants.realtime_priority_max = g_variant_get_int32(priority.get());
  if (grants.realtime_usec_max <= 0 || grants.realtime_priority_max < lowest_realtime_priority())
    grants.no_realtime = fmt::format("it grants realtime up to priority {} for {} µs", grants.realtime_priority_max,
                                     grants.realtime_usec_max);
  return grants;
}

// Asks the service for `request`; empty when granted, else its answer.
std::optional<std::string> ask(GDBusConnection* bus, const Grants& grants, const Request& request) {
  const auto pid = static_cast<guint64>(::getpid()), tid = static_cast<guint64>(request.tid);
  GVariant* arguments = nullptr;
  const char* method = nullptr;
  switch (request.ask) {
    case Ask::nice:
      method = "MakeThreadHighPriorityWithPID";
      arguments = g_variant_new("(tti)", pid, tid, std::max(kRaisedNice, grants.min_nice));
      break;
    case Ask::realtime:
      if (!grants.no_realtime.empty()) return grants.no_realtime;
      if (auto unbounded = bound_realtime_time(grants.realtime_usec_max)) return unbounded;
      method = "MakeThreadRealtimeWithPID";
      arguments = g_variant_new("(ttu)", pid, tid, static_cast<guint32>(lowest_realtime_priority()));
      break;
  }
  GError* raw = nullptr;
  Variant reply(g_dbus_connection_call_sync(bus, kService, kServicePath, kService, method, arguments, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
  Error error(raw);
  if (reply) return std::nullopt;
  return error ? error->message : "no answer";
}

// Asks the service for each waiting thread, and again after pauses for
// one refused as over its limit of requests; gives up for the bus at the
// first sign that the service is not there.
void ask_service() {
  set_current_thread_name("pivra-raise");
  const std::string bus_named = system_bus_named();
  std::string why;
  Bus bus = system_bus(why);
  std::optional<Grants> grants;
  if (bus) grants = grants_of(bus.get(), why);
  for (;;) {
    Request asking;
    {
      std::unique_lock lock(raiser().mutex);
      Raiser& r = raiser();
      for (;;) {
        if (!grants) {
          r.running = false;
          r.waiting.clear();
          r.deferred.clear();
          if (r.given_up_on != bus_named) {
            r.given_up_on = bus_named;
            r.last = "no service: " + why;
            diag::log(fmt::format("thread priority: threads stay at their nice value (no RealtimeKit: {})", why));
          }
          return;
        }
        if (!r.waiting.empty()) {
          asking = r.waiting.front();
          r.waiting.pop_front();
          break;
        }
        if (r.deferred.empty()) {
          r.running = false;
          return;
        }
        if (std::chrono::steady_clock::now() >= r.deferred.front().due) {
          asking = r.deferred.front();
          r.deferred.pop_front();
          ++asking.asked;
          break;
        }
        r.wake.wait_until(lock, r.deferred.front().due);
      }
    }
    // A thread that ended in the pause is asked for no more.
    std::error_code ec;
    if (asking.asked > 1 && !std::filesystem::exists(fmt::format("/proc/self/task/{}", asking.tid), ec)) continue;
    const std::optional<std::string> refused = ask(bus.get(), *grants, asking);
    if (!refused) {
      switch (asking.ask) {
        case Ask::nice:
          note("service");
          break;
        case Ask::realtime:
          remember_realtime(asking.tid);
          note("service realtime");
          break;
      }
      continue;
    }
    if (refused->ends_with(kServiceBusy) && asking.asked < kAskedAtMost) {
      std::lock_guard lock(raiser().mutex);
      Raiser& r = raiser();
      // One line while threads wait their turn, not one a thread.
      if (r.deferred.empty() && asking.asked == 1)
        diag::log(fmt::format("thread priority: RealtimeKit is at its limit of requests ({}); threads wait their turn",
                              *refused));
      asking.due = std::chrono::steady_clock::now() + kFirstPause * (1 << (asking.asked - 1));
      r.deferred.insert(std::upper_bound(r.deferred.begin(), r.deferred.end(), asking,
                                         [](const Request& a, const Request& b) { return a.due < b.due; }),
                        asking);
      continue;
    }
    switch (asking.ask) {
      case Ask::realtime: {
        // Raised by its nice value instead, ahead of whatever waits.
        diag::log(fmt::format("thread priority: RealtimeKit refused realtime for thread {} ({}); it asks for a nice value",
                              asking.tid, *refused));
        if (set_nice(asking.tid, kRaisedNice)) {
          note("direct");
          continue;
        }
        std::lock_guard lock(raiser().mutex);
        raiser().waiting.push_front(Request{.tid = asking.tid, .ask = Ask::nice, .asked = 1, .due = {}});
        continue;
      }
      case Ask::nice:
        // Refused for this thread (it ended meanwhile, a limit of the service): the next may still be granted.
        // Noted after the log line, so that whoever sees the answer finds the line written.
        diag::log(fmt::format("thread priority: RealtimeKit refused thread {} ({})", asking.tid, *refused));
        note("refused: " + *refused);
        continue;
    }
  }
}

void ask_service_for(pid_t tid, Ask what) {
  std::lock_guard lock(raiser().mutex);
  Raiser& r = raiser();
  if (r.given_up_on == system_bus_named()) return;
  r.waiting.push_back(Request{.tid = tid, .ask = what, .asked = 1, .due = {}});
  r.wake.notify_one();
  if (r.running) return;
  r.running = true;
  std::thread(ask_service).detach();
}

// ---- The process's one copy ----

void raise_here(pid_t tid) {
  log_drops();
  if (set_nice(tid, kRaisedNice)) {
    note("direct");
    return;
  }
  ask_service_for(tid, Ask::nice);
}

void make_realtime_here(pid_t tid) {
  log_drops();
  sched_param param{};
  param.sched_priority = lowest_realtime_priority();
  if (::sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) {
    note("realtime");
    return;
  }
  // Raised by its nice value at once where it may be: it stays so where the service refuses, or is not there.
  if (set_nice(tid, kRaisedNice)) note("direct");
  ask_service_for(tid, Ask::realtime);
}

std::string last_raise_here() {
  log_drops();
  std::lock_guard lock(raiser().mutex);
  return raiser().last;
}

// A module linked with its own copy of this library (the media module)
// hands its requests to the process's copy: the service's limits, the
// realtime threads' signal handler and what was asked are the process's.
struct SharedRaise {
  void (*raise_thread)(pid_t tid);
  void (*make_realtime)(pid_t tid);
  std::string (*last_raise)();
};
constexpr const char* kShared = "pivra_thread_raise_v1";
constexpr SharedRaise kHere{&raise_here, &make_realtime_here, &last_raise_here};
[[maybe_unused]] const bool kOffered = (native::share_with_modules(kShared, &kHere), true);

const SharedRaise& process_copy() {
  const auto* host = static_cast<const SharedRaise*>(native::shared_by_host(kShared));
  return host ? *host : kHere;
}

}  // namespace

void raise_current_thread() {
  // What the raised thread starts (an export's threads, a converter) runs at the ordinary value.
  (void)start_others_ordinary();
  raise_thread(current_tid());
}

void raise_thread(pid_t tid) { process_copy().raise_thread(tid); }

namespace {

std::string thread_name_at(const std::string& task) {
  std::ifstream in(task + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<pid_t> threads_named(std::string_view name) {
  std::vector<pid_t> named;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    // A thread that ended meanwhile has no name to read, and is not named so.
    if (thread_name_at(task.path().string()) != name) continue;
    pid_t tid = 0;
    const std::string file = task.path().filename().string();
    if (std::from_chars(file.data(), file.data() + file.size(), tid).ec == std::errc{}) named.push_back(tid);
  }
  return named;
}

std::vector<pid_t> threads_named_as_current() {
  return threads_named(thread_name_at(fmt::format("/proc/self/task/{}", current_tid())));
}

void make_current_thread_realtime() {
  // The service makes realtime only a thread whose children start ordinary.
  (void)start_others_ordinary();
  process_copy().make_realtime(current_tid());
}

int thread_nice(pid_t tid) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? nice : 0;
}

std::string last_raise() { return process_copy().last_raise(); }

}  // namespace pivra::base
