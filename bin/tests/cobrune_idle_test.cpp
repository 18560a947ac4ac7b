// The built cobrune left alone with its capture bar up, as a user leaves it
// between recordings: every thread of it together wakes less than twice a
// second (it woke some 70 times, by the polls of its tasks, of the capture
// bar and of the hotkey thread).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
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

// Every thread's wake-ups by name and id, for the failure message.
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

std::string described(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
  std::string out;
  for (const auto& [thread, n] : after) {
    const auto was = before.find(thread);
    const long woke = n - (was == before.end() ? 0 : was->second);
    if (woke > 0) out += fmt::format(" {}:{}", thread, woke);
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
  pivra::testing::Cobrune app(env, {});
  ASSERT_TRUE(app.wait_for_line("launch: editor prewarmed", 30s)) << app.output();
  std::this_thread::sleep_for(3s);  // the start-up's own work settles (first frames, device warm-up)

  constexpr auto kWatched = 10s;
  const auto before = by_thread(app.pid());
  const long first = pivra::testing::wakeups_of_process(app.pid());
  std::this_thread::sleep_for(kWatched);
  const long woke = pivra::testing::wakeups_of_process(app.pid()) - first;
  const double seconds = std::chrono::duration<double>(kWatched).count();
  EXPECT_LT(static_cast<double>(woke) / seconds, 2.0) << "woke:" << described(before, by_thread(app.pid()));
  ASSERT_TRUE(app.wait_for_line("heartbeat #", 10s)) << "alive all the while";
}

}  // namespace
