// The built cobrune left alone with its capture bar up, as a user leaves it
// between recordings: from two seconds after its start every thread and
// process of it together wakes less than once a second (it woke some 70 times
// a second by the polls of its tasks, of the capture bar and of the hotkey
// thread, then a dozen times at each task of the pool, whose every worker
// woke for it).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/replace_file.h"
#include "base/testing/temp_dir.h"
#include "base/testing/wakeups.h"
#include "cobrune_child.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every thread's wake-ups by name and id.
std::map<std::string, long> by_thread(pid_t pid) {
  std::map<std::string, long> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    out[name + "/" + task.path().filename().string()] = pivra::testing::voluntary_switches(task.path()).value_or(0);
  }
  return out;
}

// The wake-ups between two looks, by thread: a thread started meanwhile
// counts whole; one that ended meanwhile counts what it had at the first.
struct Woken {
  long total = 0;
  std::string threads;
};
Woken woken_between(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
  Woken out;
  for (const auto& [thread, n] : after) {
    const auto was = before.find(thread);
    const long woke = n - (was == before.end() ? 0 : was->second);
    if (woke <= 0) continue;
    out.total += woke;
    out.threads += fmt::format(" {}:{}", thread, woke);
  }
  return out;
}

// An X server of the test's own, so that the windows and keys of the tests
// beside it on the shared display (each a property change or raw key event
// that every client hears) are not counted.
class PrivateX {
 public:
  PrivateX() {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    pivra::base::UniqueFd read_end(p[0]), write_end(p[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1600x900x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    write_end.reset();
    std::string number;
    pollfd fd{read_end.get(), POLLIN, 0};
    char c;
    while (::poll(&fd, 1, 10000) > 0 && ::read(read_end.get(), &c, 1) == 1 && c != '\n') number += c;
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateX() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(CobruneIdle, TheApplicationSleepsWhileNothingHappens) {
  ASSERT_NE(std::getenv("COBRUNE"), nullptr);
  PrivateX x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  pivra::testing::TempDir temp;
  auto env = pivra::testing::own_folders_env(temp.path());
  std::erase_if(env, [](const std::string& e) { return e.starts_with("DISPLAY="); });
  env.push_back("DISPLAY=" + x.display());
  fs::create_directories(temp.path() / "config" / "cobrune");
  ASSERT_TRUE(pivra::base::replace_file(temp.path() / "config" / "cobrune" / "settings.json",
                                        R"({"advanced": {"verbose_log": true}})"));
  const auto started = std::chrono::steady_clock::now();
  pivra::testing::Cobrune app(env, {});
  ASSERT_TRUE(app.wait_for_line("launch: editor prewarmed", 30s)) << app.output();
  // Counted from two seconds after the start, or from the end of a start
  // that a loaded machine made longer.
  std::this_thread::sleep_until(std::max(started + 2s, std::chrono::steady_clock::now()));

  // Twelve seconds at rest, then four more with the update check that runs
  // 15 s after the start (its module loaded, a request on the pool, the
  // answer on the UI thread); the pool woke a dozen threads for it before.
  struct Window {
    const char* what;
    std::chrono::seconds until;
    double most_per_second;
  };
  constexpr Window kWindows[] = {{"at rest", 12s, 1.0}, {"with the update check", 16s, 2.0}};
  const auto from = std::chrono::steady_clock::now();
  const auto before = by_thread(app.pid());
  for (const Window& w : kWindows) {
    std::this_thread::sleep_until(from + w.until);
    const Woken woke = woken_between(before, by_thread(app.pid()));
    const double per_second = static_cast<double>(woke.total) / std::chrono::duration<double>(w.until).count();
    std::printf("cobrune_idle_test: %s, %ld wake-ups in the %lld s from %.1f s after the start, %.2f a second:%s\n",
                w.what, woke.total, static_cast<long long>(w.until.count()),
                std::chrono::duration<double>(from - started).count(), per_second, woke.threads.c_str());
    EXPECT_LT(per_second, w.most_per_second) << w.what << ", woke:" << woke.threads;
  }
  ASSERT_TRUE(app.wait_for_line("heartbeat #", 10s)) << "alive all the while";
}

}  // namespace
