// Threads raised through the RealtimeKit daemon the desktop runs, not a
// stand-in: the daemon (rtkit-daemon) and the authority it asks (polkitd)
// on a private bus like the system's, the authority's rules the test's own
// (seen through a mount namespace of the test's alone), and the raise asked
// by a program run as an ordinary user, as the application is. Root only:
// the daemon starts as root and drops to its own user.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/child_process.h"
#include "base/release_with.h"
#include "base/testing/private_bus.h"
#include "base/testing/private_mounts.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wait_for.h"
#include "base/thread_raise/thread_raise.h"

namespace pivra::base {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kService = "org.freedesktop.RealtimeKit1";
constexpr std::string_view kAuthority = "org.freedesktop.PolicyKit1";
constexpr const char* kServiceDaemon = "/usr/libexec/rtkit-daemon";
constexpr const char* kAuthorityDaemon = "/usr/lib/polkit-1/polkitd";
constexpr const char* kAuthorityRules = "/etc/polkit-1/rules.d";

using Bus = std::unique_ptr<GDBusConnection, ReleaseWith<g_object_unref>>;
using Variant = std::unique_ptr<GVariant, ReleaseWith<g_variant_unref>>;

bool name_owned(GDBusConnection* bus, std::string_view name) {
  Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", std::string(name).c_str()),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2'000, nullptr, nullptr));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}

// A daemon of the test's, which owns `name` on the bus once it is up;
// killed with this. Its standard error (a pipe: the service daemon forbids
// itself to write files, and dies writing to one) is for the failure message.
class Daemon {
 public:
  Daemon(GDBusConnection* bus, std::string_view name, const std::vector<std::string>& argv) {
    auto child = ChildProcess::spawn(argv, {.out = Stdio::null, .err = Stdio::pipe});
    if (!child) {
      failure_ = child.error().message();
      return;
    }
    child_.emplace(std::move(*child));
    up_ = pivra::testing::wait_for([&] {
      auto ended = child_->try_wait();
      return (ended && *ended) || name_owned(bus, name);
    }, std::chrono::seconds(20)) && name_owned(bus, name);
  }
  ~Daemon() { (void)stop(); }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  bool up() const { return up_; }
  // Stops it; what it wrote.
  std::string stop() {
    if (!child_) return failure_;
    child_->kill();
    (void)child_->wait();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child_->err().get(), buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    child_.reset();
    failure_ = text;
    return text;
  }

 private:
  std::optional<ChildProcess> child_;
  bool up_ = false;
  std::string failure_;
};

// A thread the probe asked for: its id, nice value before and after, and
// policy after; how long it ran without blocking, for a runaway.
struct Raised {
  int tid = 0, before = 0, after = 0, policy = -1;
};

// What the probe said, "key: value" a line; its "raised", "ran" and "log" lines apart.
struct ProbeReport {
  std::map<std::string, std::string> values;
  std::vector<Raised> raised;
  std::map<int, int> ran_ms;
  std::vector<std::string> log;
  int number(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? 99 : std::atoi(it->second.c_str());
  }
};

ProbeReport parse(std::string_view out) {
  ProbeReport report;
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    const std::string_view line = out.substr(0, end);
    out = end == std::string_view::npos ? std::string_view() : out.substr(end + 1);
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    const std::string key(line.substr(0, colon)), value(line.substr(colon + 2));
    if (key == "log") {
      report.log.push_back(value);
    } else if (Raised r; key == "raised" &&
                         std::sscanf(value.c_str(), "%d %d %d %d", &r.tid, &r.before, &r.after, &r.policy) == 4) {
      report.raised.push_back(r);
    } else if (int tid = 0, ms = 0; key == "ran" && std::sscanf(value.c_str(), "%d %d", &tid, &ms) == 2) {
      report.ran_ms[tid] = ms;
    } else {
      report.values[key] = value;
    }
  }
  return report;
}

// The authority's answers to the service's questions (a nice value, realtime), its rule for the test.
std::string rule(std::string_view nice, std::string_view realtime) {
  return fmt::format(R"(polkit.addRule(function(action, subject) {{
  if (action.id == "org.freedesktop.RealtimeKit1.acquire-high-priority") return polkit.Result.{};
  if (action.id == "org.freedesktop.RealtimeKit1.acquire-real-time") return polkit.Result.{};
}});
)",
                     nice, realtime);
}

bool logged_for(const ProbeReport& report, std::string_view pattern, int tid) {
  const std::string line = fmt::format(fmt::runtime(pattern), tid);
  return std::ranges::any_of(report.log, [&](const std::string& l) { return l.starts_with(line); });
}

TEST(ThreadRaiseWithRealtimeKit, AnOrdinaryUsersThreadIsRaisedWhereTheAuthorityAllowsItAndStaysWhereItRefuses) {
  if (::geteuid() != 0) GTEST_SKIP() << "the RealtimeKit daemon starts as root (it drops to its own user)";
  for (const char* daemon : {kServiceDaemon, kAuthorityDaemon})
    if (::access(daemon, X_OK) != 0) GTEST_SKIP() << daemon << " is not installed (scripts/install-deps installs it)";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user \"nobody\" to ask as";

  pivra::testing::PrivateBus bus = pivra::testing::PrivateBus::system_like({kService, kAuthority});
  ASSERT_TRUE(bus.up());
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
  Bus watcher(g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  ASSERT_TRUE(watcher);

  // The folders other users read: the probe (the build folder may be closed
  // to them) and the authority's rules.
  pivra::testing::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path probe = dir.path() / "raise_probe", rules = dir.path() / "rules";
  fs::copy_file(PIVRA_RAISE_PROBE, probe);
  fs::create_directory(rules);
  ::chmod(rules.c_str(), 0755);

  constexpr const char* kRefused = "thread priority: RealtimeKit refused thread {} (";
  constexpr const char* kRefusedRealtime = "thread priority: RealtimeKit refused realtime for thread {} (";
  struct Case {
    const char* what;
    const char* nice_allowed;      // the authority's answer for a nice value
    const char* realtime_allowed;  // and for realtime
    std::vector<std::string> service_flags;
    const char* kind;  // what the probe's threads ask (raise_probe.cpp)
    int threads;
    std::optional<int> nice;  // each thread's after; none: as before
    int policy;
    std::string answer;  // ending in ": ", how the answer begins
    const char* logged = nullptr;  // a line for each thread, with its id
  };
  const Case cases[] = {
      {"granted the nice value asked", "YES", "YES", {}, "nice", 1, kRaisedNice, SCHED_OTHER, "service"},
      // The service's floor above the value the application would ask: it asks the floor.
      {"granted the service's floor", "YES", "YES", {"--min-nice-level=-5"}, "nice", 1, -5, SCHED_OTHER, "service"},
      // More threads than the service grants a user requests in its window: the rest wait their turn.
      {"granted in turn past the service's limit of requests", "YES", "YES",
       {"--actions-per-burst-max=2", "--actions-burst-sec=1"}, "nice", 3, kRaisedNice, SCHED_OTHER, "service"},
      {"refused by the authority", "NO", "NO", {}, "nice", 1, std::nullopt, SCHED_OTHER, "refused: ", kRefused},
      // A sound thread, at the lowest realtime priority, its nice value untouched.
      {"a sound thread made realtime", "YES", "YES", {}, "realtime", 1, std::nullopt, SCHED_RR, "service realtime"},
      {"sound threads made realtime in turn past the limit of requests", "YES", "YES",
       {"--actions-per-burst-max=2", "--actions-burst-sec=1"}, "realtime", 3, std::nullopt, SCHED_RR,
       "service realtime"},
      {"a sound thread refused realtime is raised by its nice value", "YES", "NO", {}, "realtime", 1, kRaisedNice,
       SCHED_OTHER, "service", kRefusedRealtime},
      {"a sound thread refused both stays as it was", "NO", "NO", {}, "realtime", 1, std::nullopt, SCHED_OTHER,
       "refused: ", kRefused},
      // Realtime threads that stop blocking drop back to ordinary ones, one
      // after the other: none is killed, nor the process with it.
      {"realtime threads that run away", "YES", "YES", {}, "runaway", 2, std::nullopt, SCHED_OTHER,
       "service realtime"},
  };

  // On a thread of its own: the mount namespace goes with it.
  std::thread([&] {
    auto mounts = pivra::testing::PrivateMounts::enter();
    if (!mounts) GTEST_SKIP() << "the authority's rules cannot be the test's: " << mounts.error();
    ASSERT_TRUE(mounts->bind(rules, kAuthorityRules)) << "over " << kAuthorityRules;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      pivra::testing::write_text(rules / "10-raise-test.rules", rule(c.nice_allowed, c.realtime_allowed));
      ::chmod((rules / "10-raise-test.rules").c_str(), 0644);
      Daemon authority(watcher.get(), kAuthority, {kAuthorityDaemon});
      if (!authority.up()) GTEST_SKIP() << "polkitd did not come up: " << authority.stop();
      std::vector<std::string> service_argv{kServiceDaemon, "--stderr", "--no-canary"};
      service_argv.insert(service_argv.end(), c.service_flags.begin(), c.service_flags.end());
      Daemon service(watcher.get(), kService, service_argv);
      if (!service.up()) GTEST_SKIP() << "rtkit-daemon did not come up: " << service.stop();

      auto ran = run_to_end({"setpriv", fmt::format("--reuid={}", nobody->pw_uid),
                             fmt::format("--regid={}", nobody->pw_gid), "--clear-groups", probe.string(),
                             std::to_string(c.threads), c.kind},
                            {.out = Stdio::pipe, .err = Stdio::pipe}, std::chrono::seconds(60));
      ASSERT_TRUE(ran) << ran.error().message();
      const std::string said = fmt::format("probe:\n{}\nrtkit-daemon:\n{}\npolkitd:\n{}", ran->out, service.stop(),
                                           authority.stop());
      ASSERT_TRUE(ran->status.success()) << ran->status.text() << ": " << ran->err << "\n" << said;
      const ProbeReport report = parse(ran->out);
      const std::string answer = report.values.contains("answer") ? report.values.at("answer") : "";
      ASSERT_EQ(report.raised.size(), static_cast<std::size_t>(c.threads)) << said;
      // The main thread is never the one raised.
      EXPECT_EQ(report.number("main nice"), report.raised[0].before) << said;
      for (const Raised& r : report.raised) {
        EXPECT_EQ(r.after, c.nice.value_or(r.before)) << "thread " << r.tid << "\n" << said;
        EXPECT_EQ(r.policy, c.policy) << "thread " << r.tid << "\n" << said;
        if (c.logged) {
          EXPECT_TRUE(logged_for(report, c.logged, r.tid)) << said;
        }
      }
      EXPECT_TRUE(c.answer.ends_with(": ") ? answer.starts_with(c.answer) : answer == c.answer) << said;
      if (std::string_view(c.kind) == "runaway") {
        // Each ran until its soft limit's signal (half the service's 200 ms), short of the hard one's kill.
        EXPECT_EQ(report.ran_ms.size(), report.raised.size()) << said;
        for (const auto& [tid, ms] : report.ran_ms) EXPECT_LT(ms, 5'000) << "thread " << tid << " stayed realtime\n" << said;
        EXPECT_TRUE(std::ranges::any_of(report.log, [&](const std::string& l) {
          return l.starts_with("thread priority: a realtime thread ran 100 ms without blocking") &&
                 l.ends_with(fmt::format("({} so far)", c.threads));
        })) << said;
      }
    }
  }).join();
}

}  // namespace
}  // namespace pivra::base
