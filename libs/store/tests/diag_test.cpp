// The diagnostics sink, its warnings and the stopwatch. The sink is
// process-wide and set once, so one test binary installs it once.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/diag.h"
#include "store/session_writer.h"
#include "base/testing/temp_dir.h"

namespace {

std::vector<std::string>& lines() {
  static std::vector<std::string> l;
  return l;
}
void first_sink(std::string_view line) { lines().emplace_back(line); }
void second_sink(std::string_view line) { lines().push_back("second: " + std::string(line)); }

TEST(Diag, SinkIsSetOnceAndLinesPassUnchanged) {
  pivra::diag::log("dropped before any sink");
  testing::internal::CaptureStderr();
  pivra::diag::warn("a warning stays visible without a sink");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "a warning stays visible without a sink\n");
  EXPECT_TRUE(lines().empty());
  pivra::diag::install_sink(first_sink);
  pivra::diag::install_sink(second_sink);
  pivra::diag::log("hello");
  pivra_diag_log("from native");
  pivra_diag_log(nullptr);
  pivra_diag_log("bad \xff utf-8");
  testing::internal::CaptureStderr();
  pivra::diag::warn("warned");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the sink has it instead
  EXPECT_EQ(lines(), (std::vector<std::string>{"hello", "from native", "warned"}));

  lines().clear();
  pivra::diag::Stopwatch sw("live::start");
  sw.mark("writer");
  sw.mark("encoder");
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_TRUE(lines()[0].starts_with("live::start: writer ")) << lines()[0];
  EXPECT_TRUE(lines()[1].starts_with("live::start: encoder 0ms (total ")) << lines()[1];
  EXPECT_TRUE(lines()[1].ends_with("ms)"));
}

TEST(Diag, KeyPressesNeverReachTheLog) {
  pivra::diag::install_sink(first_sink);
  lines().clear();
  pivra::testing::TempDir dir;
  {
    auto w = pivra::store::SessionWriter::create(dir.path(), 0);
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->events().append(pivra::store::CaptureEvent::key_press(10, "secret-key-name")));
    EXPECT_FALSE(w->events().append(pivra::store::CaptureEvent::key_press(5, "secret-key-name")));
    ASSERT_TRUE(
        pivra::store::SessionWriter::finish(std::move(*w), pivra::store::SessionManifest{}));
  }
  EXPECT_EQ(pivra::events_db::load_interactions(dir.path()).size(), 1u);
  for (const std::string& line : lines()) EXPECT_EQ(line.find("secret-key-name"), std::string::npos) << line;
}

}  // namespace
