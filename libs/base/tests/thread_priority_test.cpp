#include "base/thread_priority.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace pivra::base {
namespace {

using namespace std::chrono_literals;

int thread_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

// A thread asks for short turns: it has them, its nice value as it was, and
// only it (the thread beside it keeps the kernel's default turn). A kernel
// that takes no such request says so and changes nothing.
TEST(ThreadPriority, AThreadAsksForShortTurnsAndKeepsItsNiceValue) {
  const auto others = current_thread_turn();
  std::thread([&] {
    const int nice = thread_nice();
    if (!ask_short_turns(500us)) {
      EXPECT_EQ(current_thread_turn(), others);
      return;
    }
    EXPECT_EQ(current_thread_turn(), 500us);
    EXPECT_EQ(thread_nice(), nice);
  }).join();
  EXPECT_EQ(current_thread_turn(), others) << "only the calling thread changes";
}

}  // namespace
}  // namespace pivra::base
