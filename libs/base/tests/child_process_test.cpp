// Child processes: streams, polling, killing, and the helpers around them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/child_process.h"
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
