// Child processes: streams, polling, killing, and the helpers around them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <iostream>
#include <thread>

#include "base/child_process.h"
#include "base/self_command.h"
#include "base/testing/temp_dir.h"

namespace pivra::base {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, RunsToTheEndWithBothStreams) {
  struct Case {
    std::vector<std::string> argv;
    SpawnOptions options;
    bool success;
    std::string status_text, out, err;
  };
  const std::string many(200000, 'x');  // more than a pipe holds, on both streams
  const Case cases[] = {
      {{"sh", "-c", "echo out; echo err >&2; exit 3"}, {Stdio::null, Stdio::pipe, Stdio::pipe}, false,
       "exit status: 3", "out\n", "err\n"},
      {{"sh", "-c", "echo out; echo err >&2"}, {Stdio::null, Stdio::null, Stdio::pipe}, true,
       "exit status: 0", "", "err\n"},
      {{"sh", "-c", "head -c 200000 /dev/zero | tr '\\0' x; head -c 200000 /dev/zero | tr '\\0' x >&2"},
       {Stdio::null, Stdio::pipe, Stdio::pipe}, true, "exit status: 0", many, many},
      {{"sh", "-c", "kill -9 $$"}, {}, false, "signal: 9 (SIGKILL)", "", ""},
      {{"cat"}, {Stdio::pipe, Stdio::pipe, Stdio::null}, true, "exit status: 0", "", ""},
      // Field 6 of /proc/<pid>/stat is the session: the shell's own pid when it leads one.
      {{"sh", "-c", "test \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ || exit 4"}, {.new_session = true}, true,
       "exit status: 0", "", ""},
      {{"sh", "-c", "test \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ || exit 4"}, {}, false, "exit status: 4", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    auto r = run_to_end(c.argv, c.options);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status.success(), c.success);
    EXPECT_EQ(r->status.text(), c.status_text);
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
  }
  auto missing = run_to_end({"/nonexistent/pivra-tool"}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(run_to_end({}, {}));
}

TEST(ChildProcess, PollsKillsAndReaps) {
  auto child = ChildProcess::spawn({"sleep", "30"});
  ASSERT_TRUE(child);
  auto running = child->try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running);
  const auto start = std::chrono::steady_clock::now();
  child->kill();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(status->text(), "signal: 9 (SIGKILL)");
  // Polling after the reap keeps answering with the status.
  auto again = child->try_wait();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->raw, status->raw);

  // A child whose owner goes is killed and reaped, not left behind.
  pid_t pid;
  {
    auto orphan = ChildProcess::spawn({"sleep", "30"});
    ASSERT_TRUE(orphan);
    pid = orphan->pid();
  }
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

// Run by the test below as a child of its own; a no-op in the suite's run.
TEST(ChildProcess, HelperHoldsUntilItsInputCloses) {
  if (!std::getenv("PIVRA_CHILD_HOLD")) GTEST_SKIP() << "only as the child of the test below";
  std::string rest{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
}

std::string read_proc(pid_t pid, const char* what) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + what, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// This executable started through its running file's link is listed under
// its own path and name, not as "/proc/self/exe" and "exe".
TEST(ChildProcess, ThisExecutableStartedAgainIsNamedByItsOwnFile) {
  const std::string own = std::filesystem::canonical(kRunningExecutable).string();
  ::setenv("PIVRA_CHILD_HOLD", "1", 1);
  auto child = ChildProcess::spawn(
      {std::string(kRunningExecutable), "--gtest_filter=ChildProcess.HelperHoldsUntilItsInputCloses"},
      {.in = Stdio::pipe});
  ::unsetenv("PIVRA_CHILD_HOLD");
  ASSERT_TRUE(child) << child.error().message();
  // The spawn returns once the child has let go of this process's memory,
  // a moment before its own arguments are in place.
  std::string cmdline;
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       cmdline.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms))
    cmdline = read_proc(child->pid(), "cmdline");
  EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), own);
  child->in().reset();
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->text();

  // A part of the application started so takes the executable's name.
  static std::string comm;
  SelfCommand part("--pivra-part");
  std::string path = "/opt/vantrel/bin/cobrune", option = "--pivra-part";
  char* argv[] = {path.data(), option.data(), nullptr};
  char before[16] = {};
  ::prctl(PR_GET_NAME, before);
  const auto code = part.entry(2, argv, [](int, char**) {
    comm = read_proc(::getpid(), ("task/" + std::to_string(::gettid()) + "/comm").c_str());
    return 7;
  });
  ::prctl(PR_SET_NAME, before);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(comm, "cobrune\n");
}

TEST(ChildProcess, Helpers) {
  const std::pair<std::string_view, std::string_view> lines[] = {
      {"", ""},
      {"one\n", "one"},
      {"one\ntwo\r\n", "two"},
      {"one\ntwo", "two"},
      {"one\n\n", ""},
      {"bad \xff\n", "bad \xEF\xBF\xBD"},
  };
  for (const auto& [text, line] : lines) EXPECT_EQ(last_line(text), line) << text;

  testing::TempDir dir;
  const auto a = dir.path() / "a", b = dir.path() / "b";
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  testing::write_text(a / "tool", "#!/bin/sh\n");  // not executable
  testing::write_text(b / "tool", "#!/bin/sh\n");
  std::filesystem::permissions(b / "tool", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(b / "dir-tool");
  const std::string list = a.string() + ":" + b.string();
  EXPECT_EQ(search_path("tool", list), (b / "tool").string());
  EXPECT_EQ(search_path("dir-tool", list), std::nullopt);
  EXPECT_EQ(search_path("missing", list), std::nullopt);
  EXPECT_EQ(search_path("b/tool", dir.path().string()), std::nullopt);
  EXPECT_EQ(find_bin("pivra-no-such-tool"), "pivra-no-such-tool");
}

}  // namespace
}  // namespace pivra::base
