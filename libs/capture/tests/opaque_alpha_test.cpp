#include "capture/opaque_alpha.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pivra::capture {
namespace {

// Whole blocks, their tails, unaligned starts and a trailing partial pixel:
// only alpha bytes inside the span change.
TEST(MakeOpaque, SetsEveryAlphaAndNothingElse) {
  struct Case {
    std::size_t offset;  // bytes before the span
    std::size_t bytes;   // span length
  };
  const Case cases[] = {{0, 0},      {0, 4},       {0, 63 * 4},    {0, 64 * 4},
                        {0, 65 * 4}, {1, 129 * 4}, {3, 7 * 4 + 2}, {2, 1920 * 4}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> before(c.offset + c.bytes + 8);
    for (std::size_t i = 0; i < before.size(); ++i)
      before[i] = static_cast<std::uint8_t>(i * 37 + 11);
    auto after = before;
    make_opaque(std::span(after).subspan(c.offset, c.bytes));
    const std::size_t whole = c.bytes / 4 * 4;
    for (std::size_t i = 0; i < after.size(); ++i) {
      const bool alpha = i >= c.offset && i < c.offset + whole && (i - c.offset) % 4 == 3;
      ASSERT_EQ(after[i], alpha ? 0xff : before[i])
          << "offset " << c.offset << " bytes " << c.bytes << " at " << i;
    }
  }
}

}  // namespace
}  // namespace pivra::capture
