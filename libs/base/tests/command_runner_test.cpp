// The system command runner: argument vectors reach the program untouched.
#include <gtest/gtest.h>

#include "base/command_runner.h"
#include "base/testing/tools_on_path.h"

namespace pivra::recording_stage {
namespace {

TEST(SystemCommandRunner, RunsArgumentVectors) {
  struct Case {
    std::vector<std::string> argv;
    bool started;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"printf", "%s|", "a b", "$HOME;`x`", "'q\""}, true, 0, "a b|$HOME;`x`|'q\"|"},
      {{"false"}, true, 1, ""},
      {{"sh", "-c", "echo out; echo err >&2; exit 3"}, true, 3, "out\n"},
      {{"cat"}, true, 0, ""},  // standard input is empty, not the test's
      {{"/nonexistent/pivra-tool"}, false, -1, ""},
      {{}, false, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(empty)" : c.argv.front());
    CommandOutput r = system_command_runner().run(c.argv);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
}

// A test's stand-in over one its program keeps for all its tests gives that
// one back when it goes (it once took it away, and the later tests ran the
// real tool in its place).
TEST(ToolsOnPathTest, AStandInOverAnotherGivesItBackWhenItGoes) {
  const auto run = [] { return system_command_runner().run({"pivra-stand-in"}).out; };
  const auto kept = pivra::testing::tools_on_path.put("pivra-stand-in", "echo kept\n");
  {
    const auto over = pivra::testing::tools_on_path.put("pivra-stand-in", "echo over\n");
    EXPECT_EQ(run(), "over\n");
  }
  EXPECT_EQ(run(), "kept\n");
}

}  // namespace
}  // namespace pivra::recording_stage
