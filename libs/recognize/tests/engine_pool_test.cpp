// The engine pool with the English model of the machine's data folder:
// engines warmed for later calls, within the budget and the machine's room,
// and the process's exit while one loads.
#include "recognize/engine_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

namespace pivra::recognize::engine_pool {
namespace {

TEST(EnginePoolTest, AWarmedEngineIsLoadedIdleWhereThereIsRoom) {
  set_available_memory([] { return std::optional<std::uint64_t>(std::uint64_t{8} << 30); });
  // A set none of whose engines is loaded is left so.
  warm("eng", 3);
  EXPECT_EQ(loaded_engines(), 0u);
  {
    const Lease first = lease("eng", 3);
    ASSERT_TRUE(first) << "the English language data is not installed";
  }
  ASSERT_EQ(loaded_engines(), 1u);
  warm("eng", 3);
  EXPECT_EQ(loaded_engines(), 2u);
  // Both idle: lent without loading.
  {
    const Lease a = try_lease("eng", 3, Room::kIdle);
    const Lease b = try_lease("eng", 3, Room::kIdle);
    EXPECT_TRUE(a && b);
  }
  // Up to the set's count, and none where the machine is short of memory.
  warm("eng", 2);
  EXPECT_EQ(loaded_engines(), 2u);
  set_available_memory([] { return std::optional<std::uint64_t>(std::uint64_t{100} << 20); });
  warm("eng", 3);
  EXPECT_EQ(loaded_engines(), 2u);
  set_available_memory([] { return std::optional<std::uint64_t>(std::uint64_t{8} << 30); });
  // And within the budget.
  set_memory_budget(std::uint64_t{20} << 20);
  warm("eng", 3);
  EXPECT_EQ(loaded_engines(), 2u);
  set_memory_budget(std::uint64_t{64} << 20);
  warm("eng", 3);
  EXPECT_EQ(loaded_engines(), 3u);
  set_available_memory({});
}

// A process that exits while an engine for the next call loads on a helper
// thread: the pool's exit handler, which runs while the recognition
// library's caches are whole, waits for the load and ends its engine. Left
// loading, it went on against the library's statics being torn down and
// then left an engine idle for nobody. The child's own handler, registered
// before the pool's (so run after it, once the library's caches are gone),
// tells what it finds.
TEST(EnginePoolDeathTest, AnExitWhileAnEngineWarmsWaitsForTheLoad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no engine of this one's
  EXPECT_EXIT(
      {
        std::atexit([] { _exit(loads_under_way() == 0 && loaded_engines() == 0 ? 0 : 3); });
        set_available_memory([] { return std::optional<std::uint64_t>(std::uint64_t{8} << 30); });
        if (!lease("eng", 2)) _exit(4);  // the English data is missing
        std::thread([] { warm("eng", 2); }).detach();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (loads_under_way() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        if (loads_under_way() == 0) _exit(5);  // never saw the load start
        std::exit(0);
      },
      testing::ExitedWithCode(0), "")
      << "3: a load left under way or an engine left loaded at exit; 4: no English data; 5: no load seen";
}

}  // namespace
}  // namespace pivra::recognize::engine_pool
