#include "model/jobs/job.h"

#include <thread>

#include <gtest/gtest.h>

namespace pivra::job {
namespace {

TEST(JobManager, IdsCountUpAndStartsShowOnThePoll) {
  JobManager m;
  auto a = m.start("export"), b = m.start("transcribe");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id(), 1u);
  EXPECT_EQ(b->id(), 2u);
  auto rows = m.take_updates();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (JobRow{"export", "", JobState::queued(), std::nullopt, 1}));
  EXPECT_TRUE(m.take_updates().empty());
}

TEST(JobManager, PatchesBetweenPollsGiveOneSnapshot) {
  JobManager m;
  auto h = *m.start("export");
  (void)m.take_updates();
  h.patch(JobState::running(10), "encoding");
  h.patch(JobState::running(50), "");
  h.patch(JobState::done(), "", json::Value(std::string("/tmp/out.mp4")));
  auto rows = m.take_updates();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].state, JobState::done());
  EXPECT_EQ(rows[0].message, "encoding");
  EXPECT_EQ(rows[0].detail, json::Value(std::string("/tmp/out.mp4")));
}

TEST(JobManager, Cancelling) {
  JobManager m;
  auto active = *m.start("export");
  auto finished = *m.start("export");
  finished.patch(JobState::failed("disk full"), "stopped");
  (void)m.take_updates();

  ASSERT_TRUE(m.cancel(finished.id()));
  EXPECT_TRUE(m.take_updates().empty());

  // A row patched and then cancelled comes back twice, as the cancel does
  // not look for an earlier entry.
  active.patch(JobState::running(), "");
  m.request_cancel(active);
  EXPECT_TRUE(active.cancelled());
  auto rows = m.take_updates();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].message, "cancelling");
  EXPECT_EQ(rows[1].state, JobState::running());

  m.request_cancel(finished);
  EXPECT_TRUE(finished.cancelled());
  EXPECT_TRUE(m.take_updates().empty());
  EXPECT_TRUE(m.cancel(99));
}

TEST(JobManager, WorkersPatchFromTheirThreads) {
  JobManager m;
  std::vector<JobHandle> handles;
  for (int i = 0; i < 8; ++i) handles.push_back(*m.start("export"));
  {
    std::vector<std::jthread> workers;
    for (auto& h : handles)
      workers.emplace_back([&h] {
        for (int p = 0; p <= 100; ++p) h.patch(JobState::running(static_cast<float>(p)), "step");
        h.patch(JobState::done(), "");
      });
  }
  auto rows = m.take_updates();
  ASSERT_EQ(rows.size(), 8u);
  for (const auto& r : rows) EXPECT_EQ(r.state, JobState::done());
}

}  // namespace
}  // namespace pivra::job
