// The toolkit's threads that the UI thread's paints wait on run raised with it.
#include "gui/toolkit_threads.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/thread_raise/thread_raise.h"
#include "gui/app.h"

namespace pivra::gui {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPoolThread = "Thread (pooled)";

id_t current_tid() { return static_cast<id_t>(::syscall(SYS_gettid)); }

// Nanoseconds thread `tid` of this process has run.
std::uint64_t ran_ns(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  std::uint64_t ns = 0;
  in >> ns;
  return ns;
}

bool all_raised(const std::vector<pid_t>& tids) {
  return !tids.empty() && std::all_of(tids.begin(), tids.end(),
                                      [](pid_t tid) { return base::thread_nice(tid) == base::kRaisedNice; });
}

// What the raster engine spreads over its pool: a window-sized frame put
// through a clip that is not one rectangle (as a played frame goes beside
// the part its presenter shows), and a translucent fill over it.
void paint_spread_over_the_pool(QImage& window) {
  QImage frame(window.size(), QImage::Format_RGB32);
  frame.fill(QColor(20, 110, 140));
  QPainter p(&window);
  p.setClipRegion(QRegion(window.rect()).subtracted(QRegion(400, 300, 800, 400)));
  p.drawImage(QPointF(0, 0), frame);
  p.fillRect(QRectF(window.rect()), QColor(10, 20, 30, 200));
}

TEST(ToolkitThreads, TheThreadsAWindowPaintWaitsOnRunRaisedWithTheUiThread) {
  if (::setpriority(PRIO_PROCESS, current_tid(), base::kRaisedNice) != 0)
    GTEST_SKIP() << "this user's threads may not lower their nice value";
  ASSERT_EQ(::setpriority(PRIO_PROCESS, current_tid(), 0), 0);
  App app;
  base::raise_current_thread();
  raise_toolkit_threads();
  QImage window(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  paint_spread_over_the_pool(window);
  const auto pool_and_reader_raised = [] {
    return all_raised(base::threads_named(kPoolThread)) && all_raised(base::threads_named("QXcbEventQueue"));
  };
  ASSERT_TRUE(app.run_until(pool_and_reader_raised, 20s)) << [] {
    std::string nice;
    for (const char* name : {kPoolThread, "QXcbEventQueue"})
      for (pid_t tid : base::threads_named(name)) nice += fmt::format("{} {}: nice {}; ", name, tid, base::thread_nice(tid));
    return nice + base::last_raise();
  }();
  std::vector<pid_t> pool = base::threads_named(kPoolThread);
  EXPECT_EQ(pool.size(), std::size_t(kToolkitPoolThreads));

  // Later paints run on the same threads, still raised: none ended when
  // idle, none started at the ordinary value.
  std::vector<std::uint64_t> ran_before;
  for (pid_t tid : pool) ran_before.push_back(ran_ns(tid));
  for (int i = 0; i < 10; ++i) paint_spread_over_the_pool(window);
  bool ran = false;
  for (std::size_t i = 0; i < pool.size(); ++i) ran = ran || ran_ns(pool[i]) > ran_before[i];
  EXPECT_TRUE(ran) << "the paints were not spread over the pool";
  std::vector<pid_t> after = base::threads_named(kPoolThread);
  std::sort(pool.begin(), pool.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, pool);
  EXPECT_TRUE(all_raised(after));
}

}  // namespace
}  // namespace pivra::gui
