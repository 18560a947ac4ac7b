// The engine pool with the English model of the machine's data folder:
// engines warmed for later calls, within the budget and the machine's room.
#include "recognize/engine_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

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

}  // namespace
}  // namespace pivra::recognize::engine_pool
