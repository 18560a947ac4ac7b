#include "base/thread_raise/thread_raise.h"

#include <gio/gio.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// The service grants a user so many requests in a window of time (25 in
// 20 s by default) and answers the next with this: a take's encoder opens
// start a dozen threads each, and a play three more. Such a thread is asked
// again after a pause, twice as long each time (so the last comes after any
// window the service keeps), once the window may have passed.
constexpr std::string_view kServiceBusy = "Device or resource busy";
constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr int kAskedAtMost = 6;  // the last 31 s after the first

struct Deferred {
  pid_t tid = 0;
  int asked = 1;
  std::chrono::steady_clock::time_point due;
};

// The threads waiting to be raised through the service, and what became of the last.
struct Raiser {
  std::mutex mutex;
  std::condition_variable wake;  // a thread to ask for, or the end of a pause
  std::deque<pid_t> waiting;
  std::deque<Deferred> deferred;  // refused as over the service's limit, earliest due first
  bool running = false;   // a "pivra-raise" thread takes the waiting ones
  bool given_up = false;  // the service is not there: asked no more
  std::string last;
};

Raiser& raiser() {
  // Never destroyed: the "pivra-raise" thread may be in a pause as the process exits.
  union Kept {
    Raiser r;
    Kept() : r() {}
    ~Kept() {}
  };
  static Kept kept;
  return kept.r;
}

void note(std::string what) {
  std::lock_guard lock(raiser().mutex);
  raiser().last = std::move(what);
}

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

// The service's floor for the nice value it grants; none when it cannot be read.
std::optional<int> min_nice(GDBusConnection* bus, std::string& why) {
  GError* raw = nullptr;
  Variant reply(g_dbus_connection_call_sync(bus, kService, kServicePath, "org.freedesktop.DBus.Properties", "Get",
                                            g_variant_new("(ss)", kService, "MinNiceLevel"), G_VARIANT_TYPE("(v)"),
                                            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
  Error error(raw);
  if (!reply) {
    why = error ? error->message : "no answer";
    return std::nullopt;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  Variant value(boxed);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32)) {
    why = "MinNiceLevel is not a number";
    return std::nullopt;
  }
  return g_variant_get_int32(value.get());
}

// Asks the service for each waiting thread, and again after pauses for
// one refused as over its limit of requests; gives up for the process at
// the first sign that it is not there.
void ask_service() {
  set_current_thread_name("pivra-raise");
  std::string why;
  Bus bus = system_bus(why);
  std::optional<int> floor;
  if (bus) floor = min_nice(bus.get(), why);
  for (;;) {
    Deferred asking;
    {
      std::unique_lock lock(raiser().mutex);
      Raiser& r = raiser();
      for (;;) {
        if (!floor) {
          r.running = false;
          r.waiting.clear();
          if (!r.given_up) {
            r.given_up = true;
            r.last = "no service: " + why;
            diag::log(fmt::format("thread priority: threads stay at their nice value (no RealtimeKit: {})", why));
          }
          return;
        }
        if (!r.waiting.empty()) {
          asking.tid = r.waiting.front();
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
    const int nice = std::max(kRaisedNice, *floor);
    GError* call_raw = nullptr;
    Variant reply(g_dbus_connection_call_sync(
        bus.get(), kService, kServicePath, kService, "MakeThreadHighPriorityWithPID",
        g_variant_new("(tti)", static_cast<guint64>(::getpid()), static_cast<guint64>(asking.tid), nice), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &call_raw));
    Error call_error(call_raw);
    if (reply) {
      note("service");
      continue;
    }
    const std::string text = call_error ? call_error->message : "no answer";
    if (text.ends_with(kServiceBusy) && asking.asked < kAskedAtMost) {
      std::lock_guard lock(raiser().mutex);
      Raiser& r = raiser();
      // One line while threads wait their turn, not one a thread.
      if (r.deferred.empty() && asking.asked == 1)
        diag::log(fmt::format("thread priority: RealtimeKit is at its limit of requests ({}); threads wait their turn",
                              text));
      asking.due = std::chrono::steady_clock::now() + kFirstPause * (1 << (asking.asked - 1));
      r.deferred.insert(std::upper_bound(r.deferred.begin(), r.deferred.end(), asking,
                                         [](const Deferred& a, const Deferred& b) { return a.due < b.due; }),
                        asking);
      continue;
    }
    // Refused for this thread (it ended meanwhile, a limit of the service): the next may still be granted.
    // Noted after the log line, so that whoever sees the answer finds the line written.
    diag::log(fmt::format("thread priority: RealtimeKit refused thread {} ({})", asking.tid, text));
    note("refused: " + text);
  }
}

}  // namespace

void raise_current_thread() {
  // What the raised thread starts (an export's threads, a converter) runs at the ordinary value.
  (void)start_others_ordinary();
  raise_thread(current_tid());
}

void raise_thread(pid_t tid) {
  if (set_nice(tid, kRaisedNice)) {
    note("direct");
    return;
  }
  std::lock_guard lock(raiser().mutex);
  if (raiser().given_up) return;
  raiser().waiting.push_back(tid);
  raiser().wake.notify_one();
  if (raiser().running) return;
  raiser().running = true;
  std::thread(ask_service).detach();
}

std::vector<pid_t> threads_named_as_current() {
  const auto name_of = [](const std::string& task) {
    std::ifstream in(task + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
  };
  const std::string mine = name_of(fmt::format("/proc/self/task/{}", current_tid()));
  std::vector<pid_t> named;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    // A thread that ended meanwhile has no name to read, and is not named so.
    if (name_of(task.path().string()) != mine) continue;
    pid_t tid = 0;
    const std::string file = task.path().filename().string();
    if (std::from_chars(file.data(), file.data() + file.size(), tid).ec == std::errc{}) named.push_back(tid);
  }
  return named;
}

void make_current_thread_realtime() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  if (::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) {
    note("realtime");
    return;
  }
  raise_current_thread();
}

int thread_nice(pid_t tid) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return errno == 0 ? nice : 0;
}

std::string last_raise() {
  std::lock_guard lock(raiser().mutex);
  return raiser().last;
}

}  // namespace pivra::base
