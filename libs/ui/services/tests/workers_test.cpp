// The standard-error collector, its detached run on the pool, and the
// download progress callback.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/testing/logged.h"
#include "ui/services/workers.h"

namespace {

using namespace std::chrono_literals;
using pivra::base::UniqueFd;
namespace workers = pivra::workers;

struct Pipe {
  UniqueFd read, write;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
};

// What a child writes, collected while it writes; the writer must never block for good.
std::string collect(const std::string& written) {
  Pipe p;
  auto writer = std::async(std::launch::async, [&] {
    std::string_view rest = written;
    while (!rest.empty()) {
      ssize_t n = ::write(p.write.get(), rest.data(), rest.size());
      if (n <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    p.write.reset();
    return true;
  });
  auto collected = std::async(std::launch::async, [&] { return workers::collect_stderr(p.read); });
  EXPECT_EQ(writer.wait_for(10s), std::future_status::ready) << "the child would block";
  EXPECT_TRUE(writer.get());
  return collected.get();
}

TEST(Workers, TheStderrCollectorKeepsAboutFourKilobytesTrimmed) {
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "line " + std::to_string(1000 + i) + "\n";  // 10,000 bytes
  const std::string kept = collect(many);
  EXPECT_GT(kept.size(), workers::kStderrKeepBytes);
  EXPECT_LT(kept.size(), workers::kStderrKeepBytes + 11);
  EXPECT_TRUE(kept.starts_with("line 1000\nline 1001\n"));
  EXPECT_TRUE(kept.ends_with("9")) << kept.substr(kept.size() - 20);  // ends with a whole line

  struct Case {
    std::string written, kept;
  };
  const Case cases[] = {
      {"", ""},
      {"\n\n  error: x\nmore\n\n\n   \n", "error: x\nmore"},
      {"crlf\r\nline", "crlf\nline"},
      {"bad \xff byte\n", "bad \xEF\xBF\xBD byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(collect(c.written), c.kept) << c.written;

  // A chatty child is drained to its end: a megabyte of output never blocks it.
  const std::string flood(1 << 20, 'x');
  EXPECT_EQ(collect(flood).size(), workers::kStderrKeepBytes + 1);
}

TEST(Workers, TheDetachedCollectorLogsWhatItKept) {
  const auto wait_for_log = [](const std::string& message) {
    for (int i = 0; i < 500 && !pivra::testing::was_logged(message); ++i) std::this_thread::sleep_for(10ms);
    return pivra::testing::was_logged(message);
  };
  Pipe p;
  workers::spawn_stderr_collector(std::move(p.read));
  ASSERT_EQ(::write(p.write.get(), "hello\nworld\n\n", 13), 13);
  p.write.reset();
  EXPECT_TRUE(wait_for_log("export stderr: hello\nworld"));

  Pipe quiet;
  const auto before = pivra::testing::logged_messages().size();
  workers::spawn_stderr_collector(std::move(quiet.read));
  quiet.write.reset();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pivra::testing::logged_messages().size(), before);  // nothing written, nothing logged
}

TEST(Workers, DownloadProgressMarksTheJobRunning) {
  pivra::job::JobManager jobs;
  auto handle = jobs.start("transcribe");
  ASSERT_TRUE(handle);
  handle->patch(pivra::job::JobState::running(0), "starting", pivra::json::Value(std::string("kept")));
  (void)jobs.take_updates();
  auto progress = workers::download_progress(*handle);
  for (const auto& [given, expected] : {std::pair{42, 42.0f}, std::pair{250, 100.0f}}) {
    progress(static_cast<std::uint8_t>(given));
    const auto rows = jobs.take_updates();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, pivra::job::JobState::running(expected));
    EXPECT_EQ(rows[0].message, "downloading");
    EXPECT_EQ(rows[0].detail, pivra::json::Value(std::string("kept")));
  }
}

}  // namespace
