// The diagnostic log: the breadcrumb ring, verbose output to standard error and
// the log file, the log path, the stopwatch and the native layer's entry. The
// log is process-wide and starts with the first line, so this binary is its own
// and the ring's first test runs first.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/diag.h"
#include "base/diag_repeat.h"
#include "base/tests/log_lines.h"
#include "base/testing/logged.h"
#include "base/testing/scoped_env.h"
#include "base/testing/temp_dir.h"

namespace {

namespace diag = pivra::diag;
using pivra::testing::logged_messages;
using pivra::testing::read_text;
using pivra::testing::ScopedEnv;

std::string account_home() {
  passwd* pw = ::getpwuid(::getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

TEST(DiagnosticLog, TheRingKeepsTheLastSixtyFourLinesOldestFirst) {
  EXPECT_TRUE(diag::breadcrumbs().empty());  // nothing logged yet in this process
  for (int i = 1; i <= 65; ++i) diag::log("call " + std::to_string(i));
  const auto crumbs = diag::breadcrumbs();
  ASSERT_EQ(crumbs.size(), diag::kBreadcrumbCount);
  // Time stamps count from the first line: the calls land within a millisecond.
  EXPECT_TRUE(std::regex_match(crumbs.front(), std::regex(R"(\+0\.00\ds call 2)"))) << crumbs.front();
  EXPECT_TRUE(std::regex_match(crumbs.back(), std::regex(R"(\+\d+\.\d{3}s call 65)"))) << crumbs.back();
  const auto messages = logged_messages();
  for (int i = 2; i <= 65; ++i) EXPECT_EQ(messages[i - 2], "call " + std::to_string(i));
}

TEST(DiagnosticLog, VerboseLinesGoToStandardErrorAndTheFileCreatedAtOnce) {
  pivra::testing::TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", dir.path().string());
  const auto file = dir.path() / "cobrune" / "logs" / "cobrune.log";
  ASSERT_EQ(diag::log_path(), file);

  // Off: the ring has every line, nothing else is touched; a warning still reaches a person.
  ::testing::internal::CaptureStderr();
  diag::log("quiet line");
  diag::begin_session();  // does nothing while off
  diag::warn("a warning");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "a warning\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cobrune"));
  auto messages = logged_messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "quiet line");
  EXPECT_EQ(messages.back(), "a warning");

  // On: the very next line is on standard error and in the file, folder and all.
  diag::set_verbose(true);
  ::testing::internal::CaptureStderr();
  diag::begin_session();
  diag::log("launch: begin");
  diag::log("two\nlines");
  diag::warn("warned once");
  const std::string err = ::testing::internal::GetCapturedStderr();
  diag::set_verbose(false);
  const std::string stamp = R"(\[pivra \+\d+\.\d{3}s\] )";
  const std::regex expected(stamp + "======== session start pid=" + std::to_string(::getpid()) +
                            " log=" + file.string() + " ========\n" + stamp + "launch: begin\n" +
                            stamp + "two\nlines\n" + stamp + "warned once\n");
  EXPECT_TRUE(std::regex_match(err, expected)) << err;
  EXPECT_EQ(read_text(file), err);
  EXPECT_EQ(logged_messages().back(), "warned once");

  // Off again: the file stays as it was.
  diag::log("after");
  EXPECT_EQ(read_text(file), err);

  // Lines of many threads at once stay whole in the file.
  diag::set_verbose(true);
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        diag::log("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                  std::string(300, 'x'));
    });
  for (auto& th : threads) th.join();
  (void)::testing::internal::GetCapturedStderr();
  diag::set_verbose(false);
  std::istringstream lines(read_text(file).substr(err.size()));
  const std::regex whole(R"(\[pivra \+\d+\.\d{3}s\] thread \d line \d+ x{300})");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    ASSERT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
  EXPECT_EQ(count, 800);
  EXPECT_EQ(diag::breadcrumbs().size(), diag::kBreadcrumbCount);
}

// A mark counts what is logged after it though the full ring scrolls as
// many old lines out as new ones come in, and says so when more came since
// than the ring holds.
TEST(DiagnosticLog, AMarkCountsTheLinesLoggedSinceItInAFullRing) {
  for (std::size_t i = 0; i < diag::kBreadcrumbCount; ++i) diag::log("mark test: old");
  const pivra::diag::testing::LogMark mark;
  for (int i = 0; i < 3; ++i) diag::log("mark test: new");
  EXPECT_EQ(mark.count("mark test: "), 3u);
  EXPECT_EQ(mark.lines("mark test: ").front(), "mark test: new");
  for (std::size_t i = 0; i < diag::kBreadcrumbCount; ++i) diag::log("mark test: more");
  EXPECT_NONFATAL_FAILURE((void)mark.count("mark test: "), "more than the log's ring");
}

TEST(DiagnosticLog, ThePathFollowsTheStateFolderOrTheHomeFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_state, home;
    std::string expected;
  };
  const Case cases[] = {
      {"state folder", "/tmp/state", "/home/u", "/tmp/state/cobrune/logs/cobrune.log"},
      {"relative state folder is ignored", "rel/state", "/home/u",
       "/home/u/.local/state/cobrune/logs/cobrune.log"},
      {"no state folder", std::nullopt, "/home/u", "/home/u/.local/state/cobrune/logs/cobrune.log"},
      {"empty HOME uses the account", std::nullopt, "",
       account_home() + "/.local/state/cobrune/logs/cobrune.log"},
      {"no HOME uses the account", std::nullopt, std::nullopt,
       account_home() + "/.local/state/cobrune/logs/cobrune.log"},
  };
  for (const Case& c : cases) {
    ScopedEnv state("XDG_STATE_HOME", c.xdg_state);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(diag::log_path(), std::filesystem::path(c.expected)) << c.name;
  }
}

TEST(DiagnosticLog, StopwatchAndNativeLinesLandInTheLog) {
  diag::Stopwatch sw("live::start");
  sw.mark("writer");
  sw.mark("encoder");
  pivra_diag_log("from native");
  pivra_diag_log(nullptr);
  pivra_diag_log("bad \xff utf-8");
  const auto messages = logged_messages();
  ASSERT_GE(messages.size(), 3u);
  const auto tail = std::vector<std::string>(messages.end() - 3, messages.end());
  EXPECT_TRUE(tail[0].starts_with("live::start: writer ")) << tail[0];
  EXPECT_TRUE(tail[1].starts_with("live::start: encoder 0ms (total ")) << tail[1];
  EXPECT_TRUE(tail[1].ends_with("ms)"));
  EXPECT_EQ(tail[2], "from native");
}

// A run of repeats (the heartbeat) is one line of the ring that counts them,
// so that the events around a quiet stretch stay; a line of another kind, or
// any other line, starts a new one.
TEST(DiagnosticLog, RepeatsShareOneLineSoTheEventsAroundThemStay) {
  struct Step {
    const char* event;  // null: `beats` heartbeats of `phase`
    int beats = 0;
    const char* phase = "Idle";
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> tail;  // the newest messages, as regular expressions
  };
  const std::string since = R"( in a row since \+\d+\.\d{3}s\))";
  const Case cases[] = {
      {"a quiet stretch between two events",
       {{"editor: open take"}, {nullptr, 200}, {"http: POST /v1/chat"}},
       {"editor: open take", R"(heartbeat #200 phase=Idle \(200)" + since, "http: POST /v1/chat"}},
      {"one beat is a plain line", {{"op: split"}, {nullptr, 1}}, {"op: split", "heartbeat #1 phase=Idle"}},
      {"an event ends the run", {{nullptr, 1}, {"op: undo"}, {nullptr, 3}},
       {"heartbeat #1 phase=Idle", "op: undo", R"(heartbeat #4 phase=Idle \(3)" + since}},
      {"another phase is a run of its own", {{"rec: start"}, {nullptr, 30}, {nullptr, 2, "Recording"}},
       {"rec: start", R"(heartbeat #30 phase=Idle \(30)" + since, R"(heartbeat #32 phase=Recording \(2)" + since}},
  };
  for (const Case& c : cases) {
    diag::log("repeat test: begin");
    int number = 0;
    for (const Step& step : c.steps) {
      if (step.event) diag::log(step.event);
      for (int i = 0; i < step.beats; ++i)
        diag::log_repeat(std::string("heartbeat phase=") + step.phase,
                         "heartbeat #" + std::to_string(++number) + " phase=" + step.phase);
    }
    const auto messages = logged_messages();
    ASSERT_GE(messages.size(), c.tail.size() + 1) << c.name;
    EXPECT_EQ(messages[messages.size() - c.tail.size() - 1], "repeat test: begin") << c.name << ": nothing else in between";
    for (std::size_t i = 0; i < c.tail.size(); ++i) {
      const std::string& got = messages[messages.size() - c.tail.size() + i];
      EXPECT_TRUE(std::regex_match(got, std::regex(c.tail[i]))) << c.name << ": " << got;
    }
  }

  // Ten idle minutes after a full ring of events: the events are all there
  // but the oldest, and a mark counts the run as the one line it is.
  for (std::size_t i = 0; i < diag::kBreadcrumbCount; ++i) diag::log("event " + std::to_string(i));
  const pivra::diag::testing::LogMark mark;
  for (int i = 0; i < 120; ++i) diag::log_repeat("heartbeat phase=Idle", "heartbeat #" + std::to_string(i + 1) + " phase=Idle");
  EXPECT_EQ(mark.count("heartbeat #"), 1u);
  const auto messages = logged_messages();
  ASSERT_EQ(messages.size(), diag::kBreadcrumbCount);
  for (std::size_t i = 1; i < diag::kBreadcrumbCount; ++i) EXPECT_EQ(messages[i - 1], "event " + std::to_string(i));
  EXPECT_TRUE(std::regex_match(messages.back(), std::regex(R"(heartbeat #120 phase=Idle \(120)" + since))) << messages.back();

  // Verbose output keeps every beat.
  pivra::testing::TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", dir.path().string());
  diag::set_verbose(true);
  ::testing::internal::CaptureStderr();
  for (int i = 1; i <= 3; ++i) diag::log_repeat("beat", "beat " + std::to_string(i));
  const std::string err = ::testing::internal::GetCapturedStderr();
  diag::set_verbose(false);
  const std::string stamp = R"(\[pivra \+\d+\.\d{3}s\] )";
  EXPECT_TRUE(std::regex_match(err, std::regex(stamp + "beat 1\n" + stamp + "beat 2\n" + stamp + "beat 3\n"))) << err;
}

}  // namespace
