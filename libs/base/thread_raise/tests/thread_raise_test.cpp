// Threads raised through a RealtimeKit service played by the test on a bus
// of its own, standing in for the system bus, with the direct way closed as
// it is to an unprivileged user; and quiet where the service is gone.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "base/native_module.h"
#include "base/testing/logged.h"
#include "base/testing/private_bus.h"
#include "base/testing/wait_for.h"
#include "base/thread_name.h"
#include "base/thread_raise/tests/module_raise.h"
#include "base/thread_raise/thread_raise.h"

namespace pivra::base {
namespace {

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.RealtimeKit1">
    <method name="MakeThreadHighPriorityWithPID">
      <arg type="t" direction="in"/><arg type="t" direction="in"/><arg type="i" direction="in"/>
    </method>
    <method name="MakeThreadRealtimeWithPID">
      <arg type="t" direction="in"/><arg type="t" direction="in"/><arg type="u" direction="in"/>
    </method>
    <property name="MinNiceLevel" type="i" access="read"/>
    <property name="RTTimeUSecMax" type="x" access="read"/>
    <property name="MaxRealtimePriority" type="i" access="read"/>
  </interface>
</node>)xml";

// How the stand-in service answers realtime requests: as over its limit of
// requests for the first `busy`, then granted unless `refuse`.
struct RealtimeAnswers {
  int busy = 0;
  bool refuse = false;
};

// The service as the desktop runs it, on a thread of its own: it grants
// what it is asked within its floor of -5 (setting it where this process
// may) and records each request; realtime as well, to a process whose
// RLIMIT_RTTIME is within its 200 ms, but for the first requests it answers
// as over its limit of requests (`busy`), or every one (`refuse_realtime`).
class FakeRealtimeKit {
 public:
  static constexpr int kFloor = -5;
  static constexpr std::int64_t kRealtimeUsecMax = 200'000;
  using Request = std::tuple<std::uint64_t, std::uint64_t, std::int32_t>;  // process, thread, nice
  struct RealtimeRequest {
    std::uint64_t thread = 0;
    std::uint32_t priority = 0;
    rlimit realtime_time{};  // the process's RLIMIT_RTTIME as it asked
  };
  explicit FakeRealtimeKit(const std::string& address, RealtimeAnswers realtime = {}) : realtime_(realtime) {
    thread_ = std::thread([this, address] { run(address); });
    (void)pivra::testing::wait_for([&] { return named_.load() || failed_.load(); }, std::chrono::seconds(10));
  }
  ~FakeRealtimeKit() {
    stop_.store(true);
    if (GMainContext* context = context_.load()) g_main_context_wakeup(context);
    thread_.join();
  }
  bool named() const { return named_.load(); }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<RealtimeRequest> realtime_requests() const {
    std::lock_guard lock(mutex_);
    return realtime_requests_;
  }

 private:
  void run(const std::string& address) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    GDBusInterfaceVTable vtable{};
    vtable.method_call = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                            GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
      auto* self = static_cast<FakeRealtimeKit*>(data);
      if (std::string_view(method) == "MakeThreadRealtimeWithPID") return self->make_realtime(params, invocation);
      guint64 process = 0, thread = 0;
      gint32 nice = 0;
      g_variant_get(params, "(tti)", &process, &thread, &nice);
      {
        std::lock_guard lock(self->mutex_);
        self->requests_.emplace_back(process, thread, nice);
      }
      if (nice < kFloor) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs", "below the floor");
        return;
      }
      (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    };
    vtable.get_property = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                             gpointer) -> GVariant* {
      if (std::string_view(name) == "RTTimeUSecMax") return g_variant_new_int64(kRealtimeUsecMax);
      if (std::string_view(name) == "MaxRealtimePriority") return g_variant_new_int32(20);
      return g_variant_new_int32(kFloor);
    };
    if (connection) {
      g_dbus_connection_register_object(connection, "/org/freedesktop/RealtimeKit1", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.RealtimeKit1", 4u), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (owned) {
        g_variant_unref(owned);
        named_.store(true);
      }
      context_.store(context);
      while (!stop_.load()) g_main_context_iteration(context, TRUE);
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    failed_.store(!named_.load());
    g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void make_realtime(GVariant* params, GDBusMethodInvocation* invocation) {
    guint64 process = 0, thread = 0;
    guint32 priority = 0;
    g_variant_get(params, "(ttu)", &process, &thread, &priority);
    RealtimeRequest request{thread, priority, {}};
    (void)::getrlimit(RLIMIT_RTTIME, &request.realtime_time);
    bool busy = false;
    {
      std::lock_guard lock(mutex_);
      realtime_requests_.push_back(request);
      busy = realtime_.busy > 0 && realtime_.busy-- > 0;
    }
    if (busy || realtime_.refuse) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                 busy ? "Device or resource busy" : "Operation not permitted");
      return;
    }
    if (request.realtime_time.rlim_max > static_cast<rlim_t>(kRealtimeUsecMax)) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                 "Operation not permitted");
      return;
    }
    sched_param param{};
    param.sched_priority = static_cast<int>(priority);
    (void)::sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK, &param);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  RealtimeAnswers realtime_;
  std::thread thread_;
  std::atomic<GMainContext*> context_{nullptr};
  std::atomic<bool> named_{false}, failed_{false}, stop_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<RealtimeRequest> realtime_requests_;
};

// The calling thread loses the right to lower its nice value, as an
// unprivileged user's threads are: false where it cannot be taken away
// (the user has no such right anyway, unless RLIMIT_NICE grants it).
bool as_an_ordinary_user() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  if (::syscall(SYS_capget, &header, caps) != 0) return false;
  caps[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
  if (::syscall(SYS_capset, &header, caps) != 0) return false;
  rlimit limit{};
  return ::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur <= 20;
}

pid_t tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// A library's threads of its own (an encoder's), started by its open and
// parked until it closes; they take the name of the thread that opened it.
class LibraryThreads {
 public:
  // Starts `n` and returns once each has its id.
  std::vector<pid_t> open(int n) {
    std::vector<pid_t> started;
    for (int i = 0; i < n; ++i) {
      std::atomic<pid_t> id{0};
      threads_.emplace_back([this, &id] {
        id.store(tid());
        std::unique_lock lock(mutex_);
        closed_.wait(lock, [&] { return closing_; });
      });
      while (id.load() == 0) std::this_thread::yield();
      started.push_back(id.load());
    }
    return started;
  }
  ~LibraryThreads() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    closed_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable closed_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

TEST(ThreadRaise, AnOrdinaryUsersThreadIsRaisedThroughTheServiceAndStaysQuietlyWhereItIsGone) {
  pivra::testing::PrivateBus bus;
  ASSERT_TRUE(bus.up());
  // The process's first look at the system bus finds the test's.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
  std::optional<FakeRealtimeKit> service(std::in_place, bus.address());
  ASSERT_TRUE(service->named());
  const bool root = ::geteuid() == 0;

  // Each case on a thread of its own that may not lower its nice value itself.
  const auto on_ordinary_thread = [](auto body) {
    std::thread([&] {
      if (!as_an_ordinary_user()) GTEST_SKIP() << "this user's threads may lower their nice value";
      ASSERT_FALSE(::setpriority(PRIO_PROCESS, static_cast<id_t>(tid()), -1) == 0);
      body();
    }).join();
  };
  on_ordinary_thread([&] {
    const pid_t me = tid();
    raise_current_thread();
    // An earlier request's answer may be the same: the request is waited for too.
    ASSERT_TRUE(pivra::testing::wait_for([&] { return !service->requests().empty() && last_raise() == "service"; }))
        << last_raise();
    // Asked at the service's floor, the kRaisedNice it would not grant.
    ASSERT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(service->requests()[0], FakeRealtimeKit::Request(::getpid(), me, FakeRealtimeKit::kFloor));
    if (root) {
      EXPECT_EQ(thread_nice(me), FakeRealtimeKit::kFloor);
    }
    // A library's threads started from it are asked for too, each by its own id.
    LibraryThreads library;
    const auto started = raise_threads_started_by([&] { return library.open(2); });
    ASSERT_TRUE(pivra::testing::wait_for([&] { return service->requests().size() == 3; })) << last_raise();
    std::vector<std::uint64_t> asked, expected(started.begin(), started.end());
    for (std::size_t i = 1; i < 3; ++i) asked.push_back(std::get<1>(service->requests()[i]));
    std::sort(asked.begin(), asked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected);
  });

  service.reset();
  on_ordinary_thread([&] {
    const pid_t me = tid();
    const int before = thread_nice(me);
    const auto asked = std::chrono::steady_clock::now();
    raise_current_thread();
    // The request does not wait for the bus.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    ASSERT_TRUE(pivra::testing::wait_for([&] { return last_raise().starts_with("no service: "); })) << last_raise();
    EXPECT_EQ(thread_nice(me), before);
    // Given up for the process: no thread waits on the bus again.
    raise_current_thread();
    EXPECT_TRUE(last_raise().starts_with("no service: "));
  });
}

// A module's copy of the library (the media module's) asks through the
// process's: one record of what the service said, one log line for the
// process where it is not there, one queue against its limit of requests.
TEST(ThreadRaise, AModulesRequestsAreTheProcesssOwn) {
  // Its whole path: the loader's folders joined with it give it as it is.
  static constexpr native::ModuleFile kModule{PIVRA_RAISE_TEST_MODULE, "the thread raise test module",
                                              "pivra_thread_raise_test_module_attach_v1"};
  const auto module = native::get<testing::ModuleRaise>(kModule);
  ASSERT_TRUE(module) << module.error();
  pivra::testing::PrivateBus bus;  // with no service on it
  ASSERT_TRUE(bus.up());
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
  std::thread([&] {
    if (!as_an_ordinary_user()) GTEST_SKIP() << "this user's threads may lower their nice value";
    const auto no_service_lines = [] {
      return std::ranges::count_if(pivra::testing::logged_messages(), [](const std::string& line) {
        return line.starts_with("thread priority: threads stay at their nice value (no RealtimeKit");
      });
    };
    const auto lines_before = no_service_lines();
    raise_current_thread();
    ASSERT_TRUE(pivra::testing::wait_for([&] { return no_service_lines() == lines_before + 1; })) << last_raise();
    ASSERT_TRUE(last_raise().starts_with("no service: ")) << last_raise();
    (*module)->raise_thread(tid());
    EXPECT_EQ((*module)->last_raise(), last_raise());
    EXPECT_EQ(no_service_lines(), lines_before + 1);
  }).join();
}

TEST(ThreadRaise, AThreadThatMayLowerItsNiceValueDoesItItself) {
  std::thread([] {
    const auto me = static_cast<id_t>(tid());
    if (::setpriority(PRIO_PROCESS, me, kRaisedNice) != 0) GTEST_SKIP() << "this user's threads may not lower their nice value";
    ASSERT_EQ(::setpriority(PRIO_PROCESS, me, 0), 0);
    raise_current_thread();
    EXPECT_EQ(last_raise(), "direct");
    EXPECT_EQ(thread_nice(tid()), kRaisedNice);
    // What it starts is not raised with it.
    int started_at = kRaisedNice;
    std::thread([&] { started_at = thread_nice(tid()); }).join();
    EXPECT_EQ(started_at, 0);
  }).join();
}

TEST(ThreadRaise, TheThreadsALibraryStartsAreRaisedWithTheThreadThatStartsThemAndNoOthers) {
  std::thread([] {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid()), kRaisedNice) != 0)
      GTEST_SKIP() << "this user's threads may not lower their nice value";
    set_current_thread_name("pivra-test-open");
    raise_current_thread();
    // Before the open: a thread of its own with its name, and others'
    // threads started while it opens, under other names.
    LibraryThreads earlier, library;
    const pid_t before = earlier.open(1)[0];
    std::atomic<bool> opening{false}, opened{false};
    std::atomic<pid_t> elsewhere{0};
    LibraryThreads others;
    std::thread other([&] {
      set_current_thread_name("pivra-test-else");
      while (!opening.load()) std::this_thread::yield();
      elsewhere.store(others.open(1)[0]);
      while (!opened.load()) std::this_thread::yield();
    });
    const std::vector<pid_t> started = raise_threads_started_by([&] {
      opening.store(true);
      auto ids = library.open(3);
      while (elsewhere.load() == 0) std::this_thread::yield();
      return ids;
    });
    opened.store(true);
    other.join();
    ASSERT_EQ(started.size(), 3u);
    for (pid_t id : started) EXPECT_EQ(thread_nice(id), kRaisedNice) << id;
    EXPECT_EQ(thread_nice(before), 0);
    EXPECT_EQ(thread_nice(elsewhere.load()), 0);
    EXPECT_EQ(thread_nice(tid()), kRaisedNice);
  }).join();
}

// A sound thread made realtime runs before the ordinary threads where the
// process may (root, CAP_SYS_NICE, RLIMIT_RTPRIO), and what it starts does
// not; where it may not, it stays an ordinary thread (raised by its nice
// value, as the cases above show).
TEST(ThreadRaise, ASoundThreadRunsRealtimeWhereItMayAndIsRaisedWhereItMayNot) {
  std::thread([] {
    sched_param lowest{};
    lowest.sched_priority = sched_get_priority_min(SCHED_RR);
    if (::sched_setscheduler(0, SCHED_RR, &lowest) != 0) GTEST_SKIP() << "this process's threads may not run realtime";
    sched_param ordinary{};
    ASSERT_EQ(::sched_setscheduler(0, SCHED_OTHER, &ordinary), 0);
    make_current_thread_realtime();
    EXPECT_EQ(last_raise(), "realtime");
    EXPECT_EQ(::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_RR);
    int started = -1;
    std::thread([&] { started = ::sched_getscheduler(0); }).join();
    EXPECT_EQ(started, SCHED_OTHER) << "what it starts runs as an ordinary thread";
  }).join();
  std::thread([] {
    // Without the right to either, as an unprivileged user without the service's help.
    rlimit rtprio{};
    ASSERT_EQ(::getrlimit(RLIMIT_RTPRIO, &rtprio), 0);
    const rlimit none{0, rtprio.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_RTPRIO, &none), 0);
    if (!as_an_ordinary_user()) {
      (void)::setrlimit(RLIMIT_RTPRIO, &rtprio);
      GTEST_SKIP() << "this user's threads may lower their nice value";
    }
    make_current_thread_realtime();
    (void)::setrlimit(RLIMIT_RTPRIO, &rtprio);
    EXPECT_EQ(::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, SCHED_OTHER) << "it stays an ordinary thread";
  }).join();
}

// An unprivileged user's sound thread asks the service to run realtime, at
// the lowest priority, once the process's RLIMIT_RTTIME is within what the
// service allows, with room between its soft limit (which drops the thread)
// and its hard one (which kills the process); asked again when the service
// is over its limit of requests, and raised by its nice value instead where
// it refuses.
TEST(ThreadRaise, AnOrdinaryUsersSoundThreadAsksTheServiceToRunRealtimeWithinItsLimit) {
  struct Case {
    const char* what;
    RealtimeAnswers service;
    std::size_t realtime_asked;
    std::size_t nice_asked;
    const char* answer;
  };
  const Case cases[] = {
      {"granted", {}, 1, 0, "service realtime"},
      {"granted once the service is no longer busy", {.busy = 1}, 2, 0, "service realtime"},
      {"refused: raised by its nice value", {.refuse = true}, 1, 1, "service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pivra::testing::PrivateBus bus;
    ASSERT_TRUE(bus.up());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    FakeRealtimeKit service(bus.address(), c.service);
    ASSERT_TRUE(service.named());
    std::thread([&] {
      rlimit rtprio{};
      ASSERT_EQ(::getrlimit(RLIMIT_RTPRIO, &rtprio), 0);
      const rlimit none{0, rtprio.rlim_max};
      ASSERT_EQ(::setrlimit(RLIMIT_RTPRIO, &none), 0);
      const bool ordinary = as_an_ordinary_user();
      const pid_t me = tid();
      if (ordinary) make_current_thread_realtime();
      (void)::setrlimit(RLIMIT_RTPRIO, &rtprio);
      if (!ordinary) GTEST_SKIP() << "this user's threads may lower their nice value";
      ASSERT_TRUE(pivra::testing::wait_for([&] {
        return service.realtime_requests().size() == c.realtime_asked && service.requests().size() == c.nice_asked &&
               last_raise() == c.answer;
      })) << last_raise();
      for (const FakeRealtimeKit::RealtimeRequest& r : service.realtime_requests()) {
        EXPECT_EQ(r.thread, static_cast<std::uint64_t>(me));
        EXPECT_EQ(r.priority, static_cast<std::uint32_t>(sched_get_priority_min(SCHED_RR)));
        EXPECT_LE(r.realtime_time.rlim_max, static_cast<rlim_t>(FakeRealtimeKit::kRealtimeUsecMax));
        EXPECT_LE(r.realtime_time.rlim_cur, r.realtime_time.rlim_max / 2);
      }
      for (const FakeRealtimeKit::Request& r : service.requests()) EXPECT_EQ(std::get<1>(r), static_cast<std::uint64_t>(me));
    }).join();
  }
}

}  // namespace
}  // namespace pivra::base
